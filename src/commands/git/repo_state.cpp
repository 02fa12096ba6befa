#include "commands/git/repo_state.hpp"

#include <system_error>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const RepoState& state) {
  Json j;
  j["merge_in_progress"] = state.merge_in_progress;
  j["rebase_in_progress"] = state.rebase_in_progress;
  j["cherry_pick_in_progress"] = state.cherry_pick_in_progress;
  j["revert_in_progress"] = state.revert_in_progress;
  j["is_detached_head"] = state.is_detached_head;
  return j;
}

std::filesystem::path resolve_git_path(const std::string& repo_path, const std::string& name) {
  std::string text = ".git/" + name;
  if (auto out = run_git(repo_path, {"rev-parse", "--git-path", name})) text = std::string(trim(*out));
  if (!text.empty() && text.front() == '/') return text;
  return std::filesystem::path(repo_path) / text;
}

namespace {

// Anything at the path counts, file or folder; symbolic links are followed.
bool present(const std::string& repo_path, const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(resolve_git_path(repo_path, name), ec) && !ec;
}

}  // namespace

Result<RepoState> read_repo_state(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  RepoState state;
  state.merge_in_progress = present(repo_path, "MERGE_HEAD");
  state.rebase_in_progress = present(repo_path, "rebase-merge") || present(repo_path, "rebase-apply");
  state.cherry_pick_in_progress = present(repo_path, "CHERRY_PICK_HEAD");
  state.revert_in_progress = present(repo_path, "REVERT_HEAD");
  // symbolic-ref fails (status 1) exactly when HEAD names a commit directly.
  state.is_detached_head = !run_git(repo_path, {"symbolic-ref", "-q", "HEAD"}).ok();
  return state;
}

}  // namespace tw
