#include "commands/repo_tools/repo_search.hpp"

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "commands/repo_tools/capped_lines.hpp"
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

// Turns `git grep -z` hits ("<path> NUL <line> NUL <text> LF") into
// NUL-ended records "<path>:<line>:<text>", across chunks: a line feed
// inside the path stays part of it.
class GrepRecords {
 public:
  void convert(std::string& chunk) {
    for (char& c : chunk) {
      if (field_ < 2) {
        if (c == '\0') {
          c = ':';
          ++field_;
        }
      } else if (c == '\n') {
        c = '\0';
        field_ = 0;
      } else if (c == '\0') {
        c = ' ';  // not in a text file git searched; never a record end
      }
    }
  }

 private:
  int field_ = 0;  // 0: path, 1: line number, 2: text
};

Result<CappedLines> stream_lines(const std::string& repo_path, const GitArgs& args, CappedLines lines,
                                 ProcessOutcome* outcome, const std::function<void(std::string&)>& convert,
                                 std::optional<std::chrono::milliseconds> time_bound = std::nullopt) {
  GitRunOptions options;
  options.safe_prefix = false;
  options.timeout = time_bound;
  std::string shown;
  options.on_stdout = [&](std::string_view chunk) {
    shown.assign(chunk);
    if (convert) convert(shown);
    lines.feed(shown);
    return true;
  };
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to run git: " + run.error());
  lines.finish();
  *outcome = std::move(*run);
  return lines;
}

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

}  // namespace

Result<std::string> repo_grep(const std::string& repo_path, const std::string& pattern,
                              const std::optional<std::string>& file_glob, std::chrono::milliseconds time_bound) {
  TW_CHECK(require_git_repo(repo_path));
  if (trim(pattern).empty()) return fail("Search pattern must not be empty");
  // --no-color: with color.ui=always git colours even into a pipe, and the
  // reply is read by a model, not a terminal.
  GitArgs args{kRawPaths[0], kRawPaths[1], "grep", "--no-color", "-z", "-n", "-I", "-E", "-e", pattern};
  if (file_glob && !trim(*file_glob).empty()) {
    args.push_back("--");
    args.push_back(*file_glob);
  }
  ProcessOutcome outcome;
  GrepRecords records;
  TW_TRY(CappedLines hits,
         stream_lines(repo_path, args, CappedLines(kGrepLineCap, {}, kGrepHitLineBytes, '\0'), &outcome,
                      [&records](std::string& chunk) { records.convert(chunk); }, time_bound));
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
