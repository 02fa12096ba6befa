#include "commands/git/sync.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/repo_path_guards.hpp"
#include "git/checks.hpp"
#include "git/pathspec.hpp"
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

bool wants_upstream(const std::string& message) {
  return message.find("no upstream branch") != std::string::npos ||
         message.find("--set-upstream") != std::string::npos;
}

// The files git names under "... would be overwritten by merge:" (one per
// line, a tab before each). Empty when a name is quoted (unusual bytes) or
// no such list is there.
std::vector<std::string> overwritten_files(const std::string& message) {
  std::vector<std::string> files;
  bool in_list = false;
  for (std::string_view line : lines(message)) {
    if (line.ends_with("would be overwritten by merge:")) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    if (!line.starts_with('\t')) {
      in_list = false;
      continue;
    }
    line.remove_prefix(1);
    if (line.empty() || line.front() == '"') return {};
    files.emplace_back(line);
  }
  return files;
}

// Whether the working-tree file `path` holds exactly the blob that the
// commit being merged has there (a regular file both sides, git's clean
// filters applied, so a Git LFS file compares as its pointer).
bool holds_incoming_bytes(const std::string& repo_path, const std::string& path) {
  if (!validate_entry_path(path) || !refuse_linked_components(repo_path, path)) return false;
  struct stat st {};
  if (::lstat((repo_path + "/" + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto entry = run_git(repo_path, {kLiteralPathspecs, "ls-tree", "-z", "FETCH_HEAD", "--", path});
  if (!entry) return false;
  // "<mode> blob <oid>\t<path>\0"
  const std::size_t tab = entry->find('\t');
  if (tab == std::string::npos || entry->substr(tab + 1) != path + '\0') return false;
  const std::string head = entry->substr(0, tab);
  if (!head.starts_with("100644 blob ") && !head.starts_with("100755 blob ")) return false;
  auto worked = run_git(repo_path, {"hash-object", "--path=" + path, "--", path});
  return worked && trim(*worked) == head.substr(12);
}

// A checkout that ended part way (the application was stopped mid-pull, a
// Git LFS download failed) leaves the files it had written while HEAD and
// the index stay as they were, and git then refuses to overwrite them. When
// every file git names holds exactly the bytes the pull brings there, taking
// them away loses nothing (the merge writes the same bytes back; git takes a
// missing tracked file for an unchanged one), so they go and the pull runs
// once more. Anything else is the user's and the failure stands.
bool clear_files_of_a_stopped_checkout(const std::string& repo_path, const std::string& message) {
  const auto files = overwritten_files(message);
  if (files.empty()) return false;
  for (const auto& f : files)
    if (!holds_incoming_bytes(repo_path, f)) return false;
  for (const auto& f : files)
    if (::unlink((repo_path + "/" + f).c_str()) != 0) return false;
  return true;
}

}  // namespace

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
    if (branch) {
      TW_CHECK(validate_branch_ref(*branch));
      args.push_back(*branch);
    }
  }
  // A pull that stops on conflicts tells them on standard output only.
  auto r = run_git_marking_conflicts(repo_path, args);
  if (!r && clear_files_of_a_stopped_checkout(repo_path, r.error())) r = run_git_marking_conflicts(repo_path, args);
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
  if (current.empty()) return hidden(std::move(first_error));
  // The name comes from the repository, where update-ref can make any
  // name: "--mirror" would be read as an option, "+x" as a forced update,
  // "a:b" or "*" as a refspec. Spelled out as the reference it is, it can
  // only ever name this one branch.
  const std::string target = remote.value_or("origin");
  TW_CHECK(validate_revision(target));
  return run_transfer(repo_path, {"push", "--set-upstream", target, "refs/heads/" + current});
}

}  // namespace tw
