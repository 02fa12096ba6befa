#include "commands/repo_tools/repo_read_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "core/repo_path_guards.hpp"
#include "core/input_file.hpp"
#include "core/repo_beneath.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// The canonical file, with the reviewer's own texts for the `.git` and
// directory refusals; the other refusals are the guard's.
Result<std::string> resolve_for_reviewer(const std::string& repo_path, const std::string& file_path) {
  auto file = resolve_repo_file_to_read(repo_path, file_path);
  if (file) return file;
  if (file.error() == "'" + bounded_prefix(file_path) + "' is a directory")
    return fail("'" + bounded_prefix(file_path) + "' is a directory. Use list_files to browse it.");
  return file;
}

// Whether git's ignore rules exclude the file. git reads the argument as a
// pathspec, and check-ignore refuses --literal-pathspecs: the "./" prefix
// keeps a file named like pathspec magic (":secret") asked about by its
// own name. The check fails closed: when git cannot start or cannot answer
// (dubious ownership, for one), the file is not read, as it may be the very
// secret the rules keep out.
//
// git answers only for paths of its own repository and refuses a path
// inside a submodule, so the question goes to each repository on the way
// down to the file: the root asks about the first nested repository's
// folder, that one about the next, the innermost about the file. The file
// is ignored when any of them ignores its part of the path.
Result<bool> is_ignored(const std::string& repo_path, const std::string& tree, const std::string& file_path,
                        const RepoFile& file, bool root_tracks_it) {
  const std::string unanswered =
      "Could not check whether '" + bounded_prefix(file_path) + "' is gitignored, so it is not read";
  const std::string& rel = file.relative;
  // Offsets in `rel` where a nested repository's folder starts below the
  // previous level; the root is level 0 at offset 0.
  std::vector<std::size_t> levels{0};
  for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    struct stat st {};
    // Looked up beneath the open root; a `.git` link is followed, as git
    // does when it finds a repository.
    if (::fstatat(file.root.fd(), (rel.substr(0, slash) + "/.git").c_str(), &st, 0) == 0) levels.push_back(slash + 1);
  }
  // The root's only question would be about a path its index holds.
  if (root_tracks_it && levels.size() == 1) return false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t from = levels[i];
    const std::size_t to = i + 1 < levels.size() ? levels[i + 1] - 1 : rel.size();
    const std::string repo = i == 0 ? repo_path : tree + "/" + rel.substr(0, from - 1);
    std::string asked = lossy_utf8(rel.substr(from, to - from));
    std::replace(asked.begin(), asked.end(), '\\', '/');
    const GitArgs args{"check-ignore", "-q", "--", "./" + asked};
    auto run = run_git_raw(repo, args);
    if (!run) return fail(unanswered + ": " + run.error());
    if (run->end == ProcessOutcome::End::exited && run->exit_code == 0) return true;
    if (run->end == ProcessOutcome::End::exited && run->exit_code == 1) continue;
    return fail(unanswered + ": " + git_failure_message(*run, args));
  }
  return false;
}

std::string padded_number(std::size_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), ' ');
  return digits;
}

}  // namespace

Result<RepoFile> reviewer_file(const std::string& repo_path, const std::string& file_path, bool tracked) {
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  TW_TRY(std::string path, resolve_for_reviewer(tree, file_path));
  TW_TRY(RepoFile file, open_repo_root_for(tree, path));
  TW_TRY(bool ignored, is_ignored(repo_path, tree, file_path, file, tracked && file.relative == file_path));
  if (ignored)
    return fail("'" + bounded_prefix(file_path) +
                "' is gitignored (often local secrets or machine-specific config) and is not readable by the AI "
                "review");
  return file;
}

std::string number_lines(const std::string& text, bool cut, std::optional<std::uint32_t> offset,
                         std::optional<std::uint32_t> limit) {
  const std::size_t start = offset && *offset != 0 ? *offset : 1;
  const std::size_t budget = limit ? std::min(*limit, kReviewerReadLines) : kReviewerReadLines;
  std::string out;
  std::size_t emitted = 0;
  std::size_t n = 0;
  for (std::string_view line : lines(text)) {
    ++n;
    if (n < start || emitted >= budget) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += padded_number(n);
    out += "| ";
    out += line;
    out += '\n';
    ++emitted;
  }
  if (emitted == 0) return "(no lines in range \u2014 file has " + std::to_string(n) + " lines)";
  if (emitted >= budget || cut) {
    out += "... (truncated \u2014 file has " + std::to_string(n) + " lines" + (cut ? "+, large file" : "") +
           "; use offset/limit to read more)\n";
  }
  return out;
}

Result<std::string> repo_read_file(const std::string& repo_path, const std::string& file_path,
                                   std::optional<std::uint32_t> offset, std::optional<std::uint32_t> limit) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(RepoFile file, reviewer_file(repo_path, file_path));
  auto opened = open_repo_file_to_read(file);
  if (!opened) return fail("Failed to read file: " + opened.error());
  auto prefix = opened->read_prefix(kReviewerReadBytes);
  if (!prefix) return fail("Failed to read file: " + prefix.error());

  if (looks_binary_prefix(prefix->bytes)) {
    std::uint64_t size = prefix->bytes.size();
    if (prefix->more) {
      auto info = opened->info();
      size = info ? std::max<std::uint64_t>(info->size, size + 1) : size + 1;
    }
    return "(binary file, " + std::to_string(size) + " bytes \u2014 content not shown)";
  }
  return number_lines(lossy_utf8(prefix->bytes), prefix->more, offset, limit);
}

}  // namespace tw
