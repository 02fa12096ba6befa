/*
 * Builds the argument lists for git's fetch, pull and push and turns a failed run into an error
 * with URL passwords hidden. The three operations first check the repository, then the remote and
 * branch they were given, and only then start git. Push may go a second round: when the first
 * error asks for an upstream, it looks up the current branch, settles on a remote and pushes
 * again.
 */
#include "commands/git/sync.hpp"

#include "commands/git/leftover_files.hpp"
#include "git/checks.hpp"
#include "git/conflict.hpp"
#include "git/runner.hpp"
#include "git/url_passwords.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

Err hidden(std::string message) { return fail(hide_url_passwords(message)); }

Status run_transfer(const std::string& repo_path, const GitArgs& args) {
  auto r = run_git(repo_path, args);
  if (!r) return hidden(std::move(r).error());
  return {};
}

// The second push depends on this match of git's English wording; either phrase is enough.
bool wants_upstream(const std::string& message) {
  return message.find("no upstream branch") != std::string::npos ||
         message.find("--set-upstream") != std::string::npos;
}

// A missing key makes `config --get` fail, so an unset key, a failed run and a blank value all
// give nullopt and let the caller try its next source.
std::optional<std::string> config_value(const std::string& repo_path, const std::string& key) {
  auto value = run_git(repo_path, {"config", "--get", key});
  if (!value) return std::nullopt;
  std::string v(trim(*value));
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string push_remote_of(const std::string& repo_path, const std::string& branch) {
  // The first key with a value wins. With remote.pushDefault = fork and branch.main.remote =
  // upstream, main goes to fork unless branch.main.pushRemote is set.
  for (const std::string& key : {"branch." + branch + ".pushRemote", std::string("remote.pushDefault"),
                                 "branch." + branch + ".remote"})
    if (auto remote = config_value(repo_path, key)) return *remote;
  if (auto listed = run_git(repo_path, {"remote"})) {
    std::vector<std::string_view> names;
    for (std::string_view line : lines(*listed))
      if (!trim(line).empty()) names.push_back(trim(line));
    if (names.size() == 1) return std::string(names.front());
  }
  return "origin";
}

Status git_fetch(const std::string& repo_path, const std::optional<std::string>& remote) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  const std::string name = remote.value_or("origin");
  TW_CHECK(validate_revision(name));
  return run_transfer(repo_path, {"fetch", name});
}

Status git_pull(const std::string& repo_path, const std::optional<std::string>& remote,
                const std::optional<std::string>& branch) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  GitArgs args{"pull"};
  if (remote) {
    TW_CHECK(validate_revision(*remote));
    args.push_back(*remote);
    // git reads the first name after `pull` as the remote, so a branch may only follow one.
    if (branch) {
      TW_CHECK(validate_branch_ref(*branch));
      args.push_back(*branch);
    }
  }
  // A pull that stops on conflicts tells them on standard output only.
  auto r = run_past_own_leftovers(repo_path, "merge", "FETCH_HEAD", [&] {
    // This callback can run twice, so it must leave args unchanged.
    return run_git_putting_autostash_back(repo_path, args, &names_conflict, "The pull itself was done");
  });
  if (!r) return hidden(std::move(r).error());
  return {};
}

Status git_push(const std::string& repo_path, const std::optional<std::string>& remote,
                const std::optional<std::string>& branch) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  GitArgs args{"push"};
  if (remote) {
    TW_CHECK(validate_revision(*remote));
    if (branch) {
      TW_CHECK(validate_branch_ref(*branch));
      // Replaces the whole list; -u records the upstream during this first push.
      args = {"push", "-u", *remote, *branch};
    } else {
      args.push_back(*remote);
    }
  }
  auto first = run_git(repo_path, args);
  if (first) return {};
  std::string first_error = std::move(first).error();
  if (!wants_upstream(first_error)) return hidden(std::move(first_error));

  auto shown = run_git(repo_path, {"branch", "--show-current"});
  if (!shown) return hidden(std::move(shown).error());
  std::string current(trim(*shown));
  // On a detached HEAD `--show-current` succeeds but prints nothing, so there is no branch to set
  // an upstream for.
  if (current.empty()) return hidden(std::move(first_error));
  // The name comes from the repository, where update-ref can make any
  // name: "--mirror" would be read as an option, "+x" as a forced update,
  // "a:b" or "*" as a refspec. Spelled out as the reference it is, it can
  // only ever name this one branch.
  const std::string target = remote ? *remote : push_remote_of(repo_path, current);
  // Needed even though a given remote was checked above, since target may instead come from the
  // repository's configuration.
  TW_CHECK(validate_revision(target));
  return run_transfer(repo_path, {"push", "--set-upstream", target, "refs/heads/" + current});
}

}  // namespace tw
