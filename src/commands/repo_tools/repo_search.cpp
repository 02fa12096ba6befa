#include "commands/repo_tools/repo_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "commands/repo_tools/capped_lines.hpp"
#include "commands/repo_tools/tracked_file_check.hpp"
#include "core/beneath.hpp"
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
    std::size_t at = 0;
    while (at < chunk.size()) {
      if (field_ == 2) {
        const std::size_t lf = chunk.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? chunk.size() : lf;
        if (allowed_) {
          const std::size_t from = out.size();
          out.append(chunk.substr(at, end - at));
          // Not in a text file git searched; never a record end.
          for (std::size_t i = out.find('\0', from); i != std::string::npos; i = out.find('\0', i + 1)) out[i] = ' ';
        }
        if (lf == std::string_view::npos) return;
        if (allowed_) out.push_back('\0');
        field_ = 0;
        at = lf + 1;
        continue;
      }
      const std::size_t nul = chunk.find('\0', at);
      const std::size_t end = nul == std::string_view::npos ? chunk.size() : nul;
      if (field_ == 0) {
        // Longer than any path the system can open: never allowed.
        if (path_.size() <= kPathBytes) path_.append(chunk.substr(at, std::min(end - at, kPathBytes + 1 - path_.size())));
        if (nul == std::string_view::npos) return;
        if (path_ != judged_ || !judged_once_) {
          judged_ = path_;
          judged_once_ = true;
          allowed_ = path_.size() <= kPathBytes && allow_(path_);
        }
        if (allowed_) out.append(path_).push_back(':');
        path_.clear();
        field_ = 1;
      } else {
        if (allowed_) out.append(chunk.substr(at, end - at));
        if (nul == std::string_view::npos) return;
        if (allowed_) out.push_back(':');
        field_ = 2;
      }
      at = nul + 1;
    }
  }

 private:
  static constexpr std::size_t kPathBytes = 64 * 1024;
  Allow allow_;
  int field_ = 0;  // 0: path, 1: line number, 2: text
  std::string path_, judged_;
  bool judged_once_ = false, allowed_ = false;
};

// Whether folder `inner` is `outer` or lies beneath it.
bool folder_within(std::string_view inner, std::string_view outer) {
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// The tracked folders that the working tree has replaced by a symbolic link
// (`rm -r d && ln -s /elsewhere d`), each named once, by its topmost link:
// every folder on the way to a tracked name is looked at once, beneath the
// work tree's top, and none beneath a folder found a link, missing or no
// folder. The index lists its names sorted, so the names of one folder
// come together.
class LinkedFolderScan {
 public:
  explicit LinkedFolderScan(int top) : top_(top) {}

  void name(std::string_view name) {
    const std::size_t last = name.rfind('/');
    if (last == std::string_view::npos || last == 0) return;
    const std::string_view folder = name.substr(0, last);
    if (stopped_known_ && folder_within(folder, stopped_)) return;
    // The leading folders this one shares with the last one looked at.
    std::size_t done = 0;
    for (std::size_t i = 0; i <= known_.size() && i <= folder.size(); ++i) {
      const bool a_end = i == known_.size() || known_[i] == '/';
      const bool b_end = i == folder.size() || folder[i] == '/';
      if (a_end && b_end) done = i;
      if (i == known_.size() || i == folder.size() || known_[i] != folder[i]) break;
    }
    known_.resize(done);
    std::size_t at = done == 0 ? 0 : done + 1;
    while (at < folder.size()) {
      const std::size_t slash = folder.find('/', at);
      const std::size_t end = slash == std::string_view::npos ? folder.size() : slash;
      const std::string prefix(folder.substr(0, end));
      struct stat st {};
      const bool seen = ::fstatat(top_, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!seen || !S_ISDIR(st.st_mode)) {
        if (seen && S_ISLNK(st.st_mode)) linked_.push_back(prefix);
        stopped_ = prefix;
        stopped_known_ = true;
        return;
      }
      known_ = prefix;
      at = end + 1;
    }
  }

  std::vector<std::string> take() { return std::move(linked_); }

 private:
  int top_;
  std::string known_;  // a folder each of whose folders is a real one
  std::string stopped_;
  bool stopped_known_ = false;
  std::vector<std::string> linked_;
};

// The tracked folders replaced by a link. git grep would read their files
// through the link, outside the repository or into ignored folders (git's
// own index code sees such files as deleted); they are left out of the
// search. The work tree's top is opened once, following links in its own
// path (the user's); one that cannot be opened has no linked folders to
// find, and then no hit passes read_file's check either.
Result<std::vector<std::string>> linked_tracked_folders(const std::string& repo_path) {
  // Names relative to the top, whatever the folder git runs in.
  const GitArgs args{kRawPaths[0], kRawPaths[1], "ls-files", "--full-name", "-z"};
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  auto top = Folder::open(tree);
  if (!top) return std::vector<std::string>();
  LinkedFolderScan scan(top->fd());
  std::string name;
  GitRunOptions options;
  options.safe_prefix = false;
  options.on_stdout = [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t nul = chunk.find('\0');
      if (nul == std::string_view::npos) {
        name.append(chunk);
        return true;
      }
      if (name.empty()) {
        scan.name(chunk.substr(0, nul));
      } else {
        name.append(chunk.substr(0, nul));
        scan.name(name);
        name.clear();
      }
      chunk.remove_prefix(nul + 1);
    }
    return true;
  };
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to run git: " + run.error());
  if (!run->success()) return fail(failure_text(*run, args));
  return scan.take();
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
  TrackedFileCheck readable(repo_path);
  GrepRecords records([&readable](const std::string& path) { return readable.readable(path); });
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
