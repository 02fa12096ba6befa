#include "commands/uasset/asset_trail.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

UassetHistoryEntry entry(std::string hash, std::string status, std::string path, std::string moved_from = "") {
  UassetHistoryEntry e;
  e.hash = std::move(hash);
  e.status = std::move(status);
  e.file_path = std::move(path);
  e.moved_from = std::move(moved_from);
  return e;
}

// Each commit gives the name the file had there; a commit shown without
// one (a merge) holds it under the name followed at that point.
TEST(AssetTrail, PathAtEachCommitOfTheHistory) {
  const std::vector<UassetHistoryEntry> history = {
      entry("c6", "M", "C.uasset"),
      entry("c5", "R", "C.uasset", "B.uasset"),
      entry("c4", "", ""),
      entry("c3", "C", "B.uasset", "Src/A.uasset"),
      entry("c2", "M", "Src/A.uasset"),
      entry("c1", "A", "Src/A.uasset"),
  };
  struct Row {
    const char* commit;
    std::optional<std::string> path;
  };
  const Row rows[] = {
      {"c6", "C.uasset"},       {"c5", "C.uasset"},     {"c4", "B.uasset"}, {"c3", "B.uasset"},
      {"c2", "Src/A.uasset"},   {"c1", "Src/A.uasset"}, {"c0", std::nullopt}, {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commit);
    EXPECT_EQ(path_in_history(history, "C.uasset", row.commit), row.path);
  }
  // A merge first in the history holds the file under the name asked for.
  EXPECT_EQ(path_in_history({entry("m", "", "")}, "X.uasset", "m"), "X.uasset");
  EXPECT_EQ(path_in_history({}, "X.uasset", "m"), std::nullopt);
}

}  // namespace
}  // namespace tw
