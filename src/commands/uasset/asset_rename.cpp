#include "commands/uasset/asset_rename.hpp"

#include <vector>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

std::optional<std::string> move_source_in(std::string_view name_status, std::string_view path, bool copies) {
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
    if ((status.front() == 'R' || copies) && to == path) return std::string(from);
  }
  return std::nullopt;
}

std::optional<std::string> path_moved_from(const std::string& repo_path, const std::string& path,
                                           const std::optional<std::string>& lacking,
                                           const std::optional<std::string>& having, bool copies) {
  if (!lacking && !having) return std::nullopt;
  if ((lacking && !validate_revision(*lacking)) || (having && !validate_revision(*having))) return std::nullopt;
  // Every file is looked at for the sources: a pathspec of the one name
  // would hide the other. The detection is the history's (`log --follow`
  // looks at every file of the parent as a copy's source, at git's
  // default similarity and candidate limit), given in full so that
  // diff.renames, diff.renameLimit and diff.relative change nothing.
  GitArgs args = {"diff", "-z", "--no-color", "--no-ext-diff", "--no-relative", "--name-status", "-M50%", "-l1000"};
  if (copies) {
    args.insert(args.end(), {"-C50%", "--find-copies-harder", "--diff-filter=RC"});
  } else {
    args.emplace_back("--diff-filter=R");
  }
  // The lacking tree is always git's first: the working tree can only be
  // the second, so it is made the first by reversing the comparison.
  if (!lacking) args.emplace_back("-R");
  args.emplace_back("--end-of-options");
  if (lacking) args.push_back(*lacking);
  if (having) args.push_back(*having);
  args.emplace_back("--");
  auto run = run_git_raw(repo_path, args);
  if (!run || !run->success()) return std::nullopt;
  return move_source_in(run->out, path, copies);
}

}  // namespace tw
