#include "commands/git/commit_list.hpp"

#include "commands/git/checks.hpp"
#include "commands/git/runner.hpp"

namespace tw {

Result<std::vector<CommitInfo>> list_commits(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  GitArgs args = {"log", "-" + std::to_string(limit), "--no-color", kCommitInfoFormat, "--all"};
  if (skip > 0) args.push_back("--skip=" + std::to_string(skip));
  TW_TRY(std::string out, run_git(repo_path, args));
  return parse_commit_info_lines(out);
}

}  // namespace tw
