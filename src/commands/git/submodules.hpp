#pragma once
// The repository's git submodules: listing them with their state, and
// `git submodule init` / `update` for one of them or for all.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct SubmoduleInfo {
  std::string name;
  std::string path;
  std::string url;
  std::string status;  // "uninitialized", "initialized", "modified" or "conflict"
  std::optional<std::string> current_commit;
  std::optional<std::string> expected_commit;
  bool is_dirty = false;
};
Json to_json(const SubmoduleInfo& info);

struct SubmoduleEntry {
  std::string name;
  std::string url;
};
// Path -> name and URL, from `config -z --file .gitmodules --list` output
// ("<key>\n<value>" entries ended by NUL). The name is everything between
// "submodule." and the key's last '.', so a name may hold dots. A URL counts
// only between its submodule's "path" entry and the next one; a later path
// replaces an earlier. Never fails.
std::map<std::string, SubmoduleEntry> parse_submodule_table(std::string_view config_list);

// One line of `submodule status --recursive`, without is_dirty; nullopt for
// a blank line or one without a hash and a path. A path of the table is
// taken whole (it may hold " ("); else a final " (<describe>)" is cut off.
// Name and URL come from the table, else the path and "".
std::optional<SubmoduleInfo> parse_submodule_status_line(std::string_view line,
                                                         const std::map<std::string, SubmoduleEntry>& table);

// Empty when `.gitmodules` is absent. Fails on the repository check, on a
// `.gitmodules` that is a symbolic link ("Refusing to read .gitmodules: it
// is a symbolic link") or not a regular file, and with run_git's message
// when `submodule status` fails.
Result<std::vector<SubmoduleInfo>> get_submodules(const std::string& repo_path);

// Without a path: every submodule. A given path must be a submodule path
// registered in `.gitmodules`; it reaches git literally, after "--".
Status init_submodule(const std::string& repo_path, const std::optional<std::string>& submodule_path);
Status update_submodule(const std::string& repo_path, const std::optional<std::string>& submodule_path, bool init);

}  // namespace tw
