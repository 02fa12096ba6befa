#pragma once
// The history-changing operations and the steps that finish or cancel
// them: merge, rebase, cherry-pick, revert, their abort and continue, and
// reset. Each is one git run after the repository and argument checks.
//
// A stop on conflicts comes back as an error beginning "CONFLICT: "
// followed by git's message; the repository then stays in the operation's
// in-progress state (see repo_state.hpp) for the user to continue or abort.
// Whatever git changed before it failed stays as git left it. Operations
// that reply text give git's standard output, untrimmed. A merge or rebase
// that succeeded but whose autostash (merge.autoStash, rebase.autoStash)
// did not go back cleanly fails without the marker, saying that it was done
// and that the changes wait in stash@{0} (run_git_putting_autostash_back);
// so does a reset that moves a merge's autostash into a new stash entry.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tw {

Result<std::string> merge_branch(const std::string& repo_path, const std::string& branch_name);
Status abort_merge(const std::string& repo_path);

Result<std::string> rebase_branch(const std::string& repo_path, const std::string& onto_branch);
Status abort_rebase(const std::string& repo_path);
// Refused, before git runs, when git was ended in the middle of a pick
// (rebase_progress.hpp): git would go on without that commit and report
// success.
Result<std::string> continue_rebase(const std::string& repo_path);

// `mainline`: the parent number of a merge commit (`-m <n>`), passed
// whenever given, 0 included (git refuses 0 itself).
Result<std::string> cherry_pick(const std::string& repo_path, const std::string& commit,
                                std::optional<std::uint32_t> mainline);
Status abort_cherry_pick(const std::string& repo_path);
Result<std::string> continue_cherry_pick(const std::string& repo_path);

// Never opens an editor for the message (`--no-edit`).
Result<std::string> revert_commit(const std::string& repo_path, const std::string& commit,
                                  std::optional<std::uint32_t> mainline);
Status abort_revert(const std::string& repo_path);

// `mode`: exactly "soft", "mixed" or "hard"; anything else fails with
// "Invalid reset mode: <mode>. Use soft, mixed, or hard." The revision is
// checked first.
Status reset_to_commit(const std::string& repo_path, const std::string& commit, const std::string& mode);

}  // namespace tw
