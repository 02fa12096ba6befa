#include "commands/git/submodules.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "git/checks.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "core/beneath.hpp"
#include "core/input_file.hpp"
#include "core/process.hpp"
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
  auto tree = work_tree_of(repo_path);
  if (!tree) return false;
  std::string dir = *tree + "/" + info.path;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec) || !is_git_repo(dir)) return false;
  // Untracked files count whatever status.showUntrackedFiles says.
  auto out = run_git(dir, {"status", "--porcelain", "--untracked-files=normal"});
  return out && !trim(*out).empty();
}

constexpr std::size_t kMaxGitmodulesBytes = 1u << 20;

// The root `.gitmodules`, read beneath the repository's folder without
// following a link (git itself ignores a `.gitmodules` that is a link; read
// through one, a crafted or swapped-in link would show another file's text
// as submodule names); nullopt when there is none. git is then given the
// bytes read here on its standard input, never the name to open again.
Result<std::optional<std::string>> read_gitmodules(const std::string& repo_path) {
  auto tree = work_tree_of(repo_path);
  if (!tree) return fail("Failed to read .gitmodules: " + tree.error());
  auto root = Folder::open(*tree);
  if (!root) return fail("Failed to read .gitmodules: " + root.error());
  auto fd = root->open_beneath(".gitmodules", O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error() == os_error_text(ENOENT)) return std::optional<std::string>();
    if (fd.error() == os_error_text(ELOOP)) return fail("Refusing to read .gitmodules: it is a symbolic link");
    return fail("Failed to read .gitmodules: " + fd.error());
  }
  InputFile in = InputFile::adopt(std::move(*fd));
  auto info = in.info();
  if (!info) return fail("Failed to read .gitmodules: " + info.error());
  if (!info->regular) return fail("Refusing to read .gitmodules: it is not a regular file");
  auto read = in.read_prefix(kMaxGitmodulesBytes);
  if (!read) return fail("Failed to read .gitmodules: " + read.error());
  if (read->more) return fail("Failed to read .gitmodules: the file is larger than 1 MiB");
  return std::optional<std::string>(std::move(read->bytes));
}

// The paths `.gitmodules` registers (NUL-separated output keeps names and
// paths with blanks whole).
std::vector<std::string> registered_paths(const std::string& repo_path) {
  std::vector<std::string> paths;
  auto text = read_gitmodules(repo_path);
  if (!text || !*text) return paths;
  auto out = run_git_input(repo_path, {"config", "-z", "--file", "-", "--get-regexp", "^submodule\\..*\\.path$"},
                           std::move(**text));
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
  return fail("Not a registered submodule: '" + bounded_prefix(submodule_path) + "'");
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
  for (std::string_view entry : split(config_list, '\0')) {
    // "<key>\n<value>"; a key given without "=" has no value at all.
    std::size_t nl = entry.find('\n');
    if (nl == std::string_view::npos) continue;
    std::string_view key = entry.substr(0, nl);
    std::string_view value = entry.substr(nl + 1);
    // submodule.<name>.<field>: the name is everything between, dots and all.
    constexpr std::string_view kSection = "submodule.";
    if (!key.starts_with(kSection)) continue;
    std::size_t last_dot = key.rfind('.');
    if (last_dot <= kSection.size()) continue;
    std::string_view entry_name = key.substr(kSection.size(), last_dot - kSection.size());
    std::string_view field = key.substr(last_dot + 1);
    if (field == "path") {
      flush();
      name = std::string(entry_name);
      path = std::string(value);
      url.clear();
    } else if (field == "url") {
      if (entry_name == name) url = std::string(value);
    }
  }
  flush();
  return table;
}

namespace {

// The path of a status line's remainder ("<path>" or "<path> (<describe>)").
// A registered path is taken whole, " (" and all; otherwise the describe
// part is the last parenthesised group (git's describe output holds no
// blank), and an uninitialized submodule has none.
std::string status_path(std::string_view remainder, bool uninitialized,
                        const std::map<std::string, SubmoduleEntry>& table) {
  std::string_view best;
  for (const auto& [path, entry] : table) {
    std::string_view p(path);
    if (p.size() <= best.size() || !remainder.starts_with(p)) continue;
    std::string_view rest = remainder.substr(p.size());
    if (rest.empty() || (rest.starts_with(" (") && rest.ends_with(")"))) best = p;
  }
  if (!best.empty()) return std::string(best);
  if (!uninitialized && remainder.ends_with(")")) {
    std::size_t open = remainder.rfind(" (");
    if (open != std::string_view::npos) return std::string(remainder.substr(0, open));
  }
  return std::string(remainder);
}

}  // namespace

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
  info.path = status_path(remainder, info.status == "uninitialized", table);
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
  TW_TRY(std::optional<std::string> gitmodules, read_gitmodules(repo_path));
  if (!gitmodules) return list;
  TW_TRY(std::string status, run_git(repo_path, {"submodule", "status", "--recursive"}));
  // -z: names and values as they are (a name may hold dots, blanks or a
  // line break; the plain listing cannot be split back).
  auto config = run_git_input(repo_path, {"config", "-z", "--file", "-", "--list"}, std::move(*gitmodules));
  auto table = parse_submodule_table(config ? *config : std::string());
  for (std::string_view line : lines(status)) {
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
