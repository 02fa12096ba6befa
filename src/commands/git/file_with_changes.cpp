/*
 * Builds the whole-file view of one path by fetching two versions of it and merging them line by
 * line. file_with_changes gets HEAD's text and then the index's or the disk's, and hands both to
 * compare_file_texts, which touches neither git nor the disk. Both readers fail on oversized or
 * binary content but turn an absent version into an empty text. That empty text is how a new or
 * deleted file reaches the comparison, which then skips the line diff and marks every line alike.
 */
#include "commands/git/file_with_changes.hpp"

#include <utf8.h>

#include "git/checks.hpp"
#include "git/line_diff.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"
#include "core/file_io.hpp"
#include "core/repo_beneath.hpp"

namespace tw {

Json to_json(const FileChangeLine& line) {
  Json j;
  j["line_no"] = line.line_no;
  j["content"] = line.content;
  j["change_type"] = line.change_type;
  return j;
}

Json to_json(const FileWithChanges& file) {
  Json j;
  j["path"] = file.path;
  j["lines"] = list_json(file.lines);
  j["additions"] = file.additions;
  j["deletions"] = file.deletions;
  return j;
}

namespace {

std::string crlf_to_lf(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF goes, in one pass: "a\r\r\n" becomes "a\r\n", so the result
    // can still hold a CR LF pair.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Lines at LF, each without its LF and one CR before it.
std::vector<std::string_view> plain_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // A final LF opens no extra line: "a\n" gives one line, while "a\n\nb" gives "a", "" and "b".
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Lines for the diff: each ends after LF, after CR LF or after a lone CR and
// keeps its line end.
std::vector<std::string_view> diff_cut(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR that is the last byte counts as a lone one. "a\rb\n" is cut into "a\r" and "b\n" here,
    // where plain_lines gives the single line "a\rb".
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      out.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string without_trailing_lf(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

bool looks_binary(std::string_view bytes) {
  // A NUL after the probed bytes goes unnoticed, so the cost stays fixed for large files.
  return bytes.substr(0, std::min(bytes.size(), kBinaryProbeBytes)).find('\0') != std::string_view::npos;
}

std::string too_large(const std::string& file_path) {
  // The figure in the text stands for kMaxShownFileBytes (20 * 1024 * 1024) and has to change with
  // it.
  return "'" + bounded_prefix(file_path) + "' is too large to show (max 20 MB)";
}
std::string binary(const std::string& file_path) { return "'" + bounded_prefix(file_path) + "' is a binary file"; }

// A version git prints (`show <spec>`): empty when git cannot show it.
Result<std::string> git_version(const std::string& repo_path, const std::string& spec, const std::string& file_path) {
  GitRunOptions o;
  o.stdout_limit = kMaxShownFileBytes;
  auto run = run_git_process(repo_path, {"show", spec}, o);
  if (!run) return std::string();
  // Tested before success(), so an output over the limit is reported as too large and never
  // mistaken for an absent version.
  if (run->stdout_over_limit) return fail(too_large(file_path));
  if (!run->success()) return std::string();
  if (looks_binary(run->out)) return fail(binary(file_path));
  return lossy_utf8(run->out);
}

// The file on disk, guarded beneath git's work tree; empty when it is
// missing or unreadable.
Result<std::string> disk_version(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(validate_relative_repo_path(file_path));
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  // Links are resolved first, so the checks below judge the place the path leads to and not its
  // spelling.
  auto file = canonical_path(tree + "/" + file_path);
  if (!file) return std::string();
  // The root is made canonical too: a work tree reached through a link would otherwise not be a
  // prefix of its own files.
  auto root = canonical_path(tree);
  if (!root) return fail("Cannot resolve repository root: " + root.error());
  if (!is_within(*root, *file)) return fail("Path escapes the repository");
  if (has_dot_git_below(*root, *file)) return fail("Reading .git internals is not allowed");

  // Opened beneath the root, without blocking, and tested on the
  // descriptor: a FIFO, or a folder swapped for a link after the checks, is
  // not a file to show.
  auto beneath = open_repo_root_for(tree, *file);
  if (!beneath) return beneath.err();
  auto opened = open_repo_file_to_read(*beneath);
  if (!opened) return std::string();
  auto read = opened->read_prefix(kMaxShownFileBytes);
  if (!read) return std::string();
  if (read->more) return fail(too_large(file_path));
  std::string bytes = std::move(read->bytes);
  // NUL is valid UTF-8, so the check below would not catch it; asked first, a binary file is
  // refused and not counted as empty.
  if (looks_binary(bytes)) return fail(binary(file_path));
  if (!utf8::is_valid(bytes.begin(), bytes.end())) return std::string();
  return bytes;
}

}  // namespace

FileWithChanges compare_file_texts(const std::string& path, std::string old_text, std::string new_text) {
  // Both sides are normalised, so a file that changed only from CR LF to LF shows its lines as
  // unchanged.
  old_text = crlf_to_lf(std::move(old_text));
  new_text = crlf_to_lf(std::move(new_text));
  FileWithChanges r;
  r.path = path;
  auto add = [&](std::string content, const char* type, std::uint32_t no) {
    r.lines.push_back(FileChangeLine{no, std::move(content), type});
  };
  if (old_text.empty() && new_text.empty()) return r;
  if (old_text.empty()) {
    std::uint32_t no = 1;
    for (auto l : plain_lines(new_text)) add(std::string(l), "added", no++);
    r.additions = static_cast<std::uint32_t>(r.lines.size());
    return r;
  }
  if (new_text.empty()) {
    for (auto l : plain_lines(old_text)) add(std::string(l), "removed", 0);
    r.deletions = static_cast<std::uint32_t>(r.lines.size());
    return r;
  }
  // These are views into old_text and new_text, which must not be modified until the loop is done;
  // add stores copies.
  auto old_lines = diff_cut(old_text);
  auto new_lines = diff_cut(new_text);
  // Counts lines of the new text, so removed lines do not advance it: from "a\nb\n" to "a\nc\n", a
  // is 1, b is 0 and c is 2.
  std::uint32_t counter = 1;
  for (const auto& change : diff_lines(old_lines, new_lines)) {
    switch (change.kind) {
      case LineEdit::equal: add(without_trailing_lf(change.line), "unchanged", counter++); break;
      case LineEdit::add:
        add(without_trailing_lf(change.line), "added", counter++);
        ++r.additions;
        break;
      case LineEdit::remove:
        add(without_trailing_lf(change.line), "removed", 0);
        ++r.deletions;
        break;
    }
  }
  return r;
}

Result<FileWithChanges> file_with_changes(const std::string& repo_path, const std::string& file_path, bool staged) {
  // git_version turns git's failures into an empty text, so a folder that is no repository has to
  // be caught here.
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // In a repository without commits HEAD names nothing, the old text is empty, and every line
  // counts as added.
  TW_TRY(std::string old_text, git_version(repo_path, "HEAD:" + file_path, file_path));
  std::string new_text;
  if (staged) {
    TW_TRY(new_text, git_version(repo_path, ":" + file_path, file_path));
  } else {
    TW_TRY(new_text, disk_version(repo_path, file_path));
  }
  return compare_file_texts(file_path, std::move(old_text), std::move(new_text));
}

}  // namespace tw
