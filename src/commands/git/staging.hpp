#pragma once
// Staging, unstaging and discarding whole files, deleting untracked files
// and stashing one file. Each checks the repository first ("Not a valid git
// repository", no process started), then runs git with every path taken
// literally (see pathspec.hpp) after "--". A git failure is run_git's
// message, unchanged; nothing is rolled back.
//
// The commands on one path check it with validate_entry_path before git
// runs: not empty, relative, and no "..", "." or `.git` segment, so that a
// path never widens to a whole folder or the repository.

#include <string>
#include <vector>

#include "core/result.hpp"

namespace tw {

Status stage_file(const std::string& repo_path, const std::string& file_path);
Status stage_all(const std::string& repo_path);

// Back to HEAD's version in the index; in a repository without commits the
// entry is removed from the index (`restore --staged` needs a HEAD there).
Status unstage_file(const std::string& repo_path, const std::string& file_path);
Status unstage_all(const std::string& repo_path);

// The working file gets its index version: unstaged changes are lost.
Status discard_file_changes(const std::string& repo_path, const std::string& file_path);
Status discard_all_changes(const std::string& repo_path);

// One `git clean -f -d` for the whole list; an empty list runs nothing.
// Ignored files are not removed. Every path is checked first with
// validate_entry_path (no "..", "." or `.git` segment, not empty): a failed
// check runs no git. Fails with "Not deleted: <paths>. A folder
// that holds a git repository of its own is left alone." when untracked
// paths remain under the listed ones (git skips nested repositories silently).
Status delete_untracked_files(const std::string& repo_path, const std::vector<std::string>& file_paths);

// Stashes one path as "Stash: <file path>". Fails with "No local changes to
// save" when git stashed nothing (git reports that with exit status 0).
Status stash_file(const std::string& repo_path, const std::string& file_path);

// True when HEAD names no commit yet (a new repository). A git that cannot
// run counts as false: the caller's own git run will report the failure.
bool head_is_unborn(const std::string& repo_path);

}  // namespace tw
