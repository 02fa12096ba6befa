#include "git/work_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::TestRepo;

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// A repository folder holding only `.git`, whose work tree is a sibling
// folder named by core.worktree (as a relative path, as users write it).
struct ElsewhereRepo {
  TempDir dir;
  std::string repo = dir.str() + "/repo", tree = dir.str() + "/tree";
  ElsewhereRepo() {
    fs::create_directories(tree);
    test::run({"git", "init", "-q", "-b", "main", repo});
    test::run({"git", "-C", repo, "config", "core.worktree", "../../tree"});
  }
};

TEST(WorkTree, IsTheFolderGitUsesInEveryLayout) {
  TestRepo plain = TestRepo::init();
  plain.commit_file("a.txt", "a\n", "one");

  TestRepo linked_from = TestRepo::init();
  linked_from.commit_file("a.txt", "a\n", "one");
  TempDir linked_dir;
  const std::string linked = linked_dir.str() + "/wt";
  linked_from.git({"worktree", "add", "-q", "-b", "other", linked});

  // An absorbed submodule: `.git` is a file naming .git/modules/sub, whose
  // configuration names the submodule's folder as its work tree.
  TestRepo inner = TestRepo::init();
  inner.commit_file("i.txt", "i\n", "inner");
  TestRepo super = TestRepo::init();
  super.commit_file("s.txt", "s\n", "super");
  super.git({"submodule", "add", "-q", inner.url(), "sub"});
  ASSERT_TRUE(fs::is_regular_file(super.path() + "/sub/.git"));

  ElsewhereRepo elsewhere;

  struct Row {
    std::string name, repo, want;
  };
  const Row rows[] = {
      {"a plain repository", plain.path(), plain.path()},
      {"a linked worktree", linked, linked},
      {"a submodule", super.path() + "/sub", super.path() + "/sub"},
      {"core.worktree elsewhere", elsewhere.repo, canonical(elsewhere.tree)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Asked twice: the second answer is the kept one.
    for (int i = 0; i < 2; ++i) {
      auto tree = work_tree_of(row.repo);
      ASSERT_TRUE(tree.ok()) << tree.error();
      EXPECT_EQ(*tree, row.want);
    }
  }
}

TEST(WorkTree, FollowsTheConfigurationAsItChanges) {
  ElsewhereRepo r;
  const std::string tree = canonical(r.tree);
  auto asked = [&] {
    auto t = work_tree_of(r.repo);
    return t.ok() ? *t : "error: " + t.error();
  };
  EXPECT_EQ(asked(), tree);
  test::run({"git", "-C", r.repo, "config", "--unset", "core.worktree"});
  EXPECT_EQ(asked(), r.repo);
  test::run({"git", "-C", r.repo, "config", "core.worktree", "../../tree"});
  EXPECT_EQ(asked(), tree);
}

TEST(WorkTree, AConfiguredWorkTreeThatIsMissingIsGitsRefusal) {
  ElsewhereRepo r;
  fs::remove_all(r.tree);
  auto tree = work_tree_of(r.repo);
  ASSERT_FALSE(tree.ok()) << *tree;
  EXPECT_EQ(tree.error().rfind("fatal: cannot chdir to '../../tree'", 0), 0u) << tree.error();
}

// A `.git` folder whose configuration says core.bare = true holds no work
// tree for git (status and diffs refuse): neither for the readers.
TEST(WorkTree, ARepositoryMarkedBareIsGitsRefusal) {
  for (const char* value : {"true", "yes", "1"}) {
    SCOPED_TRACE(value);
    TestRepo repo = TestRepo::init();
    repo.commit_file("a.txt", "a\n", "one");
    ASSERT_TRUE(work_tree_of(repo.path()).ok());
    repo.git({"config", "core.bare", value});
    auto tree = work_tree_of(repo.path());
    ASSERT_FALSE(tree.ok()) << *tree;
    EXPECT_EQ(tree.error().rfind("fatal: this operation must be run in a work tree", 0), 0u) << tree.error();
  }
}

}  // namespace
}  // namespace tw
