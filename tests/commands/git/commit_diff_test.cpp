/*
 * Runs get_diff and get_file_diff through invoke against a small real git repository and checks
 * their JSON replies. A fixture builds the history first, its commit hashes go into tables of
 * arguments, and each reply is squeezed into short strings that the expected rows can state
 * plainly. The last test repeats some of the calls under git settings that alter diff output. Each
 * test builds a repository of its own, so what one stages or configures does not reach the next.
 */
#include "commands/git/commit_diff.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// The paths and counts of a DiffResult or FileDiff reply, for compact rows.
std::string summary(const Json& file) {
  // The row reads path, status, added lines, deleted lines: a.txt with status modified, 1 addition
  // and 2 deletions gives "a.txt modified +1 -2".
  return file["path"].get<std::string>() + " " + file["status"].get<std::string>() + " +" +
         std::to_string(file["additions"].get<int>()) + " -" + std::to_string(file["deletions"].get<int>());
}
std::vector<std::string> summaries(const Json& result) {
  std::vector<std::string> out;
  for (const auto& f : result["files"]) out.push_back(summary(f));
  return out;
}

// History for the tests of both commands: root adds three files, side adds s.txt on its own
// branch, second changes the three files on main, and merge joins the two. As side and second
// touch different files there is no conflict, and against its first parent, second, the merge only
// adds s.txt.
struct Repo {
  TestRepo repo = TestRepo::init();
  std::string root, side, second, merge;
  Repo() {
    repo.write("a.txt", "a\n");
    repo.write("d/x.txt", "x\n");
    repo.write("d/y.txt", "y\n");
    root = repo.commit_all("root");
    repo.git({"checkout", "-q", "-b", "side"});
    side = repo.commit_file("s.txt", "s\n", "side");
    repo.git({"checkout", "-q", "main"});
    repo.write("a.txt", "a\nb\n");
    repo.write("d/x.txt", "X\n");
    repo.write("d/y.txt", "Y\n");
    second = repo.commit_all("second");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    merge = repo.head();
  }
};

TEST(CommitDiff, WholeCommitDiffs) {
  Repo r;
  struct Row {
    std::string name;
    Json args;
    std::vector<std::string> want;
  };
  std::vector<Row> rows = {
      {"root commit", {{"commit", r.root}}, {"a.txt added +1 -0", "d/x.txt added +1 -0", "d/y.txt added +1 -0"}},
      {"ordinary commit", {{"commit", r.second}}, {"a.txt modified +1 -0", "d/x.txt modified +1 -1", "d/y.txt modified +1 -1"}},
      {"merge against its first parent", {{"commit", r.merge}, {"isMerge", true}}, {"s.txt added +1 -0"}},
      {"merge without isMerge: combined diff, nothing parsed", {{"commit", r.merge}}, {}},
      {"nothing staged", Json::object(), {}},
      {"isMerge null", {{"commit", r.second}, {"isMerge", nullptr}}, {"a.txt modified +1 -0", "d/x.txt modified +1 -1", "d/y.txt modified +1 -1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json args = row.args;
    args["path"] = r.repo.path();
    auto got = invoke("get_diff", args);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(summaries(*got), row.want);
    int ins = 0, del = 0;
    // The totals are summed from the reply's own files, so stats must agree with the list beside
    // it. For second that is 3 files, 1+1+1 = 3 insertions and 0+1+1 = 2 deletions.
    for (const auto& f : (*got)["files"]) ins += f["additions"].get<int>(), del += f["deletions"].get<int>();
    EXPECT_EQ((*got)["stats"], (Json{{"files_changed", row.want.size()}, {"insertions", ins}, {"deletions", del}}));
  }
  // This has to follow the table, whose "nothing staged" row needs a clean index. HEAD is the
  // merge, where a.txt holds the two lines a and b; replacing both by one line gives +1 -2.
  r.repo.write("a.txt", "staged\n");
  r.repo.git({"add", "a.txt"});
  auto staged = invoke("get_diff", {{"path", r.repo.path()}});
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(summaries(*staged), std::vector<std::string>{"a.txt modified +1 -2"});

  // A root commit has no first parent to compare with, so get_diff fails when told it is a merge;
  // get_file_diff accepts the same pair of arguments.
  auto root_merge = invoke("get_diff", {{"path", r.repo.path()}, {"commit", r.root}, {"isMerge", true}});
  ASSERT_FALSE(root_merge.ok());
  EXPECT_FALSE(root_merge.error().empty());
  EXPECT_EQ(invoke("get_diff", {{"path", r.repo.path()}, {"commit", "a\nb"}}).error(), "Invalid revision 'a\\nb'");
}

TEST(CommitDiff, OneFileOfACommit) {
  Repo r;
  struct Row {
    std::string name;
    std::string commit;
    std::string file;
    Json is_merge;
    std::string want;
  };
  std::vector<Row> rows = {
      {"root commit", r.root, "a.txt", nullptr, "a.txt added +1 -0"},
      {"root commit with isMerge", r.root, "a.txt", true, "a.txt added +1 -0"},
      {"one parent", r.second, "d/x.txt", false, "d/x.txt modified +1 -1"},
      {"one parent with isMerge", r.second, "a.txt", true, "a.txt modified +1 -0"},
      {"merge without isMerge uses the first parent", r.merge, "s.txt", nullptr, "s.txt added +1 -0"},
      {"file the commit did not change", r.second, "s.txt", false, "s.txt modified +0 -0"},
      {"directory: first file only", r.second, "d", false, "d/x.txt modified +1 -1"},
      {"path beginning with a dash", r.second, "-x", false, "-x modified +0 -0"},
      {"a name, not a pattern", r.second, "d/*", false, "d/* modified +0 -0"},
      {"a name, not an exclusion", r.root, ":!a.txt", false, ":!a.txt modified +0 -0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json args = {{"path", r.repo.path()}, {"commit", row.commit}, {"filePath", row.file}};
    if (!row.is_merge.is_null()) args["isMerge"] = row.is_merge;
    auto got = invoke("get_file_diff", args);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(summary(*got), row.want);
  }
  auto empty = invoke("get_file_diff", {{"path", r.repo.path()}, {"commit", r.second}, {"filePath", "s.txt"}});
  // A path the commit did not touch is answered with status modified, zero counts and no hunks
  // instead of an error, even though s.txt is absent from second's tree.
  EXPECT_EQ(*empty, Json::parse(R"({"path":"s.txt","status":"modified","additions":0,"deletions":0,"hunks":[],"old_path":null,"is_binary":false})"));
  auto unknown = invoke("get_file_diff", {{"path", r.repo.path()}, {"commit", "nosuch"}, {"filePath", "a.txt"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("nosuch"), std::string::npos);
  auto missing = invoke("get_file_diff", {{"path", r.repo.path()}});
  EXPECT_EQ(missing.error().rfind("invalid args `commit`", 0), 0u) << missing.error();
}

// A user's diff configuration must not change what is parsed, and a file
// named like a revision must not make the revision ambiguous.
TEST(CommitDiff, UserConfigurationAndAmbiguousNames) {
  Repo r;
  r.repo.write("HEAD", "file named HEAD\n");
  std::string with_head = r.repo.commit_all("add HEAD file");
  // The first two settings change the a/ and b/ prefixes of diff headers, the colour ones add
  // escape codes even when output goes to a pipe, and diff.external hands the work to the program
  // true, which prints nothing.
  for (auto kv : std::vector<std::pair<std::string, std::string>>{{"diff.noprefix", "true"},
                                                                  {"diff.mnemonicPrefix", "true"},
                                                                  {"color.ui", "always"},
                                                                  {"color.diff", "always"},
                                                                  {"diff.external", "true"}})
    r.repo.git({"config", kv.first, kv.second});
  auto whole = invoke("get_diff", {{"path", r.repo.path()}, {"commit", "HEAD"}});
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(summaries(*whole), std::vector<std::string>{"HEAD added +1 -0"});
  EXPECT_EQ((*whole)["files"][0]["hunks"][0]["lines"][0]["content"], "file named HEAD");
  auto one = invoke("get_file_diff", {{"path", r.repo.path()}, {"commit", "HEAD"}, {"filePath", "HEAD"}});
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(summary(*one), "HEAD added +1 -0");
  auto merge = invoke("get_diff", {{"path", r.repo.path()}, {"commit", r.merge}, {"isMerge", true}});
  ASSERT_TRUE(merge.ok()) << merge.error();
  EXPECT_EQ(summaries(*merge), std::vector<std::string>{"s.txt added +1 -0"});
  auto root = invoke("get_file_diff", {{"path", r.repo.path()}, {"commit", r.root}, {"filePath", "a.txt"}});
  EXPECT_EQ(summary(*root), "a.txt added +1 -0");
}

}  // namespace
}  // namespace tw
