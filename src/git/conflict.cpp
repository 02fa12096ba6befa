#include "git/conflict.hpp"

#include "core/text.hpp"

namespace tw {

bool names_conflict(std::string_view text) {
  static constexpr std::string_view kNeedles[] = {"CONFLICT",       "Automatic merge failed", "could not apply",
                                                  "could not revert", "Merge conflict",       "needs merge"};
  for (std::string_view needle : kNeedles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

std::string mark_conflict(std::string message) {
  if (!names_conflict(message)) return message;
  return kConflictMarker + message;
}

namespace {

// A fetch's report of what it fetched: "From <url>" and the indented
// "<old>..<new>  main -> origin/main" lines.
bool is_fetch_line(std::string_view line) {
  return line.starts_with("From ") || (line.starts_with(" ") && line.find(" -> ") != std::string_view::npos);
}

// git prints a merge's conflicts on standard output, while the runner's
// message comes from standard error first: for a pull that is its fetch
// report alone. Then the message is git's conflict lines, followed by
// whatever else standard error said.
std::string with_conflict_lines(const ProcessOutcome& run, ConflictTest names, const std::string& message) {
  if (names(message)) return message;
  std::string text;
  // The decoded text is named: the views `lines` returns point into it.
  const std::string out = lossy_utf8(run.out);
  for (std::string_view line : lines(out)) {
    std::string_view shown = trim(line);
    if (!shown.empty() && names(shown)) text.append(shown).append("\n");
  }
  if (text.empty()) return message;
  for (std::string_view line : lines(message)) {
    std::string_view shown = trim_end(line);
    if (!shown.empty() && !is_fetch_line(shown)) text.append(shown).append("\n");
  }
  return std::string(trim(text));
}

// A finished run as run_git judges it, with the marker in front of a
// failure when either of git's outputs names a conflict.
Result<std::string> judged_marking(const ProcessOutcome& run, const GitArgs& args, ConflictTest names) {
  if (run.success()) return lossy_utf8(run.out);
  std::string message = git_failure_message(run, args);
  if (names(run.err) || names(run.out)) return fail(kConflictMarker + with_conflict_lines(run, names, message));
  return fail(std::move(message));
}

}  // namespace

Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              const GitRunOptions& options) {
  return run_git_marking_conflicts(repo_path, args, &names_conflict, options);
}

Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              ConflictTest names, const GitRunOptions& options) {
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to execute git: " + run.error());
  return judged_marking(*run, args, names);
}

bool names_no_conflict(std::string_view) { return false; }

Result<std::string> run_git_putting_autostash_back(const std::string& repo_path, const GitArgs& args,
                                                   ConflictTest names, std::string_view done,
                                                   const GitRunOptions& options) {
  // git's notice is looked for in its English words: never without the
  // C locale.
  GitRunOptions in_c_locale = options;
  in_c_locale.safe_prefix = true;
  auto run = run_git_process(repo_path, args, in_c_locale);
  if (!run) return fail("Failed to execute git: " + run.error());
  if (!run->success()) return judged_marking(*run, args, names);
  const std::string err = lossy_utf8(run->err), out = lossy_utf8(run->out);
  const auto says = [&](std::string_view notice) {
    return err.find(notice) != std::string::npos || out.find(notice) != std::string::npos;
  };
  const bool conflicted = says(kAutostashConflict);
  if (!conflicted && !says(kAutostashSaved)) return out;
  const bool on_err = err.find(conflicted ? kAutostashConflict : kAutostashSaved) != std::string::npos;
  // git has finished and exits 0, yet the user's uncommitted change is no
  // longer in the files but in a stash entry (and, where putting it back
  // conflicted, the files hold conflict markers); no operation is in
  // progress that would tell.
  auto entry = run_git(repo_path, {"rev-parse", "--short", "--verify", "--quiet", "refs/stash"});
  const std::string named = entry ? " (" + std::string(trim(*entry)) + ")" : std::string();
  std::string notice;
  for (std::string_view line : lines(on_err ? err : out)) {
    // git's progress ("Rebasing (1/1)\r", "\x1b[K") is written for a
    // terminal: what stays is what a terminal would show at the end.
    if (const std::size_t cr = line.rfind('\r'); cr != std::string_view::npos && cr + 1 < line.size())
      line.remove_prefix(cr + 1);
    std::string text(line);
    for (std::size_t at; (at = text.find("\x1b[K")) != std::string::npos;) text.erase(at, 3);
    std::string_view shown = trim(text);
    if (!shown.empty() && !is_fetch_line(text)) notice.append("\n").append(shown);
  }
  if (!conflicted)
    return fail(std::string(done) +
                ", but your uncommitted changes were not put back: they are safe in the stash as stash@{0}" +
                named + ", and the files no longer hold them. Apply that stash entry to get them back, then drop "
                "it." + notice);
  return fail(std::string(done) +
              ", but putting your uncommitted changes back over it conflicted: they are safe in "
              "the stash as stash@{0}" + named +
              ", and the files they touch now hold conflict markers. Resolve those files (or check them out "
              "again and apply the stash), then drop that stash entry." + notice);
}

}  // namespace tw
