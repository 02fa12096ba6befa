#include "commands/git/repo_info.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

TEST(RepoInfo, FreshRepositoryThenUntrackedFileThenDetached) {
  TestRepo repo = TestRepo::init();
  auto r = invoke("open_repository", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  std::string name = std::filesystem::path(repo.path()).filename().string();
  EXPECT_EQ(r->dump(), R"({"path":")" + repo.path() + R"(","name":")" + name +
                           R"(","current_branch":"main","is_dirty":false})");

  repo.write("new.txt", "x");
  r = invoke("get_repo_info", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["is_dirty"], true);

  repo.commit_all("one");
  repo.commit_file("b", "b", "two");
  repo.git({"checkout", "-q", "--detach", "HEAD~1"});
  r = invoke("get_repo_info", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["current_branch"], "HEAD (detached)");
  EXPECT_EQ((*r)["is_dirty"], false);
}

TEST(RepoInfo, TrailingSeparatorKeepsNameAndRepeatsPath) {
  TestRepo repo = TestRepo::init();
  auto a = invoke("get_repo_info", {{"path", repo.path()}});
  auto b = invoke("get_repo_info", {{"path", repo.path() + "/"}});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ((*a)["name"], (*b)["name"]);
  EXPECT_EQ((*b)["path"], repo.path() + "/");
}

TEST(RepoInfo, DisplayNames) {
  EXPECT_EQ(repo_display_name("/a/b"), "b");
  EXPECT_EQ(repo_display_name("/a/b/"), "b");
  EXPECT_EQ(repo_display_name("/a/b/."), "b");
  EXPECT_EQ(repo_display_name("/"), "unknown");
  EXPECT_EQ(repo_display_name(""), "unknown");
  EXPECT_EQ(repo_display_name("/a/.."), "unknown");
}

TEST(RepoInfo, RefusalsBeforeAnyGitRun) {
  test::TempDir plain;
  for (std::string cmd : {"open_repository", "get_repo_info"}) {
    for (const std::string& path : {plain.str(), std::string(""), std::string("relative/repo")}) {
      SCOPED_TRACE(cmd + " " + path);
      auto r = invoke(cmd, {{"path", path}});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Not a valid git repository");
    }
  }
}

TEST(RepoInfo, EmptyDotGitFolderFailsWithGitsMessage) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / ".git");
  auto r = invoke("open_repository", {{"path", dir.str()}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("not a git repository"), std::string::npos) << r.error();
}

TEST(RepoInfo, LinkedWorktreeIsAccepted) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a", "a", "one");
  test::TempDir parent;
  std::string wt = parent.str() + "/wt";
  repo.git({"worktree", "add", "-q", "-b", "side", wt});
  auto r = invoke("open_repository", {{"path", wt}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["current_branch"], "side");
  EXPECT_EQ((*r)["name"], "wt");
}

}  // namespace
}  // namespace tw
