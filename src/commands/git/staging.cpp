#include "commands/git/staging.hpp"

#include "git/checks.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "commands/git/stashes.hpp"
#include "commands/git/working_status.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

Status run_in_repo(const std::string& repo_path, const GitArgs& args) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  return run_git_status(repo_path, args);
}

// A path that names one entry to change: git widens "." or "sub/.." to a
// whole folder, and a discard or stash of that loses every change in it.
Status check_entry(const std::string& repo_path, const std::string& file_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  return validate_entry_path(file_path);
}

}  // namespace

bool head_is_unborn(const std::string& repo_path) {
  auto run = run_git_process(repo_path, {"rev-parse", "-q", "--verify", "HEAD^{commit}"}, {});
  if (!run) return false;
  // rev-parse --verify -q exits 1 quietly when HEAD resolves to nothing.
  return run->end == ProcessOutcome::End::exited && run->exit_code == 1 && trim(run->err).empty();
}

Status stage_file(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(check_entry(repo_path, file_path));
  return run_in_repo(repo_path, {kLiteralPathspecs, "add", "--", file_path});
}

Status stage_all(const std::string& repo_path) { return run_in_repo(repo_path, {kLiteralPathspecs, "add", "-A"}); }

Status unstage_file(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(check_entry(repo_path, file_path));
  if (head_is_unborn(repo_path)) return run_in_repo(repo_path, {kLiteralPathspecs, "reset", "-q", "--", file_path});
  return run_in_repo(repo_path, {kLiteralPathspecs, "restore", "--staged", "--", file_path});
}

Status unstage_all(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (head_is_unborn(repo_path)) return run_in_repo(repo_path, {kLiteralPathspecs, "reset", "-q"});
  return run_in_repo(repo_path, {kLiteralPathspecs, "restore", "--staged", "."});
}

Status discard_file_changes(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(check_entry(repo_path, file_path));
  return run_in_repo(repo_path, {kLiteralPathspecs, "restore", "--", file_path});
}

Status discard_all_changes(const std::string& repo_path) {
  return run_in_repo(repo_path, {kLiteralPathspecs, "restore", "--", "."});
}

Status delete_untracked_files(const std::string& repo_path, const std::vector<std::string>& file_paths) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (file_paths.empty()) return {};
  // Each path names what to delete: "." or "sub/.." would make git clean
  // a whole folder of untracked work.
  for (const auto& p : file_paths) TW_CHECK(validate_entry_path(p));
  GitArgs args = {kLiteralPathspecs, "clean", "-f", "-d", "--"};
  args.insert(args.end(), file_paths.begin(), file_paths.end());
  TW_CHECK(run_in_repo(repo_path, args));
  // git skips a folder holding a repository of its own without a word and
  // exits 0; whatever is still untracked under the listed paths was not
  // deleted, and saying "done" would be false.
  GitArgs check = {kLiteralPathspecs, "status", "--porcelain", "-z", "-uall", "--"};
  check.insert(check.end(), file_paths.begin(), file_paths.end());
  auto left = run_git(repo_path, check);
  if (!left) return {};
  auto remaining = parse_porcelain_status(*left).untracked;
  if (remaining.empty()) return {};
  std::string list;
  for (const auto& p : remaining) list += (list.empty() ? "" : ", ") + p;
  return fail("Not deleted: " + list + ". A folder that holds a git repository of its own is left alone.");
}

Status stash_file(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(check_entry(repo_path, file_path));
  // git exits 0 when there is nothing to stash; its text cannot tell (the
  // message it echoes holds the file's name), the stash reference can.
  std::string before = stash_top(repo_path);
  TW_CHECK(run_git(repo_path, {kLiteralPathspecs, "stash", "push", "-m", "Stash: " + file_path, "--", file_path}));
  if (stash_top(repo_path) == before) return fail("No local changes to save");
  return {};
}

}  // namespace tw
