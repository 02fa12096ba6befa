#include "commands/repo_tools/repo_search.hpp"

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "commands/repo_tools/capped_lines.hpp"
#include "commands/repo_tools/repo_read_file.hpp"
#include "core/repo_path_guards.hpp"
#include "core/case_mapping.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// Paths as they are: without these git writes every non-ASCII name, and any
// name with a quote or a tab, as a quoted, escaped text that no filter
// matches and no read finds. With -z git ends each listed name with NUL
// (ls-files), or follows the name and the line number of a hit with NUL
// (grep); a name may itself hold a line feed, so records are split at NUL.
const char* const kRawPaths[] = {"-c", "core.quotePath=false"};

bool exited_with(const ProcessOutcome& o, int code) { return o.end == ProcessOutcome::End::exited && o.exit_code == code; }

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " seconds";
  return std::to_string(d.count()) + " milliseconds";
}

// git's standard error; a git that did not end by itself says how it ended.
std::string failure_text(const ProcessOutcome& o, const GitArgs& args) {
  if (o.end != ProcessOutcome::End::exited) return git_failure_message(o, args);
  return std::string(trim(lossy_utf8(o.err)));
}

// Turns `git grep -z` hits ("<path> NUL <line> NUL <text> LF") into
// NUL-ended records "<path>:<line>:<text>", across chunks: a line feed
// inside the path stays part of it. Only the hits of paths that `allow`
// accepts are kept; git prints the hits of one file together, so each file
// is judged once.
class GrepRecords {
 public:
  using Allow = std::function<bool(const std::string& path)>;
  explicit GrepRecords(Allow allow) : allow_(std::move(allow)) {}

  // Appends the kept part of `chunk` to `out`.
  void convert(std::string_view chunk, std::string& out) {
    for (char c : chunk) {
      if (field_ == 0) {
        if (c != '\0') {
          // Longer than any path the system can open: never allowed.
          if (path_.size() <= kPathBytes) path_ += c;
          continue;
        }
        if (path_ != judged_ || !judged_once_) {
          judged_ = path_;
          judged_once_ = true;
          allowed_ = path_.size() <= kPathBytes && allow_(path_);
        }
        if (allowed_) out.append(path_).push_back(':');
        path_.clear();
        field_ = 1;
      } else if (field_ == 1) {
        if (c == '\0') field_ = 2;
        if (allowed_) out.push_back(c == '\0' ? ':' : c);
      } else if (c == '\n') {
        field_ = 0;
        if (allowed_) out.push_back('\0');
      } else if (allowed_) {
        out.push_back(c == '\0' ? ' ' : c);  // not in a text file git searched; never a record end
      }
    }
  }

 private:
  static constexpr std::size_t kPathBytes = 64 * 1024;
  Allow allow_;
  int field_ = 0;  // 0: path, 1: line number, 2: text
  std::string path_, judged_;
  bool judged_once_ = false, allowed_ = false;
};

// The tracked folders that the working tree has replaced by a symbolic link
// (`rm -r d && ln -s /elsewhere d`). git grep would read their files through
// the link, outside the repository or into ignored folders; git's own index
// code sees such files as deleted, so they are among what diff-files
// reports deleted. Each is named once, by its topmost link.
Result<std::vector<std::string>> linked_tracked_folders(const std::string& repo_path) {
  // Pinned against the user's settings: no fsmonitor answer in place of
  // looking, names relative to the root.
  const GitArgs args{kRawPaths[0], kRawPaths[1], "-c", "core.fsmonitor=false", "diff-files", "--name-only",
                     "--no-relative", "--ignore-submodules", "--diff-filter=D", "-z"};
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  std::vector<std::string> linked;
  std::string name;
  auto take = [&] {
    for (const auto& l : linked)
      if (name.size() > l.size() && name.compare(0, l.size(), l) == 0 && name[l.size()] == '/') return;
    if (auto link = first_linked_component(tree, name)) linked.push_back(std::move(*link));
  };
  GitRunOptions options;
  options.safe_prefix = false;
  options.on_stdout = [&](std::string_view chunk) {
    for (char c : chunk) {
      if (c != '\0') {
        name += c;
        continue;
      }
      take();
      name.clear();
    }
    return true;
  };
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to run git: " + run.error());
  if (!run->success()) return fail(failure_text(*run, args));
  return linked;
}

Result<CappedLines> stream_lines(const std::string& repo_path, const GitArgs& args, CappedLines lines,
                                 ProcessOutcome* outcome,
                                 const std::function<void(std::string_view, std::string&)>& convert,
                                 std::optional<std::chrono::milliseconds> time_bound = std::nullopt) {
  GitRunOptions options;
  options.safe_prefix = false;
  options.timeout = time_bound;
  std::string shown;
  options.on_stdout = [&](std::string_view chunk) {
    if (!convert) {
      lines.feed(chunk);
      return true;
    }
    shown.clear();
    convert(chunk, shown);
    lines.feed(shown);
    return true;
  };
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to run git: " + run.error());
  lines.finish();
  *outcome = std::move(*run);
  return lines;
}

}  // namespace

Result<std::string> repo_grep(const std::string& repo_path, const std::string& pattern,
                              const std::optional<std::string>& file_glob, std::chrono::milliseconds time_bound) {
  TW_CHECK(require_git_repo(repo_path));
  if (trim(pattern).empty()) return fail("Search pattern must not be empty");
  // --no-color: with color.ui=always git colours even into a pipe, and the
  // reply is read by a model, not a terminal.
  GitArgs args{kRawPaths[0], kRawPaths[1], "grep", "--no-color", "-z", "-n", "-I", "-E", "-e", pattern};
  TW_TRY(std::vector<std::string> linked, linked_tracked_folders(repo_path));
  const bool glob = file_glob && !trim(*file_glob).empty();
  if (glob || !linked.empty()) args.push_back("--");
  if (glob) args.push_back(*file_glob);
  for (const auto& folder : linked) args.push_back(":(exclude,literal)" + folder);
  ProcessOutcome outcome;
  // A hit is shown only where read_file would show its file: a folder made
  // a link after the check above is still caught here.
  GrepRecords records([&repo_path](const std::string& path) { return reviewer_file(repo_path, path, true).ok(); });
  TW_TRY(CappedLines hits,
         stream_lines(repo_path, args, CappedLines(kGrepLineCap, {}, kGrepHitLineBytes, '\0'), &outcome,
                      [&records](std::string_view chunk, std::string& out) { records.convert(chunk, out); },
                      time_bound));
  if (outcome.end == ProcessOutcome::End::timed_out)
    return fail("The search took longer than " + duration_text(time_bound) +
                " and was stopped; narrow the pattern or use file_glob");
  if (exited_with(outcome, 1)) return std::string("No matches found.");
  if (!exited_with(outcome, 0)) return fail(failure_text(outcome, args));
  std::string out = hits.joined();
  if (hits.beyond() > 0)
    out += "\n... (truncated \u2014 " + std::to_string(hits.beyond()) +
           " more matching lines; narrow the pattern or use file_glob)";
  return out;
}

Result<std::string> repo_list_files(const std::string& repo_path, const std::optional<std::string>& filter) {
  TW_CHECK(require_git_repo(repo_path));
  const std::string needle = unicode_lower(filter.value_or(""));
  CappedLines::Filter keep;
  if (!needle.empty())
    keep = [&needle](const std::string& line) { return unicode_lower(line).find(needle) != std::string::npos; };
  ProcessOutcome outcome;
  const GitArgs args{kRawPaths[0], kRawPaths[1], "ls-files", "-z"};
  // A name is kept whole, its own CR and LF included.
  TW_TRY(CappedLines files, stream_lines(repo_path, args,
                                         CappedLines(kListFileCap, keep, static_cast<std::size_t>(-1), '\0', false),
                                         &outcome, nullptr));
  if (!outcome.success()) return fail(failure_text(outcome, args));
  if (files.kept().empty()) return std::string("No files found.");
  std::string out = files.joined();
  if (files.beyond() > 0)
    out += "\n... (truncated \u2014 " + std::to_string(files.beyond()) + " more files; use a filter)";
  return out;
}

}  // namespace tw
