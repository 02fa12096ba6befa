#include "commands/git/submodules.hpp"

#include <filesystem>

#include "commands/git/checks.hpp"
#include "commands/git/pathspec.hpp"
#include "commands/git/runner.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const SubmoduleInfo& info) {
  Json j;
  j["name"] = info.name;
  j["path"] = info.path;
  j["url"] = info.url;
  j["status"] = info.status;
  j["current_commit"] = info.current_commit ? Json(*info.current_commit) : Json(nullptr);
  j["expected_commit"] = info.expected_commit ? Json(*info.expected_commit) : Json(nullptr);
  j["is_dirty"] = info.is_dirty;
  return j;
}

namespace {

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Whether the submodule's own working tree has changes. Only a folder with
// its own `.git` is asked: git run in a folder without one would answer for
// the enclosing repository instead.
bool submodule_is_dirty(const std::string& repo_path, const SubmoduleInfo& info) {
  if (info.status == "uninitialized") return false;
  if (!validate_relative_repo_path(info.path)) return false;
  std::string dir = repo_path + "/" + info.path;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec) || !is_git_repo(dir)) return false;
  auto out = run_git(dir, {"status", "--porcelain"});
  return out && !trim(*out).empty();
}

// The paths `.gitmodules` registers (NUL-separated output keeps names and
// paths with blanks whole).
std::vector<std::string> registered_paths(const std::string& repo_path) {
  std::vector<std::string> paths;
  auto out = run_git(repo_path, {"config", "-z", "--file", ".gitmodules", "--get-regexp", "^submodule\\..*\\.path$"});
  if (!out) return paths;
  for (std::string_view entry : split(*out, '\0')) {
    std::size_t nl = entry.find('\n');
    if (nl != std::string_view::npos) paths.emplace_back(entry.substr(nl + 1));
  }
  return paths;
}

// A path from the interface names one submodule; anything else (an option,
// a pattern, a path outside the tree) never reaches git.
Status check_submodule_path(const std::string& repo_path, const std::string& submodule_path) {
  TW_CHECK(validate_relative_repo_path(submodule_path));
  for (const std::string& p : registered_paths(repo_path))
    if (p == submodule_path) return {};
  return fail("Not a registered submodule: '" + submodule_path + "'");
}

Status run_submodule(const std::string& repo_path, GitArgs args, const std::optional<std::string>& submodule_path) {
  if (submodule_path) {
    TW_CHECK(check_submodule_path(repo_path, *submodule_path));
    args.emplace_back("--");
    args.push_back(*submodule_path);
  }
  auto out = run_git(repo_path, args);
  if (!out) return out.err();
  return {};
}

}  // namespace

std::map<std::string, SubmoduleEntry> parse_submodule_table(std::string_view config_list) {
  std::map<std::string, SubmoduleEntry> table;
  std::string name, path, url;
  auto flush = [&] {
    if (!name.empty() && !path.empty()) table[path] = SubmoduleEntry{name, url};
  };
  for (std::string_view raw : lines(config_list)) {
    std::string_view line = strip_cr(raw);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    std::vector<std::string_view> pieces = split(key, '.');
    if (pieces.size() < 3 || pieces[0] != "submodule") continue;
    if (pieces[2] == "path") {
      flush();
      name = std::string(pieces[1]);
      path = std::string(value);
      url.clear();
    } else if (pieces[2] == "url") {
      if (pieces[1] == name) url = std::string(value);
    }
  }
  flush();
  return table;
}

std::optional<SubmoduleInfo> parse_submodule_status_line(std::string_view line,
                                                         const std::map<std::string, SubmoduleEntry>& table) {
  line = strip_cr(line);
  if (trim(line).empty()) return std::nullopt;
  SubmoduleInfo info;
  switch (line.front()) {
    case '-': info.status = "uninitialized"; break;
    case '+': info.status = "modified"; break;
    case 'U': info.status = "conflict"; break;
    default: info.status = "initialized"; break;
  }
  std::string_view rest = trim(line.substr(1));
  std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string hash(rest.substr(0, blank));
  std::string_view remainder = rest.substr(blank + 1);
  info.path = std::string(remainder.substr(0, remainder.find(" (")));
  if (info.status != "uninitialized") info.current_commit = hash;
  if (info.status == "initialized" || info.status == "uninitialized") info.expected_commit = hash;
  auto it = table.find(info.path);
  if (it != table.end()) {
    info.name = it->second.name;
    info.url = it->second.url;
  } else {
    info.name = info.path;
  }
  return info;
}

Result<std::vector<SubmoduleInfo>> get_submodules(const std::string& repo_path) {
  TW_CHECK(require_git_repo(repo_path));
  std::vector<SubmoduleInfo> list;
  std::error_code ec;
  if (!std::filesystem::exists(repo_path + "/.gitmodules", ec)) return list;
  auto status = run_git(repo_path, {"submodule", "status", "--recursive"});
  auto config = run_git(repo_path, {"config", "--file", ".gitmodules", "--list"});
  auto table = parse_submodule_table(config ? *config : std::string());
  if (!status) return list;
  for (std::string_view line : lines(*status)) {
    auto info = parse_submodule_status_line(line, table);
    if (!info) continue;
    info->is_dirty = submodule_is_dirty(repo_path, *info);
    list.push_back(std::move(*info));
  }
  return list;
}

Status init_submodule(const std::string& repo_path, const std::optional<std::string>& submodule_path) {
  TW_CHECK(require_git_repo(repo_path));
  return run_submodule(repo_path, {kLiteralPathspecs, "submodule", "init"}, submodule_path);
}

Status update_submodule(const std::string& repo_path, const std::optional<std::string>& submodule_path, bool init) {
  TW_CHECK(require_git_repo(repo_path));
  GitArgs args = {kLiteralPathspecs, "submodule", "update"};
  if (init) args.emplace_back("--init");
  args.emplace_back("--recursive");
  return run_submodule(repo_path, std::move(args), submodule_path);
}

}  // namespace tw
