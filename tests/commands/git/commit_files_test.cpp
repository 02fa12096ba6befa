/*
 * Checks how the files changed by a commit are listed, first as pure parsing and then through the
 * get_commit_files command. The first test feeds hand-made status and numstat answers to
 * join_commit_file_answers, which pairs them by path. The second builds a repository with a
 * rename, a binary file and a merge, and compares whole JSON replies.
 */
#include "commands/git/commit_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

TEST(CommitFiles, JoinsStatusAndCounts) {
  using namespace std::string_literals;
  // -z answers: names are raw, renames give old and new as fields of their own.
  std::string status = "M\0a.txt\0R100\0old => x.txt\0new\tname \0A\0bin.dat\0D\0gone.txt\0C75\0a.txt\0copy.txt\0"s;
  // Each record is a literal of its own because \0 directly followed by the next record's digit
  // would be read as one longer octal escape. The s suffix keeps the embedded NULs in the string.
  std::string numstat =
      "1\t2\ta.txt\0"
      "0\t0\t\0old => x.txt\0new\tname \0"
      "-\t-\tbin.dat\0"
      "+3\tx\tgone.txt\0"
      "4\t4\tunknown {a => b}.txt\0"
      "bad\0"
      "5\t0\t\0a.txt\0copy.txt\0"s;
  auto got = join_commit_file_answers(status, numstat);
  struct Want {
    std::string path, status;
    std::uint32_t add, del;
    bool bin;
  };
  // Rows follow the order of numstat, not of status. R100 and C75 lose their score, +3 reads as 3
  // and x as 0, dashes mark a binary file, a path without a status falls back to M, and "bad"
  // yields no row.
  std::vector<Want> want = {{"a.txt", "M", 1, 2, false},          {"new\tname ", "R", 0, 0, false},
                            {"bin.dat", "A", 0, 0, true},         {"gone.txt", "D", 3, 0, false},
                            {"unknown {a => b}.txt", "M", 4, 4, false}, {"copy.txt", "C", 5, 0, false}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].status, want[i].status);
    EXPECT_EQ(got[i].additions, want[i].add);
    EXPECT_EQ(got[i].deletions, want[i].del);
    EXPECT_EQ(got[i].is_binary, want[i].bin);
  }
  // A rename cut short keeps what came before it.
  EXPECT_EQ(join_commit_file_answers("", "1\t1\ta\0" "0\t0\t\0old\0"s).size(), 1u);
}

TEST(CommitFiles, ListsRootOrdinaryAndMergeCommits) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("bin.dat", std::string("\0\1\2", 3));
  std::string root = repo.commit_all("root");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("side.txt", "s\n", "side");
  repo.git({"checkout", "-q", "main"});
  repo.git({"mv", "a.txt", "moved.txt"});
  // One line of eight changes, so the file stays similar enough for git to report a rename with +1
  // -1.
  repo.write("moved.txt", "1\n2\n3\n4\n5\n6\n7\neight\n");
  repo.write("bin.dat", std::string("\0\1\3", 3));
  std::string second = repo.commit_all("rename");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
  std::string merge = repo.head();
  // This moves HEAD to a commit without changes, which is why the HEAD row expects an empty array.
  std::string empty = repo.git({"commit", "-q", "--allow-empty", "-m", "nothing"});

  struct Row {
    std::string commit;
    Json want;
  };
  std::vector<Row> rows = {
      {root,
       Json::parse(R"([{"path":"a.txt","status":"A","additions":8,"deletions":0,"is_binary":false},
           {"path":"bin.dat","status":"A","additions":0,"deletions":0,"is_binary":true}])")},
      {second,
       Json::parse(R"([{"path":"bin.dat","status":"M","additions":0,"deletions":0,"is_binary":true},
           {"path":"moved.txt","status":"R","additions":1,"deletions":1,"is_binary":false}])")},
      {merge, Json::parse(R"([{"path":"side.txt","status":"A","additions":1,"deletions":0,"is_binary":false}])")},
      {"HEAD", Json::array()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.commit);
    auto got = invoke("get_commit_files", {{"path", repo.path()}, {"commit", r.commit}});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, r.want);
  }
  EXPECT_EQ(invoke("get_commit_files", {{"path", repo.path()}, {"commit", "-x"}}).error(), "Invalid revision '-x'");
  auto unknown = invoke("get_commit_files", {{"path", repo.path()}, {"commit", "nosuchrev"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("nosuchrev"), std::string::npos) << unknown.error();
  // Both arguments are bad here; the repository error wins, so the path is checked before the
  // revision.
  EXPECT_EQ(invoke("get_commit_files", {{"path", "/nonexistent"}, {"commit", "-x"}}).error(),
            "Not a valid git repository");
}

}  // namespace
}  // namespace tw
