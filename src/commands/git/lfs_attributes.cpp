/*
 * Collects the patterns that carry `filter=lfs`, first from `info/attributes`, then from each
 * `.gitattributes` that `git ls-files` names. One vector is passed through every read, so patterns
 * keep file order and duplicates stay. read_lfs_tracked_patterns finds and opens the files,
 * read_attributes bounds and loads each one, and parse_lfs_attribute_lines turns its text into
 * patterns without touching the disk. A file that is absent, a link or not regular adds nothing,
 * while other open or read errors end the whole listing.
 */
#include "commands/git/lfs_attributes.hpp"

#include <fcntl.h>

#include <cerrno>

#include "git/diff_parser.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "core/beneath.hpp"
#include "core/input_file.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The pattern at the start of `line` (leading blanks already gone) and the
// rest of the line after it.
std::pair<std::string, std::string_view> split_pattern(std::string_view line) {
  // `line` must not be empty, since front() is read unchecked; the parser drops empty lines before
  // it calls this.
  if (line.front() == '"') {
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\') {
        // Steps over the escaped character, so the inner quote of "a\"b" does not end the pattern.
        ++i;
        continue;
      }
      if (line[i] == '"') return {unquote_git_path(line.substr(0, i + 1)), line.substr(i + 1)};
    }
    // No closing quote: git reads the line as an unquoted pattern.
  }
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return {std::string(line.substr(0, end)), line.substr(end)};
}

bool tracks_with_lfs(std::string_view attributes) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && is_blank(attributes[i])) ++i;
    std::size_t end = i;
    while (end < attributes.size() && !is_blank(attributes[end])) ++end;
    // The whole word must match: `-filter=lfs` and `filter=lfs2` do not count.
    if (attributes.substr(i, end - i) == "filter=lfs") return true;
    i = end;
  }
  return false;
}

std::string dir_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A name that is missing, a link (the open refused to follow it) or in a
// place that is no folder: nothing git would read either.
bool skipped_open_error(const std::string& error) {
  // The error arrives as text only, so it is compared with the system's wording for each code. An
  // opener that added a prefix to that text would turn these skips into failures.
  return error == os_error_text(ENOENT) || error == os_error_text(ELOOP) || error == os_error_text(ENOTDIR);
}

Status read_attributes(InputFile& opened, std::string_view shown, std::string_view dir,
                       std::vector<std::string>& into) {
  auto info = opened.info();
  if (!info) return fail("Failed to read " + bounded_prefix(shown) + ": " + info.error());
  // Success with nothing added, so one odd file does not stop the listing.
  if (!info->regular) return {};
  auto prefix = opened.read_prefix(kMaxAttributesBytes);
  if (!prefix) return fail("Failed to read " + bounded_prefix(shown) + ": " + prefix.error());
  // Checked before parsing: a cut-off text would give a partial list that looks complete.
  if (prefix->more) return fail("Failed to read " + bounded_prefix(shown) + ": " + std::string(kAttributesTooLarge));
  for (auto& p : parse_lfs_attribute_lines(prefix->bytes, dir)) into.push_back(std::move(p));
  return {};
}

}  // namespace

std::string listed_lfs_pattern(std::string_view pattern) {
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  // "/" loses its only character in the loop and so becomes ".".
  return pattern.empty() ? std::string(".") : std::string(pattern);
}

std::vector<std::string> parse_lfs_attribute_lines(std::string_view text, std::string_view dir) {
  std::vector<std::string> patterns;
  for (std::string_view line : lines(text)) {
    std::size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    // Measured before the leading blanks are removed, so they count towards the limit.
    if (line.size() > kMaxAttributeLineBytes) continue;
    line.remove_prefix(start);
    if (line.empty() || line.front() == '#' || line.starts_with("[attr]")) continue;
    auto [pattern, attributes] = split_pattern(line);
    if (pattern.empty() || !tracks_with_lfs(attributes)) continue;
    if (!dir.empty()) {
      // A nested pattern's leading slashes go before the folder is joined on: "/Raw/" in "sub"
      // becomes "sub/Raw/", listed as "sub/Raw".
      std::size_t lead = pattern.find_first_not_of('/');
      pattern = std::string(dir) + "/" + (lead == std::string::npos ? std::string() : pattern.substr(lead));
    }
    patterns.push_back(listed_lfs_pattern(pattern));
  }
  return patterns;
}

Result<std::vector<std::string>> read_lfs_tracked_patterns(const std::string& repo_path) {
  std::vector<std::string> patterns;
  // git is asked for the path because in a linked worktree this file is not under the worktree's
  // own git folder. If the question fails, the listing goes on to `ls-files`, whose failure is
  // reported.
  auto info = run_git(repo_path, {"rev-parse", "--path-format=absolute", "--git-path", "info/attributes"});
  if (info) {
    const std::string path(trim(*info));
    auto opened = InputFile::open(path);
    if (opened) {
      TW_CHECK(read_attributes(*opened, "info/attributes", "", patterns));
    } else if (!skipped_open_error(opened.error())) {
      return fail("Failed to read info/attributes: " + opened.error());
    }
  }
  TW_TRY(std::string listed, run_git(repo_path, {"ls-files", "-z", "--cached", "--others", "--exclude-standard",
                                                 "--deduplicate", "--", ":(glob)**/.gitattributes"}));
  // The working tree's files are opened beneath its root, following no link.
  auto tree = work_tree_of(repo_path);
  // Without a root folder to open, the answer is what info/attributes gave.
  if (!tree) return patterns;
  auto root = Folder::open(*tree);
  if (!root) return patterns;
  for (std::string_view entry : split(listed, '\0')) {
    // With -z a NUL follows each name, so the last piece of the split is empty.
    if (entry.empty()) continue;
    std::string_view base = entry.substr(entry.rfind('/') == std::string_view::npos ? 0 : entry.rfind('/') + 1);
    if (base != ".gitattributes") continue;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; read_attributes
    // then skips it as not regular.
    auto fd = root->open_beneath(entry, O_RDONLY | O_NONBLOCK);
    if (!fd) {
      if (skipped_open_error(fd.error())) continue;
      return fail("Failed to read " + bounded_prefix(entry) + ": " + fd.error());
    }
    InputFile opened = InputFile::adopt(std::move(*fd));
    TW_CHECK(read_attributes(opened, entry, dir_of(entry), patterns));
  }
  return patterns;
}

}  // namespace tw
