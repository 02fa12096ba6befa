#pragma once
// Which multi-step operation (merge, rebase, cherry-pick, revert) is in
// progress in a repository, and whether HEAD is detached. Read from the
// marker files git leaves in its git directory.

#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct RepoState {
  bool merge_in_progress = false;
  bool rebase_in_progress = false;
  bool cherry_pick_in_progress = false;
  bool revert_in_progress = false;
  bool is_detached_head = false;
};

Json to_json(const RepoState& state);

// Where `name` lives inside the repository's git directory, as git reports
// it (`rev-parse --git-path`): absolute for a linked worktree, else joined to
// the repository path. Falls back to `<repo>/.git/<name>` when git fails.
std::filesystem::path resolve_git_path(const std::string& repo_path, const std::string& name);

// "Not a valid git repository" is the only failure; every other problem
// reads as "absent" (or, for HEAD, as detached). Runs git several times,
// one after the other, and changes nothing.
Result<RepoState> read_repo_state(const std::string& repo_path);

}  // namespace tw
