#include "commands/git/repo_info.hpp"

#include <filesystem>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "commands/registry.hpp"
#include "core/text.hpp"
#include "dispatch/command_table.hpp"

namespace tw {

Json to_json(const RepoInfo& info) {
  Json j;
  j["path"] = info.path;
  j["name"] = info.name;
  j["current_branch"] = info.current_branch;
  j["is_dirty"] = info.is_dirty;
  return j;
}

std::string repo_display_name(const std::string& path) {
  std::string last;
  for (const auto& part : std::filesystem::path(path)) {
    std::string s = part.string();
    if (s.empty() || s == "." || s == "/") continue;
    last = s;
  }
  if (last.empty() || last == "..") return "unknown";
  return lossy_utf8(last);
}

Result<RepoInfo> read_repo_info(const std::string& path) {
  if (!is_git_repo(path)) return fail(kNotARepo);
  TW_TRY(std::string branch_out, run_git(path, {"branch", "--show-current"}));
  std::string branch(trim(branch_out));
  if (branch.empty()) branch = "HEAD (detached)";
  // The untracked mode is named: status.showUntrackedFiles=no would hide
  // untracked files and call a changed tree clean.
  TW_TRY(std::string status_out, run_git(path, {"status", "--porcelain", "--untracked-files=normal"}));
  RepoInfo info;
  info.path = path;
  info.name = repo_display_name(path);
  info.current_branch = std::move(branch);
  info.is_dirty = !trim(status_out).empty();
  return info;
}

namespace {
Reply repo_info_reply(const Args& a) {
  TW_TRY(RepoInfo info, read_repo_info(a.text("path")));
  return to_json(info);
}
}  // namespace

void register_repo_info_commands(CommandTable& table) {
  table.add({"get_repo_info", {text("path")}, [](const Args& a, const CallContext&) { return repo_info_reply(a); }});
  table.add({"open_repository", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               if (!is_git_repo(a.text("path"))) return fail(kNotARepo);
               return repo_info_reply(a);
             }});
}

}  // namespace tw
