#pragma once
// The folder whose files git treats as the repository's work tree. Nearly
// always the repository path itself; a repository's own configuration may
// name another folder (core.worktree: a home folder kept in a repository
// elsewhere, an absorbed submodule). Every command that reads or writes a
// work-tree file itself, instead of through git, opens it beneath this
// folder, so that its answer is the one git's status and diffs give.

#include <string>

#include "core/result.hpp"

namespace tw {

// `repo_path` itself (unchanged, not canonical) when git's work tree is that
// folder, else the folder git uses, as git names it. The common layout costs
// no git run: the repository's configuration files are read, and only when
// they mention a work tree at all is git asked; the answer is kept for as
// long as those files (and the `.git` entry) stay the same. Fails with git's
// message when git cannot tell (for one, a configured work tree that does
// not exist). The caller has checked is_git_repo. Safe from any thread.
Result<std::string> work_tree_of(const std::string& repo_path);

}  // namespace tw
