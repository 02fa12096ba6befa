#pragma once
// The conflict marker of merge-type operations: an error that begins
// "CONFLICT: " tells the interface that git stopped on conflicts and that
// the repository is now in an operation to continue or abort.

#include <string>
#include <string_view>

#include "git/runner.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr const char* kConflictMarker = "CONFLICT: ";

// True when the text holds, case-sensitively, any of git's conflict phrases:
// "CONFLICT", "Automatic merge failed", "could not apply", "could not
// revert", "Merge conflict", "needs merge".
bool names_conflict(std::string_view text);

// "CONFLICT: " followed by the whole message when it names a conflict,
// otherwise the message unchanged. Never fails.
std::string mark_conflict(std::string message);

// Runs git as run_git does and, on failure, puts the marker in front of the
// runner's message when either of git's outputs names a conflict. git prints
// merge conflicts on standard output while the message is taken from
// standard error first (a pull's "From ..." lines), so looking at the message
// alone would miss them: when only standard output names them, the message
// is git's conflict lines from it, then the rest of standard error without
// a fetch's report. Success is git's standard output, decoded lossily.
Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              const GitRunOptions& options = {});

// The same with a test of the command's own: merge and rebase look for
// their own two phrases rather than the six of names_conflict.
using ConflictTest = bool (*)(std::string_view text);
Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              ConflictTest names, const GitRunOptions& options = {});

// What git prints, and exits 0, when the autostash of a merge, rebase or
// pull (rebase.autoStash, merge.autoStash) does not go back cleanly. The run
// that looks for them is in run_git's C locale (LC_ALL=C, where git also
// ignores LANGUAGE), so they are git's English words whatever the user's
// language.
inline constexpr std::string_view kAutostashConflict = "Applying autostash resulted in conflicts.";
// What git prints, and exits 0, when a command leaves a merge that holds an
// autostash (MERGE_AUTOSTASH) without putting it back: a reset or a checkout
// moves the user's change into a new stash entry instead.
inline constexpr std::string_view kAutostashSaved = "Autostash exists; creating a new stash entry.";

// run_git_marking_conflicts with `names` for a run that may end a merge or
// rebase with an autostash: the merge, rebase or pull itself, and the
// commands that finish one (a rebase's continue or abort, the commit that
// concludes a merge under MERGE_AUTOSTASH, a merge's abort), and those that
// leave a merge's autostash in the stash (a reset, a checkout). A run that
// succeeded but could not put the autostashed changes back fails: the text
// begins with `done` ("The merge itself was done", "The rebase was aborted
// and the branch restored"), says that the changes are in the stash as
// stash@{0} (its short hash) and that the files hold conflict markers (or,
// where git did not try to put them back, that they are not in the files),
// followed by git's notice.
// It holds no conflict needle: there is no operation to continue or abort.
Result<std::string> run_git_putting_autostash_back(const std::string& repo_path, const GitArgs& args,
                                                   ConflictTest names, std::string_view done,
                                                   const GitRunOptions& options = {});

// A conflict test that matches nothing: for runs whose failure is git's
// message unchanged (a commit).
bool names_no_conflict(std::string_view text);

}  // namespace tw
