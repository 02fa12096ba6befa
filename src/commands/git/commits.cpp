#include "commands/git/commits.hpp"

#include "git/checks.hpp"
#include "git/conflict.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

Result<CommitInfo> commit_with(const std::string& repo_path, GitArgs args, const std::string& message) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (trim(message).empty()) return fail("Commit message cannot be empty");
  // On standard input, not as an argument: one argument is limited to
  // 128 KiB by the system, and a longer message would fail to start git.
  // `-F` cleans the message up exactly as `-m` does.
  args.push_back("-F");
  args.push_back("-");
  // The message arrives as UTF-8; with i18n.commitEncoding set to another
  // encoding git would record it as that one, and every reader would turn
  // "\xC3\xBC" into two wrong characters.
  args.insert(args.begin(), {"-c", "i18n.commitEncoding=UTF-8"});
  // The commit that concludes a merge under merge.autoStash puts the
  // stashed changes back (MERGE_AUTOSTASH): when that conflicts git still
  // exits 0, with the changes in a stash entry and markers in the files.
  GitRunOptions options;
  options.stdin_data = message;
  TW_TRY(std::string ignored,
         run_git_putting_autostash_back(repo_path, args, &names_no_conflict, "The commit itself was made", options));
  (void)ignored;
  // The commit stands even when reading it back fails.
  return read_head_commit(repo_path);
}

}  // namespace

Result<CommitInfo> read_head_commit(const std::string& repo_path) {
  TW_TRY(std::string out,
         run_git(repo_path, {"log", "-1", "-z", "--no-color", kUtf8Messages, kCommitInfoFormat, "HEAD", "--"}));
  auto commits = parse_commit_infos(out);
  if (commits.empty()) return fail("Failed to parse commit info");
  return std::move(commits.front());
}

Result<CommitInfo> create_commit(const std::string& repo_path, const std::string& message) {
  return commit_with(repo_path, {"commit"}, message);
}

Result<CommitInfo> amend_commit(const std::string& repo_path, const std::string& message) {
  return commit_with(repo_path, {"commit", "--amend"}, message);
}

Result<std::string> head_commit_message(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string out, run_git(repo_path, {"log", "-1", kUtf8Messages, "--format=%B"}));
  return std::string(trim_end(out));
}

}  // namespace tw
