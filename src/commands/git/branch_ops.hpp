#pragma once
// Changing which branch or commit is checked out and which branches exist.
// Each checks the repository and every name before git runs; git judges the
// operation and its message is the error. A checkout that leaves a merge
// holding an autostash (merge.autoStash) succeeds in git while the change
// moves into a new stash entry: it fails instead, saying the checkout was
// done and naming that entry (run_git_putting_autostash_back).

#include <optional>
#include <string>

#include "commands/git/branch_list.hpp"
#include "core/result.hpp"

namespace tw {

// A local branch, a remote-tracking branch (checked out as its local branch,
// created to track it when missing) or any other revision. A failure that
// names a conflict comes back with the "CONFLICT: " marker.
Status checkout_branch(const std::string& repo_path, const std::string& branch_name);

// Creates the branch (trimmed name) at `from` or HEAD; checks it out unless
// `checkout` is false.
Result<BranchInfo> create_branch(const std::string& repo_path, const std::string& branch_name,
                                 const std::optional<std::string>& from, bool checkout);

Status rename_branch(const std::string& repo_path, const std::string& old_name, const std::string& new_name);

// Refuses the checked-out branch; `force` deletes a branch that is not merged.
Status delete_branch(const std::string& repo_path, const std::string& branch_name, bool force);

// `push <remote> :refs/heads/<branch>`: only ever a branch, never a tag of
// that name. A branch the remote does not have (asked with ls-remote first)
// is said so, and nothing is pushed.
Status delete_remote_branch(const std::string& repo_path, const std::string& remote, const std::string& branch);

// Detaches HEAD at the revision.
Status checkout_commit(const std::string& repo_path, const std::string& revision);

}  // namespace tw
