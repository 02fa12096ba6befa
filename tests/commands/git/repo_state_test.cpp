#include "commands/git/repo_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TempDir;
using test::TestRepo;

Json state_of(const std::string& path) {
  auto r = invoke("get_repo_state", {{"path", path}});
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Json();
}

Json flags(bool merge, bool rebase, bool pick, bool revert, bool detached) {
  return Json{{"merge_in_progress", merge},
              {"rebase_in_progress", rebase},
              {"cherry_pick_in_progress", pick},
              {"revert_in_progress", revert},
              {"is_detached_head", detached}};
}

TEST(GetRepoState, EachStoppedOperationSetsItsOwnFlag) {
  struct Row {
    std::string name;
    std::vector<std::string> stop;  // a git command that stops on the conflict
    Json expected;
  };
  const Row rows[] = {
      {"clean", {}, flags(false, false, false, false, false)},
      {"merge", {"merge", "side"}, flags(true, false, false, false, false)},
      {"rebase (merge backend)", {"rebase", "side"}, flags(false, true, false, false, true)},
      {"rebase (apply backend)", {"rebase", "--apply", "side"}, flags(false, true, false, false, true)},
      {"cherry-pick", {"cherry-pick", "side"}, flags(false, false, true, false, false)},
      {"revert", {"revert", "--no-edit", "HEAD~1"}, flags(false, false, false, true, false)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestRepo repo = TestRepo::diverged();
    if (!row.stop.empty()) {
      EXPECT_NE(repo.git_outcome(row.stop).exit_code, 0);
    }
    Json state = state_of(repo.path());
    EXPECT_EQ(state, row.expected);
    // Keys in the record's order.
    std::vector<std::string> keys;
    for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"merge_in_progress", "rebase_in_progress", "cherry_pick_in_progress",
                                               "revert_in_progress", "is_detached_head"}));
  }
}

TEST(GetRepoState, DetachedAndUnbornHead) {
  TestRepo repo = TestRepo::init();
  EXPECT_EQ(state_of(repo.path()), flags(false, false, false, false, false)) << "unborn branch is not detached";
  std::string first = repo.commit_file("a.txt", "a\n", "one");
  repo.commit_file("a.txt", "b\n", "two");
  repo.git({"checkout", "-q", first});
  EXPECT_EQ(state_of(repo.path()), flags(false, false, false, false, true));
}

TEST(GetRepoState, LinkedWorktreeReadsItsOwnGitDirectory) {
  TestRepo repo = TestRepo::diverged();
  TempDir wt_parent;
  std::string wt = (wt_parent.path() / "wt").string();
  repo.git({"worktree", "add", "-q", "-b", "other", wt, "main"});
  ASSERT_NE(test::run({"git", "merge", "side"}, wt).exit_code, 0);

  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(wt) / ".git"));
  EXPECT_EQ(resolve_git_path(wt, "MERGE_HEAD").string().front(), '/');
  EXPECT_EQ(state_of(wt), flags(true, false, false, false, false));
  // The main worktree has no merge of its own.
  EXPECT_EQ(state_of(repo.path()), flags(false, false, false, false, false));
}

TEST(GetRepoState, GitDirectoryPathFallsBackWhenGitFails) {
  // A folder whose .git is not a repository: git fails, the probes look
  // under .git and HEAD counts as detached.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / ".git");
  EXPECT_EQ(resolve_git_path(dir.str(), "MERGE_HEAD"), dir.path() / ".git/MERGE_HEAD");
  EXPECT_EQ(state_of(dir.str()), flags(false, false, false, false, true));
}

TEST(GetRepoState, RefusesAFolderWithoutGit) {
  TempDir dir;
  auto r = invoke("get_repo_state", {{"path", dir.str()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

}  // namespace
}  // namespace tw
