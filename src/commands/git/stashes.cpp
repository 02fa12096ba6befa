#include "commands/git/stashes.hpp"

#include <sys/stat.h>

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/conflict.hpp"
#include "commands/git/diff_json.hpp"
#include "git/diff_parser.hpp"
#include "git/patch_options.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr const char* kNothingToSave = "No local changes to save";

std::string stash_ref(std::uint32_t index) { return "stash@{" + std::to_string(index) + "}"; }

std::uint32_t selector_index(std::string_view selector) {
  std::size_t open = selector.find('{');
  if (open == std::string_view::npos) return 0;
  std::size_t close = selector.find('}', open + 1);
  if (close == std::string_view::npos) return 0;
  return parse_u32(selector.substr(open + 1, close - open - 1)).value_or(0);
}

void erase_all(std::string& text, std::string_view what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}


Status run_status(const std::string& repo_path, const GitArgs& args, bool marked) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  auto r = marked ? run_git_marking_conflicts(repo_path, args) : run_git(repo_path, args);
  if (!r) return r.err();
  return {};
}

// git's own words for a locked index, when its lock file is there.
std::optional<std::string> stale_index_lock(const std::string& repo_path) {
  auto path = run_git(repo_path, {"rev-parse", "--path-format=absolute", "--git-path", "index.lock"});
  if (!path) return std::nullopt;
  const std::string lock(trim(*path));
  struct stat st {};
  if (::lstat(lock.c_str(), &st) != 0) return std::nullopt;
  return "fatal: Unable to create '" + lock +
         "': File exists.\n\nAnother git process seems to be running in this repository, e.g.\nan editor opened by "
         "'git commit'. Please make sure all processes\nare terminated then try again. If it still fails, a git "
         "process\nmay have crashed in this repository earlier:\nremove the file manually to continue.";
}

}  // namespace

std::string stash_top(const std::string& repo_path) {
  auto r = run_git(repo_path, {"rev-parse", "-q", "--verify", "refs/stash"});
  return r ? std::string(trim(*r)) : std::string();
}

Json to_json(const StashEntry& entry) {
  Json j;
  j["index"] = entry.index;
  j["message"] = entry.message;
  j["branch"] = entry.branch;
  j["date"] = entry.date;
  return j;
}

std::vector<StashEntry> parse_stash_list(std::string_view text) {
  std::vector<StashEntry> entries;
  for (std::string_view line : lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The selector and the date never hold a '|'; the subject (message and
    // branch) may, so it is everything between the first and the last.
    std::size_t first = line.find('|');
    if (first == std::string_view::npos) continue;
    std::size_t second = line.rfind('|');
    if (second == first) continue;
    std::string_view subject = line.substr(first + 1, second - first - 1);

    StashEntry e;
    e.index = selector_index(line.substr(0, first));
    e.date = std::string(line.substr(second + 1));
    if (subject.starts_with("On ") || subject.starts_with("WIP on ")) {
      std::size_t colon = subject.find(": ");
      e.branch = std::string(subject.substr(0, colon));
      erase_all(e.branch, "On ");
      erase_all(e.branch, "WIP on ");
      if (colon != std::string_view::npos) e.message = std::string(subject.substr(colon + 2));
    } else {
      e.message = std::string(subject);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

Status stash_changes(const std::string& repo_path, const std::optional<std::string>& message,
                     bool include_untracked) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // git takes a stash's message only as an argument, and the system refuses
  // an argument of 128 KiB or more: said plainly, before git is started.
  if (message && message->size() > kMaxStashMessageBytes)
    return fail("The stash message is too long: git takes it as one argument, and the system limits an argument "
                "to 128 KiB. Shorten the message, or stash without one and commit the long text instead.");
  GitArgs args{"stash", "push"};
  if (include_untracked) args.emplace_back("--include-untracked");
  if (message) {
    args.emplace_back("-m");
    args.push_back(*message);
  }
  // git succeeds when there is nothing to stash; only the stash reference
  // moving tells a stash was made (git's text echoes the message, which may
  // itself read "No local changes to save").
  std::string before = stash_top(repo_path);
  auto run = run_git_process(repo_path, args, {});
  if (!run) return fail("Failed to execute git: " + run.error());
  if (!run->success()) {
    // git 2.39's stash says nothing when the index is locked.
    if (trim(run->err).empty() && trim(run->out).empty())
      if (auto lock = stale_index_lock(repo_path)) return fail(*lock);
    return fail(git_failure_message(*run, args));
  }
  if (stash_top(repo_path) == before) return fail(kNothingToSave);
  return {};
}

Result<std::vector<StashEntry>> list_stashes(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string out, run_git(repo_path, {"stash", "list", kUtf8Messages, "--format=%gd|%gs|%ci"}));
  return parse_stash_list(out);
}

namespace {

// The patch must be git's plain text whatever the user's configuration
// (colours, external diff tools, prefixes, submodule form) for the parser to
// read it.
GitArgs stash_show_args(std::uint32_t index, bool untracked) {
  GitArgs args{"stash", "show", "-p"};
  if (untracked) args.emplace_back("-u");
  add_patch_options(args);
  args.push_back(stash_ref(index));
  return args;
}

}  // namespace

Result<DiffResult> get_stash_diff(const std::string& repo_path, std::uint32_t index) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // Stashes made without untracked files, or by older git, refuse -u.
  auto out = run_git(repo_path, stash_show_args(index, true));
  if (!out) out = run_git(repo_path, stash_show_args(index, false));
  if (!out) return out.err();
  return make_diff_result(parse_unified_diff(*out));
}

Result<ByteBuffer> stash_diff_json(const std::string& repo_path, std::uint32_t index) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  auto out = read_diff_json(repo_path, stash_show_args(index, true));
  if (!out) out = read_diff_json(repo_path, stash_show_args(index, false));
  return out;
}

Status apply_stash(const std::string& repo_path, std::uint32_t index) {
  return run_status(repo_path, {"stash", "apply", stash_ref(index)}, true);
}

Status pop_stash(const std::string& repo_path, std::uint32_t index) {
  return run_status(repo_path, {"stash", "pop", stash_ref(index)}, true);
}

Status drop_stash(const std::string& repo_path, std::uint32_t index) {
  return run_status(repo_path, {"stash", "drop", stash_ref(index)}, false);
}

}  // namespace tw
