#pragma once
// Where an asset was at each commit of its history: the history follows
// one path from HEAD back across moves and copies, commit by commit, as
// `git log --follow` does, and offers those commits for comparison. At a
// commit from before a move the asset is under the name it had there,
// however many moves and edits lie between that commit and the other side
// of a comparison.
//
// Blocking: git runs as a child process on the calling thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/uasset/asset_history.hpp"

namespace tw {

// The path the file followed from `path` had at `commit` (a full hash), by
// the history read for `path` (newest first): the name each commit gives
// it, and for a commit shown without one (a merge) the name followed
// there. None when the history does not list the commit.
std::optional<std::string> path_in_history(const std::vector<UassetHistoryEntry>& history, std::string_view path,
                                           std::string_view commit);

// The history of one path from HEAD, read once, on the first question, as
// far as the asset history lists it.
class AssetTrail {
 public:
  AssetTrail(std::string repo_path, std::string path);

  // The asset's path at `revision` (any revision text that names a
  // commit); none when the history does not reach it, or cannot be read
  // (a repository without commits, an unknown revision: the side is then
  // read as it would be without the history).
  std::optional<std::string> path_at(const std::string& revision);

 private:
  std::string repo_path_;
  std::string path_;
  std::optional<std::vector<UassetHistoryEntry>> history_;
};

}  // namespace tw
