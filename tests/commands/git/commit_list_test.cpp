/*
 * Checks the two history listings, get_commits and get_commits_for_graph, on a branched and merged
 * repository. The first replies with a flat array of commits, the second with a pair of the commit
 * array and an array that is empty in these tests. Names and subjects hold characters that could
 * pass for field separators, to show that fields stay in place. Paging, bad arguments, empty
 * repositories and the graph's argument list and parser are covered too.
 */
#include "commands/git/commit_list.hpp"

#include <gtest/gtest.h>

#include "commands/git/commit_graph.hpp"
#include "commands/git/commit_info.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// root -> second (main) and side (branch), merged into main with --no-ff,
// then a commit by an author with "|" in the name and an empty subject.
struct History {
  TestRepo repo = TestRepo::init();
  std::string root, second, side, merge, odd;
  History() {
    root = repo.commit_file("a.txt", "a\n", "root | first");
    repo.git({"checkout", "-q", "-b", "side"});
    side = repo.commit_file("s.txt", "s\n", "on side");
    repo.git({"checkout", "-q", "main"});
    second = repo.commit_file("b.txt", "b\n", "second");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    merge = repo.head();
    repo.write("c.txt", "c\n");
    repo.git({"add", "c.txt"});
    repo.git({"commit", "-q", "--allow-empty-message", "-m", "", "--author=A | B <a|b@example.com>"});
    odd = repo.head();
  }
};

TEST(CommitList, ListsAllCommitsWithTheirFields) {
  History h;
  auto reply = invoke("get_commits", {{"path", h.repo.path()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ(reply->size(), 5u);
  // Commits are looked up by hash because second and side lie on parallel branches, and their
  // order in the list is not what this test fixes. Only the newest commit's place is asserted.
  std::map<std::string, Json> by_hash;
  for (const auto& c : *reply) by_hash[c["hash"]] = c;
  EXPECT_EQ((*reply)[0]["hash"], h.odd);
  EXPECT_EQ(by_hash[h.odd]["author"], "A | B");
  EXPECT_EQ(by_hash[h.odd]["author_email"], "a|b@example.com");
  EXPECT_EQ(by_hash[h.odd]["message"], "");
  EXPECT_EQ(by_hash[h.root]["message"], "root | first");
  EXPECT_EQ(by_hash[h.root]["parents"], Json::array());
  EXPECT_EQ(by_hash[h.merge]["parents"], (Json{h.second, h.side}));
  EXPECT_EQ(by_hash[h.merge]["short_hash"], h.repo.git({"rev-parse", "--short", h.merge}).substr(0, 7));
  std::vector<std::string> keys;
  for (auto it = by_hash[h.odd].begin(); it != by_hash[h.odd].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "short_hash", "message", "author", "author_email", "date", "parents"}));
}

// The unit separator is a valid byte of a name, an address and a subject:
// it must not shift the fields of the list, of one commit read back, or of
// the graph.
TEST(CommitList, FieldsHoldingTheUnitSeparator) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // A hex escape in C++ runs on for as long as hex digits follow, so the letter after each \x1f
  // matters: j, S and s are not hex digits and end it.
  repo.git({"commit", "-q", "-m", "sub\x1fject | x", "--author=Unit\x1fSep <u\x1fs@example.com>"});
  const std::string hash = repo.head();
  auto list = invoke("get_commits", {{"path", repo.path()}});
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const Json& c = (*list)[0];
  EXPECT_EQ(c["hash"], hash);
  EXPECT_EQ(c["author"], "Unit\x1fSep");
  EXPECT_EQ(c["author_email"], "u\x1fs@example.com");
  EXPECT_EQ(c["message"], "sub\x1fject | x");
  EXPECT_EQ(c["parents"], Json::array());
  EXPECT_EQ(c["date"].get<std::string>().size(), 25u);
  auto one = read_commit_info(repo.path(), "HEAD");
  ASSERT_TRUE(one.ok()) << one.error();
  // The same commit read by the two routes must give equal JSON, so a change to the fields of one
  // has to be made in the other.
  EXPECT_EQ(to_json(*one), c);
  auto graph = invoke("get_commits_for_graph", {{"path", repo.path()}});
  ASSERT_TRUE(graph.ok()) << graph.error();
  EXPECT_EQ((*graph)[0][0]["commit"]["author"]["name"], "Unit\x1fSep");
}

TEST(CommitList, PagesAndArguments) {
  History h;
  auto all = invoke("get_commits", {{"path", h.repo.path()}});
  ASSERT_TRUE(all.ok());
  struct Row {
    std::string name;
    Json args;
    std::vector<std::size_t> want;  // indexes into the full listing
  };
  // Skip applies before limit: with five commits, limit 1 and skip 1 give index 1, and skip 3
  // leaves 3 and 4. A branch is accepted but does not narrow the list, though a value of the wrong
  // type is still refused below.
  std::vector<Row> rows = {
      {"limit 0", {{"limit", 0}}, {}},
      {"limit 2", {{"limit", 2}}, {0, 1}},
      {"skip 3", {{"skip", 3}}, {3, 4}},
      {"limit and skip", {{"limit", 1}, {"skip", 1}}, {1}},
      {"skip past the end", {{"skip", 200}}, {}},
      {"nulls are absent", {{"limit", nullptr}, {"skip", nullptr}, {"branch", nullptr}}, {0, 1, 2, 3, 4}},
      {"branch selects nothing", {{"branch", "side"}}, {0, 1, 2, 3, 4}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json args = row.args;
    args["path"] = h.repo.path();
    auto r = invoke("get_commits", args);
    ASSERT_TRUE(r.ok()) << r.error();
    Json want = Json::array();
    for (auto i : row.want) want.push_back((*all)[i]);
    EXPECT_EQ(*r, want);
  }
  auto bad = invoke("get_commits", {{"path", h.repo.path()}, {"branch", 5}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `branch` for command `get_commits`", 0), 0u) << bad.error();
  auto no_repo = invoke("get_commits", {{"path", test::TempDir().str()}});
  EXPECT_EQ(no_repo.error(), "Not a valid git repository");
  auto empty = TestRepo::init();
  auto none = invoke("get_commits", {{"path", empty.path()}});
  // A repository without commits gives an empty list here, whereas get_commits_for_graph reports a
  // failed git log for the same case.
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, Json::array());
}

TEST(CommitGraph, ListsTopologicallyWithParents) {
  History h;
  // This file is not added, so the stash below leaves it in place and it is still there, sharing
  // its name with the revision, when the graph is read.
  h.repo.write("HEAD", "a file named like the revision\n");
  h.repo.write("stashed.txt", "x\n");
  h.repo.git({"add", "stashed.txt"});
  h.repo.git({"stash", "-q"});
  auto reply = invoke("get_commits_for_graph", {{"path", h.repo.path()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[1], Json::array());
  const Json& list = (*reply)[0];
  ASSERT_EQ(list.size(), 5u);  // the stash commits are not listed
  std::map<std::string, std::size_t> pos;
  for (std::size_t i = 0; i < list.size(); ++i) pos[list[i]["sha"]] = i;
  // Every child must come before its parents. A parent absent from the list would be inserted into
  // pos as 0, and no index is below 0, so that fails as well.
  for (const auto& c : list)
    for (const auto& p : c["parents"]) EXPECT_LT(pos[c["sha"]], pos[p["sha"]]);
  const Json& merge = list[pos[h.merge]];
  EXPECT_EQ(merge["parents"], (Json{{{"sha", h.second}}, {{"sha", h.side}}}));
  EXPECT_EQ(merge["commit"]["message"], "merge side");
  EXPECT_EQ(list[pos[h.root]]["parents"], Json::array());
  const Json& odd = list[pos[h.odd]];
  EXPECT_EQ(odd["commit"]["author"]["name"], "A | B");
  EXPECT_EQ(odd["commit"]["author"]["email"], "a|b@example.com");
  EXPECT_EQ(odd["commit"]["message"], "");
  EXPECT_EQ(odd.dump().substr(0, 8), R"({"sha":")");
  std::vector<std::string> keys;
  for (auto it = odd["commit"]["author"].begin(); it != odd["commit"]["author"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "date", "email"}));

  struct Row {
    Json args;
    std::size_t want;
  };
  for (const Row& r : std::vector<Row>{{{{"limit", 0}}, 0}, {{{"skip", 50}}, 0}, {{{"limit", 2}, {"skip", 4}}, 1},
                                       {{{"limit", nullptr}}, 5}}) {
    SCOPED_TRACE(r.args.dump());
    Json args = r.args;
    args["path"] = h.repo.path();
    auto page = invoke("get_commits_for_graph", args);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ((*page)[0].size(), r.want);
    EXPECT_EQ((*page)[1], Json::array());
  }
}

TEST(CommitGraph, FailuresAndArguments) {
  // The closing "--" tells git that what precedes it are revisions, not paths, which keeps a file
  // named HEAD from making the command ambiguous. Limit and skip are passed as separate arguments.
  EXPECT_EQ(commit_graph_args(500, 0),
            (std::vector<std::string>{"log", "--encoding=UTF-8", "HEAD", "--branches", "--remotes", "--tags",
                                      "--format=%H%x00%P%x00%an%x00%ae%x00%aI%x00%s", "--topo-order", "-n", "500",
                                      "--skip", "0", "--"}));
  auto empty = TestRepo::init();
  auto r = invoke("get_commits_for_graph", {{"path", empty.path()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Git log failed: ", 0), 0u) << r.error();
  EXPECT_EQ(r.error().back(), '\n');  // git's text is kept untrimmed
  EXPECT_EQ(invoke("get_commits_for_graph", {{"path", "/nonexistent"}}).error(), "Not a valid git repository");
  // The repository has no commits, so git log would fail with its own message; getting the
  // argument error instead shows that limit is checked first. The string "3" is not converted to a
  // number.
  for (Json bad : {Json(-1), Json(1.5), Json("3")}) {
    auto e = invoke("get_commits_for_graph", {{"path", empty.path()}, {"limit", bad}});
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().rfind("invalid args `limit`", 0), 0u) << e.error();
  }
  // The explicit lengths keep the embedded NULs, and must be recounted when a literal changes.
  // Line one has a seventh field, which is ignored; line two has only two fields and is dropped;
  // line three has empty parents and email, and its carriage return is stripped, leaving an empty
  // message. Two commits remain.
  std::string out = std::string("a\0p1 p2\0n\0e\0d\0s\0extra\n", 22) + std::string("short\0x\n", 8) +
                    std::string("b\0\0n\0\0d\0\r\n", 10);
  auto commits = parse_commit_graph(out);
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].commit.message, "s");
  EXPECT_EQ(commits[0].parents.size(), 2u);
  EXPECT_TRUE(commits[1].parents.empty());
  EXPECT_EQ(commits[1].commit.message, "");
  EXPECT_EQ(commits[1].commit.author.email, "");
}

}  // namespace
}  // namespace tw
