#include "commands/uasset/asset_rename.hpp"

#include <vector>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

std::optional<std::string> rename_source_in(std::string_view name_status, std::string_view path) {
  // Each entry: the status letter (a score after R and C), then the path,
  // or the old and the new path of a rename or copy.
  const std::vector<std::string_view> fields = split(name_status, '\0');
  for (std::size_t i = 0; i < fields.size();) {
    const std::string_view status = fields[i++];
    if (status.empty()) continue;
    const bool moved = status.front() == 'R' || status.front() == 'C';
    if (!moved) {
      ++i;
      continue;
    }
    if (i + 1 >= fields.size()) break;
    const std::string_view from = fields[i], to = fields[i + 1];
    i += 2;
    if (status.front() == 'R' && to == path) return std::string(from);
  }
  return std::nullopt;
}

std::optional<std::string> path_before_rename(const std::string& repo_path, const std::string& path,
                                              const std::string& old_rev, const std::optional<std::string>& new_rev) {
  if (!validate_revision(old_rev) || (new_rev && !validate_revision(*new_rev))) return std::nullopt;
  // Only renames are listed, but every file is looked at for their sources:
  // a pathspec of the new name would hide the old one.
  GitArgs args = {"diff", "-z", "--no-color", "--name-status", "--find-renames", "--diff-filter=R", old_rev};
  if (new_rev) args.push_back(*new_rev);
  args.emplace_back("--");
  auto run = run_git_raw(repo_path, args);
  if (!run || !run->success()) return std::nullopt;
  return rename_source_in(run->out, path);
}

}  // namespace tw
