#include "commands/git/branch_ops.hpp"

#include "commands/git/leftover_files.hpp"
#include "git/checks.hpp"
#include "git/conflict.hpp"
#include "git/runner.hpp"
#include "git/url_passwords.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// A checkout that leaves a merge holding an autostash (see
// run_git_putting_autostash_back).
constexpr std::string_view kCheckoutDone = "The checkout itself was done";

Status refuse_taken(const std::string& repo_path, const std::string& name) {
  if (ref_exists(repo_path, "refs/heads/" + name)) return fail("Branch '" + name + "' already exists");
  return {};
}

}  // namespace

Status checkout_branch(const std::string& repo_path, const std::string& branch_name) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(branch_name));

  // The trailing "--" makes git take the name as a revision only: without it
  // a name that matches no reference but matches a file would restore that
  // file from the index, silently dropping its local changes.
  GitArgs args{"checkout", branch_name, "--"};
  if (!ref_exists(repo_path, "refs/heads/" + branch_name) &&
      ref_exists(repo_path, "refs/remotes/" + branch_name)) {
    if (std::size_t slash = branch_name.find('/'); slash != std::string::npos) {
      std::string local = branch_name.substr(slash + 1);
      if (ref_exists(repo_path, "refs/heads/" + local))
        args = {"checkout", local, "--"};
      else
        args = {"checkout", "--track", branch_name, "--"};
    }
  }
  // A repeated checkout gets past what its own stopped run wrote (a Git LFS
  // server that died part way), and past nothing else. Leaving a merge that
  // holds an autostash moves that change into a new stash entry.
  const std::string& target = args[1] == "--track" ? args[2] : args[1];
  TW_TRY(std::string ignored, run_past_own_leftovers(repo_path, "checkout", target, [&] {
           return run_git_putting_autostash_back(repo_path, args, &names_conflict, kCheckoutDone);
         }));
  (void)ignored;
  return {};
}

Result<BranchInfo> create_branch(const std::string& repo_path, const std::string& branch_name,
                                 const std::optional<std::string>& from, bool checkout) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string name, validate_branch_name(repo_path, branch_name));
  if (from) TW_CHECK(validate_revision(*from));
  TW_CHECK(refuse_taken(repo_path, name));

  GitArgs args = checkout ? GitArgs{"checkout", "-b", name} : GitArgs{"branch", name};
  if (from) args.push_back(*from);
  TW_TRY(std::string ignored, run_git_putting_autostash_back(repo_path, args, &names_no_conflict,
                                                             checkout ? kCheckoutDone : "The branch was created"));
  (void)ignored;
  return BranchInfo{name, false, checkout};
}

Status rename_branch(const std::string& repo_path, const std::string& old_name, const std::string& new_name) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(old_name));
  TW_TRY(std::string name, validate_branch_name(repo_path, new_name));
  TW_CHECK(refuse_taken(repo_path, name));
  return run_git_status(repo_path, {"branch", "-m", old_name, name});
}

Status delete_branch(const std::string& repo_path, const std::string& branch_name, bool force) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(branch_name));
  TW_TRY(std::string current, run_git(repo_path, {"branch", "--show-current"}));
  if (trim(current) == branch_name) return fail("Cannot delete the currently checked out branch");
  return run_git_status(repo_path, {"branch", force ? "-D" : "-d", branch_name});
}

Status delete_remote_branch(const std::string& repo_path, const std::string& remote, const std::string& branch) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(remote));
  TW_CHECK(validate_branch_ref(branch));
  // The deletion is spelled out as the branch's full reference: a bare name
  // lets git pick whatever the remote holds under it, and a remote whose
  // branch is gone but holds a tag of that name would lose the tag.
  // git pushes the deletion of a full reference the remote does not hold
  // and reports success: the remote is asked first.
  const std::string ref = "refs/heads/" + branch;
  TW_TRY(std::string listed, run_git(repo_path, {"ls-remote", "--heads", remote, ref}));
  bool held = false;
  for (std::string_view line : lines(listed))
    if (line.ends_with("\t" + ref)) held = true;
  if (!held) return fail("The remote '" + hide_url_passwords(remote) + "' has no branch '" + branch + "'.");
  return run_git_status(repo_path, {"push", remote, ":" + ref});
}

Status checkout_commit(const std::string& repo_path, const std::string& revision) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(revision));
  // "--": a revision that matches no commit must never be read as a file.
  TW_TRY(std::string ignored,
         run_git_putting_autostash_back(repo_path, {"checkout", revision, "--"}, &names_no_conflict, kCheckoutDone));
  (void)ignored;
  return {};
}

}  // namespace tw
