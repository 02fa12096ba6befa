#pragma once
// Exchanging commits with remotes: fetch, pull into the current branch and
// push the current branch, setting its upstream on the first push when git
// asks for one.
//
// Remote and branch values are checked before git runs: a remote as any
// revision, a branch also refused when git would read it as a refspec (a
// leading '+' forces, a ':' names another or an empty source, a '*' is a
// glob). A branch name read from the repository is passed as
// `refs/heads/<name>`, never bare. git never
// prompts (see runner.hpp): a remote that needs credentials git cannot get
// from the user's configuration fails with git's message. Passwords written
// into http(s) URLs are left out of every error text.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tw {

// From `remote`, "origin" when absent.
Status git_fetch(const std::string& repo_path, const std::optional<std::string>& remote);

// `pull` alone without a remote (the branch is then ignored), else `pull
// <remote> [<branch>]`. A stop on conflicts begins "CONFLICT: " and leaves
// the merge or rebase git started in progress. When git refuses to merge
// over untracked files that all hold exactly the bytes the merge writes
// there (what a checkout that was stopped part way leaves), the pull runs
// once more past them (leftover_files.hpp); nothing else is ever touched.
// Files that an earlier pull or checkout, stopped mid-run, had set aside are
// put back first, or named in the reply. A pull whose autostash does not go
// back cleanly fails, saying that the pull was done and where the change is.
Status git_pull(const std::string& repo_path, const std::optional<std::string>& remote,
                const std::optional<std::string>& branch);

// The remote a plain `git push` of `branch` goes to: branch.<name>.pushRemote,
// remote.pushDefault, branch.<name>.remote, else the repository's only
// remote, else "origin".
std::string push_remote_of(const std::string& repo_path, const std::string& branch);

// `push` alone without a remote (the branch is then ignored), `push
// <remote>`, or `push -u <remote> <branch>`. When git refuses for want of an
// upstream, pushes the current branch once more with `--set-upstream` to the
// remote (push_remote_of when absent); on a detached HEAD the first error
// stands.
Status git_push(const std::string& repo_path, const std::optional<std::string>& remote,
                const std::optional<std::string>& branch);

}  // namespace tw
