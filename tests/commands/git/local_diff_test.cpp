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

// During a merge that conflicts, the file reads against the current
// branch's version: the conflict markers and their side's line are added
// lines. Where git has no patch for it (its staged side, or a side that
// deleted it) it is named as unmerged; a file merged cleanly beside it
// reads as before.
TEST(LocalDiff, AConflictedFileShowsAgainstTheCurrentBranch) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "base\n");
  repo.write("gone.txt", "g\n");
  repo.write("bin.dat", std::string("base\0", 5));
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("a.txt", "side\n");
  repo.write("bin.dat", std::string("side\0", 5));
  repo.write("gone.txt", "g on side\n");
  repo.write("clean.txt", "clean\n");
  repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "main\n");
  repo.write("bin.dat", std::string("main\0", 5));
  repo.remove("gone.txt");
  repo.commit_all("main");
  ASSERT_NE(repo.git_outcome({"merge", "side"}).exit_code, 0);
  repo.write("clean.txt", "clean\nedited\n");

  auto diff = [&](const std::string& file, bool staged) {
    auto got = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", file}, {"staged", staged}});
    EXPECT_TRUE(got.ok()) << got.error();
    return got.ok() ? *got : Json();
  };
  const Json conflicted = diff("a.txt", false);
  ASSERT_EQ(conflicted["files"].size(), 1u) << conflicted.dump();
  const Json& file = conflicted["files"][0];
  EXPECT_EQ(file["path"], "a.txt");
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& l : file["hunks"][0]["lines"]) lines.emplace_back(l["line_type"], l["content"]);
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"add", "<<<<<<< HEAD"},
                                                                      {"context", "main"},
                                                                      {"add", "======="},
                                                                      {"add", "side"},
                                                                      {"add", ">>>>>>> side"}}));
  EXPECT_EQ(conflicted["stats"], (Json{{"files_changed", 1}, {"insertions", 4}, {"deletions", 0}}));
  // Nothing staged for it, and deleted on this branch while changed on the
  // other: git has no patch to show; the file is named, marked unmerged.
  auto unmerged = [](const std::string& path, bool binary = false) {
    return Json::parse(R"([{"path":")" + path + R"(","status":"unmerged","additions":0,"deletions":0,"hunks":[],)" +
                       R"("old_path":null,"is_binary":)" + (binary ? "true" : "false") + "}]");
  };
  EXPECT_EQ(diff("a.txt", true)["files"], unmerged("a.txt"));
  EXPECT_EQ(diff("gone.txt", false)["files"], unmerged("gone.txt"));
  // A binary file in conflict keeps our version in the work tree, so the
  // patch against it is git's note alone; it is binary all the same.
  EXPECT_EQ(diff("bin.dat", false)["files"], unmerged("bin.dat", true));
  auto parsed = local_file_diff(repo.path(), "bin.dat", false);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->files.size(), 1u);
  EXPECT_TRUE(parsed->files[0].is_binary);
  EXPECT_EQ(diff("clean.txt", false)["stats"]["insertions"], 1);
  EXPECT_EQ(diff("clean.txt", true)["stats"]["insertions"], 1);
  // The patch text is the same diff.
  auto patch = invoke("get_file_patch", {{"path", repo.path()}, {"filePath", "a.txt"}, {"staged", false}});
  ASSERT_TRUE(patch.ok()) << patch.error();
  EXPECT_NE(patch->get<std::string>().find("\n+<<<<<<< HEAD\n main\n+=======\n"), std::string::npos) << *patch;
}

}  // namespace
}  // namespace tw
