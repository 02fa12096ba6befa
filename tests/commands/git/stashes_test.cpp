#include "commands/git/stashes.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TempDir;
using test::TestRepo;

TEST(ParseStashList, SplitsSelectorSubjectAndDate) {
  struct Row {
    std::string line;
    std::uint32_t index;
    std::string branch, message, date;
  };
  const Row rows[] = {
      {"stash@{3}|On feature/x: wip|2024-01-02 03:04:05 +0100", 3, "feature/x", "wip", "2024-01-02 03:04:05 +0100"},
      {"stash@{0}|WIP on main: 1a2b3c4 subject line|d", 0, "main", "1a2b3c4 subject line", "d"},
      {"stash@{1}|On main|d", 1, "main", "", "d"},
      {"stash@{2}|word|d", 2, "", "word", "d"},
      {"stash@{4}|On main: a: b|d", 4, "main", "a: b", "d"},
      // The date holds no '|'; a message or branch with one stays whole.
      {"stash@{5}|On main: a|b|2024", 5, "main", "a|b", "2024"},
      {"stash@{6}|On x|y: m|d", 6, "x|y", "m", "d"},
      {"stash@{x}|On main: m|d", 0, "main", "m", "d"},
      {"stash@{+7}|On main: m|d", 7, "main", "m", "d"},
      {"stash@{4294967296}|On main: m|d", 0, "main", "m", "d"},
      {"stash@{9|On main: m|d", 0, "main", "m", "d"},
      {"stash@{1}|on main: lower|d", 1, "", "on main: lower", "d"},
      {"stash@{1}|On On x: m| d ", 1, "x", "m", " d "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    auto entries = parse_stash_list(row.line + "\r\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, row.index);
    EXPECT_EQ(entries[0].branch, row.branch);
    EXPECT_EQ(entries[0].message, row.message);
    EXPECT_EQ(entries[0].date, row.date);
  }
  // Lines with fewer than three fields are skipped; order is kept.
  auto entries = parse_stash_list("stash@{0}|a|d\n\nno separators\nstash@{1}|only two\nstash@{1}|b|e");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "a");
  EXPECT_EQ(entries[1].message, "b");
  EXPECT_TRUE(parse_stash_list("").empty());
}

Json stashes(const TestRepo& repo) {
  auto r = invoke("list_stashes", {{"path", repo.path()}});
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Json();
}

TEST(StashChanges, NothingToSaveIsAFailure) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  EXPECT_EQ(stashes(repo), Json::array());

  repo.write("new.txt", "untracked\n");
  struct Row {
    std::string name;
    Json args;
  };
  const Row rows[] = {
      {"clean except an untracked file", {{"path", repo.path()}}},
      {"untracked not asked for", {{"path", repo.path()}, {"includeUntracked", false}, {"message", "m"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = invoke("stash_changes", row.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No local changes to save");
  }
  EXPECT_EQ(stashes(repo), Json::array());
  EXPECT_TRUE(repo.exists("new.txt"));
}

TEST(StashChanges, SavesWithMessageAndUntrackedFiles) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");

  repo.write("a.txt", "changed\n");
  repo.write("new.txt", "untracked\n");
  auto saved = invoke("stash_changes", {{"path", repo.path()}, {"message", "-my work"}, {"includeUntracked", true}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(repo.read("a.txt"), "a\n");
  EXPECT_FALSE(repo.exists("new.txt"));

  repo.write("a.txt", "again\n");
  ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}, {"message", ""}}).ok());
  repo.write("a.txt", "third\n");
  ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}, {"message", nullptr}}).ok());

  Json list = stashes(repo);
  ASSERT_EQ(list.size(), 3u);
  std::string head = repo.git({"log", "-1", "--format=%h %s"});
  head.pop_back();
  EXPECT_EQ(list[0]["index"], 0);
  EXPECT_EQ(list[0]["branch"], "main");
  EXPECT_EQ(list[0]["message"], head);
  // git itself treats an empty message as none.
  EXPECT_EQ(list[1]["index"], 1);
  EXPECT_EQ(list[1]["message"], head);
  EXPECT_EQ(list[2]["message"], "-my work");
  std::vector<std::string> keys;
  for (auto it = list[2].begin(); it != list[2].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"index", "message", "branch", "date"}));
  EXPECT_EQ(list[2]["date"].get<std::string>().size(), std::string("2024-01-02 03:04:05 +0000").size());
}

// Refusals that name their cause and stash nothing.
TEST(StashChanges, RefusalsNameTheirCause) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  repo.write("a.txt", "changed\n");
  struct Row {
    std::string name;
    Json args;
    std::string error;  // the start of the reply
    bool lock;          // a stale .git/index.lock is there
  };
  const Row rows[] = {
      {"a stale index lock", {{"path", repo.path()}, {"includeUntracked", true}},
       "fatal: Unable to create '", true},
      {"a stale index lock, with a message", {{"path", repo.path()}, {"message", "m"}},
       "fatal: Unable to create '", true},
      {"a message longer than one argument may be",
       {{"path", repo.path()}, {"message", std::string(224 * 1024, 'm')}}, "The stash message is too long", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.lock) repo.write(".git/index.lock", "");
    auto r = invoke("stash_changes", row.args);
    if (row.lock) repo.remove(".git/index.lock");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(row.error, 0), 0u) << r.error();
    if (row.lock) {
      EXPECT_NE(r.error().find("/.git/index.lock': File exists."), std::string::npos) << r.error();
    }
    EXPECT_EQ(stashes(repo), Json::array());
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
  }
}

TEST(GetStashDiff, ShowsUntrackedFilesWhateverTheDiffConfiguration) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\ntwo\n", "one");
  // Settings that would change the patch text git prints.
  repo.git({"config", "diff.noprefix", "true"});
  repo.git({"config", "color.ui", "always"});
  repo.write("a.txt", "one\nTWO\nthree\n");
  repo.write("new.txt", "n1\nn2\n");
  ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}, {"includeUntracked", true}}).ok());
  repo.write("a.txt", "plain\n");
  ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}}).ok());

  struct Row {
    std::uint32_t index;
    std::vector<std::string> paths;
    std::uint32_t insertions, deletions;
  };
  const Row rows[] = {{1, {"a.txt", "new.txt"}, 4, 1}, {0, {"a.txt"}, 1, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    auto r = invoke("get_stash_diff", {{"path", repo.path()}, {"index", row.index}});
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> paths;
    for (const Json& f : (*r)["files"]) paths.push_back(f["path"].get<std::string>());
    EXPECT_EQ(paths, row.paths);
    EXPECT_EQ((*r)["stats"], (Json{{"files_changed", row.paths.size()},
                                   {"insertions", row.insertions},
                                   {"deletions", row.deletions}}));
  }
  auto added = invoke("get_stash_diff", {{"path", repo.path()}, {"index", 1}});
  ASSERT_TRUE(added.ok());
  EXPECT_EQ((*added)["files"][1]["status"], "added");
  EXPECT_EQ((*added)["files"][1]["hunks"][0]["lines"][0]["content"], "n1");

  auto missing = invoke("get_stash_diff", {{"path", repo.path()}, {"index", 7}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "fatal: log for 'stash' only has 2 entries");
}

TEST(StashApplyPopDrop, DefaultToTheNewestAndKeepWhatTheyShould) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  for (const char* content : {"first\n", "second\n"}) {
    repo.write("a.txt", content);
    ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}, {"message", content}}).ok());
  }

  auto applied = invoke("apply_stash", {{"path", repo.path()}, {"index", 1}});
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_TRUE(applied->is_null());
  EXPECT_EQ(repo.read("a.txt"), "first\n");
  EXPECT_EQ(stashes(repo).size(), 2u);
  repo.git({"checkout", "--", "a.txt"});

  auto popped = invoke("pop_stash", {{"path", repo.path()}});
  ASSERT_TRUE(popped.ok()) << popped.error();
  EXPECT_EQ(repo.read("a.txt"), "second\n");
  ASSERT_EQ(stashes(repo).size(), 1u);
  EXPECT_EQ(stashes(repo)[0]["message"], "first");

  auto dropped = invoke("drop_stash", {{"path", repo.path()}, {"index", nullptr}});
  ASSERT_TRUE(dropped.ok()) << dropped.error();
  EXPECT_EQ(stashes(repo), Json::array());

  struct Row {
    std::string command;
    std::string error;
  };
  const Row rows[] = {{"apply_stash", "error: stash@{3} is not a valid reference"},
                      {"pop_stash", "error: stash@{3} is not a valid reference"},
                      {"drop_stash", "error: stash@{3} is not a valid reference"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    auto r = invoke(row.command, {{"path", repo.path()}, {"index", 3}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.error);
  }
}

TEST(StashApplyPopDrop, PopStoppedOnConflictsIsMarkedAndKeepsTheStash) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "base\n", "base");
  repo.write("a.txt", "stashed\n");
  ASSERT_TRUE(invoke("stash_changes", {{"path", repo.path()}}).ok());
  repo.commit_file("a.txt", "committed\n", "change");

  for (const char* command : {"pop_stash", "apply_stash"}) {
    SCOPED_TRACE(command);
    auto r = invoke(command, {{"path", repo.path()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("CONFLICT: ", 0), 0u) << r.error();
    EXPECT_EQ(stashes(repo).size(), 1u);
    repo.git({"reset", "-q", "--hard"});
  }
}

TEST(StashCommands, RefuseAFolderWithoutGit) {
  TempDir dir;
  for (const char* command : {"stash_changes", "list_stashes", "pop_stash", "apply_stash", "drop_stash"}) {
    SCOPED_TRACE(command);
    auto r = invoke(command, {{"path", dir.str()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
  auto diff = invoke("get_stash_diff", {{"path", dir.str()}, {"index", 0}});
  ASSERT_FALSE(diff.ok());
  EXPECT_EQ(diff.error(), "Not a valid git repository");
}

}  // namespace
}  // namespace tw
