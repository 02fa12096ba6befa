#include "commands/git/integration.hpp"

#include "commands/git/rebase_progress.hpp"

#include "git/checks.hpp"
#include "git/conflict.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

bool merge_stopped(std::string_view text) {
  return text.find("CONFLICT") != std::string_view::npos ||
         text.find("Automatic merge failed") != std::string_view::npos;
}

bool rebase_stopped(std::string_view text) {
  return text.find("CONFLICT") != std::string_view::npos || text.find("could not apply") != std::string_view::npos;
}

Status run_plain(const std::string& repo_path, const GitArgs& args) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string ignored, run_git(repo_path, args));
  (void)ignored;
  return {};
}

// Conflicts are told by git on standard output (merge, stash, rebase
// --continue) as often as on standard error, so both are looked at.
Result<std::string> run_marked(const std::string& repo_path, const GitArgs& args, ConflictTest names) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  return run_git_marking_conflicts(repo_path, args, names);
}

// A run that may end a merge or rebase whose autostash then goes back; a
// failure is git's message (marked by `names`).
Status run_ending(const std::string& repo_path, const GitArgs& args, ConflictTest names, std::string_view done) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string ignored, run_git_putting_autostash_back(repo_path, args, names, done));
  (void)ignored;
  return {};
}

Result<std::string> pick_like(const std::string& repo_path, GitArgs args, const std::string& commit,
                              std::optional<std::uint32_t> mainline) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(commit));
  if (mainline) {
    args.emplace_back("-m");
    args.push_back(std::to_string(*mainline));
  }
  args.push_back(commit);
  return run_git_marking_conflicts(repo_path, args);
}

}  // namespace

Result<std::string> merge_branch(const std::string& repo_path, const std::string& branch_name) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(branch_name));
  return run_git_putting_autostash_back(repo_path, {"merge", branch_name}, &merge_stopped,
                                        "The merge itself was done");
}

// An abort puts a merge's autostash (MERGE_AUTOSTASH) back too.
Status abort_merge(const std::string& repo_path) {
  return run_ending(repo_path, {"merge", "--abort"}, &names_no_conflict, "The merge was aborted and the branch restored");
}

Result<std::string> rebase_branch(const std::string& repo_path, const std::string& onto_branch) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(onto_branch));
  return run_git_putting_autostash_back(repo_path, {"rebase", onto_branch}, &rebase_stopped,
                                        "The rebase itself was done");
}

Status abort_rebase(const std::string& repo_path) {
  return run_ending(repo_path, {"rebase", "--abort"}, &names_no_conflict, "The rebase was aborted and the branch restored");
}

Result<std::string> continue_rebase(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // git itself would go on past a pick it never finished, silently.
  if (auto unfinished = unfinished_rebase_pick(repo_path)) return fail(*unfinished);
  // The last pick ends the rebase, which then puts its autostash back.
  return run_git_putting_autostash_back(repo_path, {"rebase", "--continue"}, &names_conflict,
                                        "The rebase itself was done");
}

Result<std::string> cherry_pick(const std::string& repo_path, const std::string& commit,
                                std::optional<std::uint32_t> mainline) {
  return pick_like(repo_path, {"cherry-pick"}, commit, mainline);
}

Status abort_cherry_pick(const std::string& repo_path) { return run_plain(repo_path, {"cherry-pick", "--abort"}); }

Result<std::string> continue_cherry_pick(const std::string& repo_path) {
  return run_marked(repo_path, {"cherry-pick", "--continue"}, &names_conflict);
}

Result<std::string> revert_commit(const std::string& repo_path, const std::string& commit,
                                  std::optional<std::uint32_t> mainline) {
  return pick_like(repo_path, {"revert", "--no-edit"}, commit, mainline);
}

Status abort_revert(const std::string& repo_path) { return run_plain(repo_path, {"revert", "--abort"}); }

Status reset_to_commit(const std::string& repo_path, const std::string& commit, const std::string& mode) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(commit));
  const char* flag = nullptr;
  if (mode == "soft")
    flag = "--soft";
  else if (mode == "mixed")
    flag = "--mixed";
  else if (mode == "hard")
    flag = "--hard";
  else
    return fail("Invalid reset mode: " + bounded_prefix(mode) + ". Use soft, mixed, or hard.");
  // "--": a value that names no commit but names a file must not turn a
  // mixed reset of the branch into a reset of that file's index entry,
  // which git would report as success. A reset during a merge that holds
  // an autostash moves that change into a new stash entry.
  return run_ending(repo_path, {"reset", flag, commit, "--"}, &names_no_conflict, "The reset itself was done");
}

}  // namespace tw
