#include "commands/git/local_diff.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

TEST(LocalDiff, StagedAndUnstagedSides) {
  auto repo = TestRepo::init();
  repo.write("f.txt", "one\ntwo\n");
  repo.write("dir/a.txt", "a\n");
  repo.write("dir/b.txt", "b\n");
  repo.write("-dash.txt", "d\n");
  repo.write("crlf.txt", "x\r\ny\r\n");
  repo.commit_all("base");
  repo.write("f.txt", "one\nTWO\n");
  repo.git({"add", "f.txt"});
  repo.write("f.txt", "one\nTWO\nthree\n");
  repo.write("dir/a.txt", "A\n");
  repo.write("dir/b.txt", "B\n");
  repo.write("-dash.txt", "D\n");
  repo.write("crlf.txt", "x\r\nY\r\n");
  repo.write("untracked.txt", "u\n");

  struct Row {
    std::string file;
    bool staged;
    std::vector<std::string> paths;
    std::uint32_t ins, del;
  };
  std::vector<Row> rows = {
      {"f.txt", true, {"f.txt"}, 1, 1},
      {"f.txt", false, {"f.txt"}, 1, 0},
      {"dir", false, {"dir/a.txt", "dir/b.txt"}, 2, 2},
      {"dir", true, {}, 0, 0},
      {"-dash.txt", false, {"-dash.txt"}, 1, 1},
      {"untracked.txt", false, {}, 0, 0},
      {"crlf.txt", false, {"crlf.txt"}, 1, 1},
      {"*.txt", false, {}, 0, 0},  // a name, not a pattern
      {":!f.txt", false, {}, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + (r.staged ? " staged" : " unstaged"));
    auto got = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", r.file}, {"staged", r.staged}});
    ASSERT_TRUE(got.ok()) << got.error();
    std::vector<std::string> paths;
    for (const auto& f : (*got)["files"]) paths.push_back(f["path"]);
    EXPECT_EQ(paths, r.paths);
    EXPECT_EQ((*got)["stats"], (Json{{"files_changed", r.paths.size()}, {"insertions", r.ins}, {"deletions", r.del}}));
  }
  auto crlf = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", "crlf.txt"}, {"staged", false}});
  const Json& lines = (*crlf)["files"][0]["hunks"][0]["lines"];
  EXPECT_EQ(lines[0]["content"], "x");
  EXPECT_EQ(lines[2]["content"], "Y");

  auto patch = invoke("get_file_patch", {{"path", repo.path()}, {"filePath", "f.txt"}, {"staged", false}});
  ASSERT_TRUE(patch.ok());
  EXPECT_EQ(patch->get<std::string>().rfind("diff --git a/f.txt b/f.txt\n", 0), 0u);
  EXPECT_EQ(patch->get<std::string>().back(), '\n');
  EXPECT_EQ(*invoke("get_file_patch", {{"path", repo.path()}, {"filePath", "untracked.txt"}, {"staged", true}}), "");

  auto missing = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", "f.txt"}});
  EXPECT_EQ(missing.error().rfind("invalid args `staged`", 0), 0u) << missing.error();
  auto as_text = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", "f.txt"}, {"staged", "true"}});
  EXPECT_EQ(as_text.error().rfind("invalid args `staged`", 0), 0u);
  EXPECT_EQ(invoke("get_file_patch", {{"path", "/nonexistent"}, {"filePath", "f"}, {"staged", true}}).error(),
            "Not a valid git repository");
}

}  // namespace
}  // namespace tw
