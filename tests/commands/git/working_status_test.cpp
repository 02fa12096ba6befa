/*
 * Checks how git's NUL-separated status output becomes staged, unstaged and untracked lists, and
 * how those lists reach a caller as JSON. The first two tests pass strings built by z straight to
 * parse_porcelain_status, so they need no repository. The later ones bring a temporary repository
 * into a chosen state with real git commands, then read it through read_working_dir_status or the
 * get_working_dir_status command. Results are compared in order, so a change in the order of
 * entries fails as surely as a wrong status.
 */
#include "commands/git/working_status.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

using Entries = std::vector<std::pair<std::string, std::string>>;  // path, status

// Reduces a list to pairs that can be compared with one EXPECT_EQ, keeping its order. The staged
// flag is checked here with a non-fatal EXPECT, so a wrong flag fails the test while the pairs are
// still compared.
Entries entries(const std::vector<FileStatus>& list, bool staged) {
  Entries out;
  for (const auto& f : list) {
    EXPECT_EQ(f.staged, staged) << f.path;
    out.emplace_back(f.path, f.status);
  }
  return out;
}

// Ends each field with a NUL, the last one included. The NUL is built as a one-character string
// because appending the literal "\0" would add nothing. z({"R  new", "old"}) is 11 bytes: 6 + 1 +
// 3 + 1.
std::string z(std::initializer_list<std::string> fields) {
  std::string s;
  for (const auto& f : fields) s += f + std::string(1, '\0');
  return s;
}

// The two columns are read separately: the first decides the staged entry, the second the unstaged
// one. The same letter can differ by column: A is "added" in the first but "modified" in the
// second, so "AA" gives added and modified. Unmerged pairs follow the same rule, with U as
// "modified" on either side.
TEST(WorkingStatus, ClassifiesEveryStatusPair) {
  struct Row {
    std::string xy;
    const char* staged;    // nullptr: no staged entry
    const char* unstaged;  // nullptr: no unstaged entry
  };
  const std::vector<Row> rows = {
      {"M ", "modified", nullptr}, {"A ", "added", nullptr},       {"D ", "deleted", nullptr},
      {"T ", "modified", nullptr}, {" M", nullptr, "modified"},    {" D", nullptr, "deleted"},
      {" T", nullptr, "modified"}, {" A", nullptr, "modified"},    {"MM", "modified", "modified"},
      {"AM", "added", "modified"}, {"MD", "modified", "deleted"},  {"AD", "added", "deleted"},
      {"UU", "modified", "modified"}, {"UA", "modified", "modified"}, {"AA", "added", "modified"},
      {"AU", "added", "modified"}, {"DD", "deleted", "deleted"},   {"DU", "deleted", "modified"},
      {"UD", "modified", "deleted"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("[" + r.xy + "]");
    // The row's two letters, a space and the path make one record: "M " becomes "M  f".
    auto s = parse_porcelain_status(z({r.xy + " f"}));
    Entries want_staged, want_unstaged;
    // A nullptr leaves the wanted list empty, so the row also requires that no entry appears on
    // that side.
    if (r.staged) want_staged.emplace_back("f", r.staged);
    if (r.unstaged) want_unstaged.emplace_back("f", r.unstaged);
    EXPECT_EQ(entries(s.staged, true), want_staged);
    EXPECT_EQ(entries(s.unstaged, false), want_unstaged);
    EXPECT_TRUE(s.untracked.empty());
  }
}

TEST(WorkingStatus, RenameSourcesAndRawPaths) {
  struct Row {
    std::string output;
    Entries staged, unstaged;
    std::vector<std::string> untracked;
  };
  const std::vector<Row> rows = {
      // Either column R or C: the next field is the source, not an entry.
      {z({"R  new", "old", "?? u"}), {{"new", "renamed"}}, {}, {"u"}},
      {z({"C  copy", "orig", " M m"}), {{"copy", "copied"}}, {{"m", "modified"}}, {}},
      {z({"RM n", "o"}), {{"n", "renamed"}}, {{"n", "modified"}}, {}},
      {z({"CM n", "o"}), {{"n", "copied"}}, {{"n", "modified"}}, {}},
      {z({"RD n", "o"}), {{"n", "renamed"}}, {{"n", "deleted"}}, {}},
      {z({" R n", "o"}), {}, {{"n", "modified"}}, {}},
      // Paths are as git wrote them, arrows, quotes and tabs included.
      {z({"?? a -> b", "M  \"q\"\tt", "R  x -> y", "p -> q"}), {{"\"q\"\tt", "modified"}, {"x -> y", "renamed"}},
       {}, {"a -> b"}},
      {z({"??", "?? ", "M"}), {}, {}, {""}},
      {"", {}, {}, {}},
      {z({" M last"}).substr(0, 8), {}, {{"last", "modified"}}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.output));
    auto s = parse_porcelain_status(r.output);
    EXPECT_EQ(entries(s.staged, true), r.staged);
    EXPECT_EQ(entries(s.unstaged, false), r.unstaged);
    EXPECT_EQ(s.untracked, r.untracked);
  }
}

// The numbers at the front of the names fix the sort order, so the wanted lists can be written out
// in sequence. The letters after them mirror the status pair being set up, with a dot for an
// unchanged column.
TEST(WorkingStatus, ReportsARealWorkingTree) {
  auto repo = TestRepo::init();
  // Each file starts with its own name, so no two contents are equal and each later rename has one
  // exact source to be matched with.
  for (const char* f : {"01 m.", "02 d.", "03 r.", "04 t.", "05 .m", "06 .d", "07 .t", "08 mm", "10 md",
                        "12 rm", "13 rd"})
    repo.write(f, std::string(f) + "\nline two\n");
  repo.write("14 \"quoted\"\ttab \xC3\xA9t\xC3\xA9", "q\n");
  repo.commit_all("base");

  repo.write("01 m.", "changed\n");
  repo.git({"add", "--", "01 m."});
  repo.git({"rm", "-q", "--", "02 d."});
  repo.git({"mv", "03 r.", "03 r. -> renamed"});
  repo.remove("04 t.");
  // Replacing a regular file with a link is a type change, which is expected as "modified". The
  // link's target need not exist, since git stores the link's text.
  std::filesystem::create_symlink("target", std::filesystem::path(repo.path()) / "04 t.");
  repo.git({"add", "--", "04 t."});
  repo.write("05 .m", "changed\n");
  repo.remove("06 .d");
  repo.remove("07 .t");
  std::filesystem::create_symlink("target", std::filesystem::path(repo.path()) / "07 .t");
  repo.write("08 mm", "staged\n");
  // The add between the two writes fixes what the index holds. Without it the file would differ in
  // one column instead of two.
  repo.git({"add", "--", "08 mm"});
  repo.write("08 mm", "staged\nand not\n");
  repo.write("09 am", "new\n");
  repo.git({"add", "--", "09 am"});
  repo.write("09 am", "new\nchanged\n");
  repo.write("10 md", "staged\n");
  repo.git({"add", "--", "10 md"});
  repo.remove("10 md");
  repo.write("11 ad", "new\n");
  repo.git({"add", "--", "11 ad"});
  repo.remove("11 ad");
  repo.git({"mv", "12 rm", "12 rm2"});
  // The index still holds the content that was moved, so the rename stays exact in the first
  // column and this edit shows in the second.
  repo.write("12 rm2", "12 rm\nline two\nmore\n");
  repo.git({"mv", "13 rd", "13 rd2"});
  repo.remove("13 rd2");
  repo.write("14 \"quoted\"\ttab \xC3\xA9t\xC3\xA9", "changed\n");
  repo.write("15 intent", "i\n");
  // With -N the index learns the path but not the content. Git reports " A", which must give an
  // unstaged "modified" entry and no staged one.
  repo.git({"add", "-N", "--", "15 intent"});
  // Files in an untracked folder are expected one by one, not folded into the folder's name.
  repo.write("untracked dir/deep/a b.txt", "u\n");
  repo.write("untracked dir/x -> y", "u\n");

  auto reply = invoke("get_working_dir_status", {{"path", repo.path()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  Json want_staged = Json::array(), want_unstaged = Json::array();
  // Paths 08 to 13 appear in both wanted lists, once for each column. Renamed files appear under
  // their new name alone.
  for (auto [p, s] : Entries{{"01 m.", "modified"}, {"02 d.", "deleted"}, {"03 r. -> renamed", "renamed"},
                             {"04 t.", "modified"}, {"08 mm", "modified"}, {"09 am", "added"},
                             {"10 md", "modified"}, {"11 ad", "added"}, {"12 rm2", "renamed"},
                             {"13 rd2", "renamed"}})
    want_staged.push_back({{"path", p}, {"status", s}, {"staged", true}});
  for (auto [p, s] : Entries{{"05 .m", "modified"}, {"06 .d", "deleted"}, {"07 .t", "modified"},
                             {"08 mm", "modified"}, {"09 am", "modified"}, {"10 md", "deleted"},
                             {"11 ad", "deleted"}, {"12 rm2", "modified"}, {"13 rd2", "deleted"},
                             {"14 \"quoted\"\ttab \xC3\xA9t\xC3\xA9", "modified"}, {"15 intent", "modified"}})
    want_unstaged.push_back({{"path", p}, {"status", s}, {"staged", false}});
  EXPECT_EQ((*reply)["staged"], want_staged);
  EXPECT_EQ((*reply)["unstaged"], want_unstaged);
  // A brace list of plain strings makes a JSON array; a list of key and value pairs would make an
  // object. The outer parentheses keep the comma from splitting the macro's arguments.
  EXPECT_EQ((*reply)["untracked"], (Json{"untracked dir/deep/a b.txt", "untracked dir/x -> y"}));
  std::vector<std::string> keys;
  // Collecting the keys catches an extra member, which the lookups above would not notice.
  for (auto it = reply->begin(); it != reply->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"staged", "unstaged", "untracked"}));
}

// Both branches must touch the same path after the common base, or git would merge it without a
// conflict. That is why each file deleted on one side is also changed on the other.
TEST(WorkingStatus, ReportsUnmergedPaths) {
  auto repo = TestRepo::init();
  repo.write("both modified", "base\n");
  repo.write("deleted by us", "base\n");
  repo.write("deleted by them", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("both modified", "other\n");
  repo.write("both added", "other\n");
  repo.write("deleted by us", "other change\n");
  repo.remove("deleted by them");
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  repo.write("both modified", "main\n");
  repo.write("both added", "main\n");
  repo.remove("deleted by us");
  repo.write("deleted by them", "main change\n");
  repo.commit_all("main");
  // The merge has to stop on conflicts: its failure is what leaves the unmerged entries in the
  // index.
  EXPECT_FALSE(repo.git_outcome({"merge", "-q", "other"}).success());

  auto s = read_working_dir_status(repo.path());
  ASSERT_TRUE(s.ok()) << s.error();
  // AA, UU, UD, DU in git's path order.
  EXPECT_EQ(entries(s->staged, true), (Entries{{"both added", "added"}, {"both modified", "modified"},
                                               {"deleted by them", "modified"}, {"deleted by us", "deleted"}}));
  EXPECT_EQ(entries(s->unstaged, false), (Entries{{"both added", "modified"}, {"both modified", "modified"},
                                                  {"deleted by them", "deleted"}, {"deleted by us", "modified"}}));
}

TEST(WorkingStatus, CleanTreeNewRepositoryAndRefusals) {
  auto repo = TestRepo::init();
  auto empty = read_working_dir_status(repo.path());
  ASSERT_TRUE(empty.ok()) << empty.error();
  // Lists without entries must still be present as empty arrays, not null or left out.
  EXPECT_EQ(to_json(*empty), (Json{{"staged", Json::array()}, {"unstaged", Json::array()}, {"untracked", Json::array()}}));

  repo.write("new", "n\n");
  repo.git({"add", "new"});
  // HEAD names a branch that has no commit yet, so there is nothing to compare the index with and
  // the staged file counts as added.
  auto unborn = read_working_dir_status(repo.path());
  ASSERT_TRUE(unborn.ok()) << unborn.error();
  EXPECT_EQ(entries(unborn->staged, true), (Entries{{"new", "added"}}));

  test::TempDir plain;
  auto r = invoke("get_working_dir_status", {{"path", plain.str()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

}  // namespace
}  // namespace tw
