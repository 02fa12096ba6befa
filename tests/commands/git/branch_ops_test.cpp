/*
 * Runs the commands that check out, create, rename and delete branches against real repositories,
 * and checks both the reply and the state git is left in. Most tests walk a table whose rows act
 * on one repository in turn, so a row often relies on what earlier ones did. Names are refused
 * before git sees them when they could be read as options or refspecs; other failures are expected
 * to carry git's own message. After each series the remaining references or HEAD are compared, so
 * an unintended side effect shows up too.
 */
#include "commands/git/branch_ops.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

std::string line(const TestRepo& repo, const std::vector<std::string>& args) {
  std::string s = repo.git(args);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Gives an empty string when HEAD is detached, which the tests below use to recognise that state.
std::string current(const TestRepo& repo) { return line(repo, {"branch", "--show-current"}); }

// A bare remote with main and feature, and a clone of it.
struct Remote {
  // bare must stay declared before clone: members are initialised in that order, and the
  // initialiser of clone calls seed(), which pushes to bare.
  TestRepo bare = TestRepo::init_bare();
  TestRepo clone = seed();
  // Fills the remote through a temporary clone and returns a second, fresh one. That one has main
  // as its single local branch and knows the others as remote-tracking branches, which is where
  // the checkout tests start.
  TestRepo seed() {
    TestRepo s = TestRepo::clone(bare);
    s.commit_file("a.txt", "a\n", "one");
    s.git({"push", "-q", "origin", "main"});
    s.commit_file("f.txt", "f\n", "feature");
    // main was pushed before this commit, so feature and other/deep/name are one commit ahead of
    // it on the remote.
    s.git({"push", "-q", "origin", "HEAD:feature", "HEAD:other/deep/name"});
    return TestRepo::clone(bare);
  }
};

TEST(CheckoutBranch, LocalRemoteTrackingAndOtherRevisions) {
  Remote r;
  TestRepo& repo = r.clone;
  std::string main_head = line(repo, {"rev-parse", "main"});

  struct Row {
    std::string name, branch_after, upstream_after;
  };
  // The rows depend on each other: the first creates the local feature, the second leaves it, and
  // the third must find it again without creating or moving it.
  const Row rows[] = {
      // No local feature yet: created, tracking origin/feature.
      {"origin/feature", "feature", "origin/feature"},
      {"main", "main", "origin/main"},
      // Local feature now exists: checked out as it is, not moved.
      {"origin/feature", "feature", "origin/feature"},
      // Everything after the first '/' is the local name.
      {"origin/other/deep/name", "other/deep/name", "origin/other/deep/name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = invoke("checkout_branch", {{"path", repo.path()}, {"branchName", row.name}});
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_TRUE(res->is_null());
    EXPECT_EQ(current(repo), row.branch_after);
    EXPECT_EQ(line(repo, {"rev-parse", "--abbrev-ref", "@{u}"}), row.upstream_after);
  }

  // A local feature that was moved is not reset to origin/feature.
  repo.git({"branch", "-f", "feature", "main"});
  // Moving feature by force was possible because the last row left other/deep/name checked out;
  // git refuses to move a branch that is checked out. Going by way of main makes the next call a
  // real switch.
  ASSERT_TRUE(checkout_branch(repo.path(), "main").ok());
  ASSERT_TRUE(checkout_branch(repo.path(), "origin/feature").ok());
  // feature now stands at main's commit. A reset to origin/feature would have put HEAD one commit
  // further on.
  EXPECT_EQ(line(repo, {"rev-parse", "HEAD"}), main_head);

  // A local branch named like a remote-tracking one wins.
  repo.git({"branch", "origin/main", "feature"});
  ASSERT_TRUE(checkout_branch(repo.path(), "origin/main").ok());
  // Had the name been taken as a remote-tracking branch, the local main would be current instead.
  EXPECT_EQ(current(repo), "origin/main");

  // A tag or a hash is handed to git as it is: HEAD is detached.
  repo.git({"tag", "v1", "main"});
  ASSERT_TRUE(checkout_branch(repo.path(), "v1").ok());
  EXPECT_EQ(current(repo), "");
  EXPECT_EQ(line(repo, {"rev-parse", "HEAD"}), main_head);
}

TEST(CheckoutBranch, RefusalsAndConflictMarking) {
  TestRepo repo = TestRepo::diverged();

  for (const std::string bad : {"", "-f", "a\nb"}) {
    SCOPED_TRACE(bad);
    auto r = checkout_branch(repo.path(), bad);
    ASSERT_FALSE(r.ok());
    // Finding the text at position 0 is a test for a prefix; the rest of the message quotes the
    // refused value, which differs from row to row.
    EXPECT_EQ(r.error().rfind("Invalid revision '", 0), 0u) << r.error();
  }

  // Local changes in the way: git's message, unmarked, and nothing lost.
  repo.write("a.txt", "dirty\n");
  auto r = checkout_branch(repo.path(), "side");
  ASSERT_FALSE(r.ok());
  // The message must come through whole and without the "CONFLICT: " mark, which the unmerged case
  // below does get.
  EXPECT_EQ(r.error(),
            "error: Your local changes to the following files would be overwritten by checkout:\n\ta.txt\n"
            "Please commit your changes or stash them before you switch branches.\nAborting");
  EXPECT_EQ(repo.read("a.txt"), "dirty\n");

  // Unmerged files: git names them ("a.txt: needs merge") on standard
  // output only; the reply is that line, then standard error's text, marked.
  repo.git({"checkout", "-q", "--", "a.txt"});
  // The merge is meant to fail and leave a.txt unmerged, so its outcome is examined instead of
  // being treated as a broken setup.
  EXPECT_FALSE(repo.git_outcome({"merge", "side"}).success());
  r = checkout_branch(repo.path(), "side");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "CONFLICT: a.txt: needs merge\nerror: you need to resolve your current index first");
  EXPECT_EQ(current(repo), "main");
}

TEST(CheckoutBranch, NameOfAFileIsNeverReadAsAPath) {
  TestRepo repo = TestRepo::init();
  // The file shares its name with the argument and no reference is called that. Git's checkout
  // could take such a name as a path and restore the committed content over the local work; both
  // commands must fail and keep the edit.
  repo.commit_file("notes", "committed\n", "one");
  repo.write("notes", "local work\n");
  for (std::string cmd : {"checkout_branch", "checkout_commit"}) {
    SCOPED_TRACE(cmd);
    Json args = {{"path", repo.path()}};
    args[cmd == "checkout_branch" ? "branchName" : "commitHash"] = "notes";
    auto r = invoke(cmd, args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "fatal: invalid reference: notes");
    EXPECT_EQ(repo.read("notes"), "local work\n");
  }
}

TEST(CheckoutCommit, DetachesHead) {
  TestRepo repo = TestRepo::init();
  std::string first = repo.commit_file("a.txt", "1\n", "one");
  repo.commit_file("a.txt", "2\n", "two");
  auto r = invoke("checkout_commit", {{"path", repo.path()}, {"commitHash", first}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(repo.head(), first);
  auto branches = invoke("get_branches", {{"path", repo.path()}});
  ASSERT_TRUE(branches.ok());
  // With HEAD detached the list holds just main, not current, and no entry for the detached state
  // itself.
  EXPECT_EQ(branches->dump(), R"([{"name":"main","is_remote":false,"is_current":false}])");

  r = invoke("checkout_commit", {{"path", repo.path()}, {"commitHash", "--orphan"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Invalid revision '--orphan'");
}

TEST(CreateBranch, NamesStartPointsAndCheckout) {
  TestRepo repo = TestRepo::init();
  std::string first = repo.commit_file("a.txt", "1\n", "one");
  std::string second = repo.commit_file("a.txt", "2\n", "two");

  // head_branch is the branch that must be current after the row, also when the row fails. at is
  // the commit the new branch must point to and is looked at for successful rows alone.
  struct Row {
    Json args;
    std::string reply;  // the BranchInfo, or the error
    bool ok;
    std::string head_branch, at;
  };
  // Spaces around a name are trimmed, and a null fromBranch or checkout counts as not given: start
  // at HEAD and switch to the new branch. An empty fromBranch is refused instead. "old" is created
  // without a checkout, so "again" starts from feature, at the second commit. The failing rows
  // that follow must all leave "again" current.
  const Row rows[] = {
      {{{"branchName", " feature "}}, R"({"name":"feature","is_remote":false,"is_current":true})", true, "feature",
       second},
      {{{"branchName", "old"}, {"fromBranch", first}, {"checkout", false}},
       R"({"name":"old","is_remote":false,"is_current":false})", true, "feature", first},
      {{{"branchName", "again"}, {"fromBranch", nullptr}, {"checkout", nullptr}},
       R"({"name":"again","is_remote":false,"is_current":true})", true, "again", second},
      {{{"branchName", " feature"}}, "Branch 'feature' already exists", false, "again", ""},
      {{{"branchName", "x"}, {"fromBranch", ""}}, "Invalid revision ''", false, "again", ""},
      {{{"branchName", "x"}, {"fromBranch", "-b"}}, "Invalid revision '-b'", false, "again", ""},
      {{{"branchName", "  "}}, "Branch name cannot be empty", false, "again", ""},
      {{{"branchName", "a..b"}}, "Invalid branch name: 'a..b'", false, "again", ""},
      {{{"branchName", "+main"}}, "Invalid branch name: '+main'", false, "again", ""},
      {{{"branchName", "x"}, {"fromBranch", "no-such"}}, "fatal: 'no-such' is not a commit and a branch 'x' cannot "
                                                         "be created from it", false, "again", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    Json args = row.args;
    args["path"] = repo.path();
    auto r = invoke("create_branch", args);
    ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? r->dump() : r.error());
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), row.reply);
    EXPECT_EQ(current(repo), row.head_branch);
    if (row.ok) {
      // The name is taken from the reply and not from the arguments, so the trimmed form is the
      // one that has to exist in git.
      EXPECT_EQ(line(repo, {"rev-parse", Json::parse(row.reply)["name"].get<std::string>()}), row.at);
    }
  }
}

TEST(RenameBranch, TakenMissingAndRenamed) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "1\n", "one");
  repo.git({"branch", "one"});
  repo.git({"branch", "two"});
  struct Row {
    std::string old_name, new_name, error;  // empty: renamed
  };
  // The new name is trimmed before it is compared, so " two " collides with two. The refused rows
  // must leave branch one in place, because the last row still has to find it in order to rename
  // it.
  const Row rows[] = {
      {"one", " two ", "Branch 'two' already exists"},
      {"missing", "fresh", "fatal: No branch named 'missing'."},
      {"-one", "fresh", "Invalid revision '-one'"},
      {"one", "", "Branch name cannot be empty"},
      {"one", "+one", "Invalid branch name: '+one'"},
      {"one", " renamed ", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.old_name + " -> " + row.new_name);
    auto r = invoke("rename_branch", {{"path", repo.path()}, {"oldName", row.old_name}, {"newName", row.new_name}});
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_null());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
    }
  }
  // Checks that one is gone, that two was not overwritten and that no refused name such as fresh
  // was created.
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\nrenamed\ntwo\n");
}

TEST(DeleteBranch, CurrentRefusedUnmergedNeedsForce) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "1\n", "one");
  // This branch gets a commit that main lacks, so git wants force to delete it. The branch merged
  // is created later at main's own commit and can go without force.
  repo.git({"checkout", "-q", "-b", "unmerged"});
  repo.commit_file("a.txt", "2\n", "two");
  repo.git({"checkout", "-q", "main"});
  repo.git({"branch", "merged"});

  struct Row {
    Json args;
    std::string error;  // empty: deleted
  };
  // Force does not lift the refusal for the current branch. A missing force and an explicit false
  // behave alike, and null is accepted where no force is needed. The two refused attempts on
  // unmerged come before the forced one, since they need the branch to exist.
  const Row rows[] = {
      {{{"branchName", "main"}, {"force", true}}, "Cannot delete the currently checked out branch"},
      // Compared untrimmed: git itself then refuses the name.
      {{{"branchName", " main"}}, "error: branch ' main' not found."},
      {{{"branchName", "unmerged"}},
       "error: The branch 'unmerged' is not fully merged.\n"
       "If you are sure you want to delete it, run 'git branch -D unmerged'."},
      {{{"branchName", "unmerged"}, {"force", false}},
       "error: The branch 'unmerged' is not fully merged.\n"
       "If you are sure you want to delete it, run 'git branch -D unmerged'."},
      {{{"branchName", "unmerged"}, {"force", true}}, ""},
      {{{"branchName", "merged"}, {"force", nullptr}}, ""},
      {{{"branchName", "-D"}}, "Invalid revision '-D'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    Json args = row.args;
    args["path"] = repo.path();
    auto r = invoke("delete_branch", args);
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_null());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
    }
  }
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");
}

TEST(DeleteRemoteBranch, DeletesOnTheRemoteAndRefusesRefspecs) {
  Remote r;
  TestRepo& repo = r.clone;
  struct Row {
    std::string remote, branch, error;  // empty: deleted
  };
  // In a push, ":main" asks to delete main, "feature:main" to overwrite it and "+main" to force
  // it, so names of these forms are refused before git runs. The remote's name is checked for a
  // leading '-' as well. The last row shows that a URL is accepted in place of a configured name.
  const Row rows[] = {
      {"origin", ":main", "Invalid revision ':main'"},
      {"origin", "+main", "Invalid revision '+main'"},
      {"origin", "feature:main", "Invalid revision 'feature:main'"},
      {"origin", "-d", "Invalid revision '-d'"},
      {"-origin", "feature", "Invalid revision '-origin'"},
      {"origin", "feature", ""},
      {r.bare.url(), "other/deep/name", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.remote + " " + row.branch);
    auto res = invoke("delete_remote_branch", {{"path", repo.path()}, {"remote", row.remote}, {"branch", row.branch}});
    if (row.error.empty()) {
      ASSERT_TRUE(res.ok()) << res.error();
      EXPECT_TRUE(res->is_null());
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error(), row.error);
    }
  }
  // main must have survived the refspec rows, and both deletions must have reached the remote
  // itself, not just the clone's copies of its branches.
  EXPECT_EQ(r.bare.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");

  // feature was deleted by a row above, so a second attempt finds nothing and must say so instead
  // of reporting success.
  auto missing = invoke("delete_remote_branch", {{"path", repo.path()}, {"remote", "origin"}, {"branch", "feature"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The remote 'origin' has no branch 'feature'.");
}

// A branch listed earlier may since have gone from the remote while a tag
// of the same name is there: the tag stays.
TEST(DeleteRemoteBranch, NeverDeletesATagOfTheSameName) {
  Remote r;
  // The tag is made directly on the remote, at a commit the clone already has. A push that deletes
  // by the short name v1 could match this tag when no such branch exists.
  r.bare.git({"tag", "v1", "main"});
  auto res = invoke("delete_remote_branch", {{"path", r.clone.path()}, {"remote", "origin"}, {"branch", "v1"}});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "The remote 'origin' has no branch 'v1'.");
  EXPECT_EQ(r.bare.git({"tag", "--list"}), "v1\n");
}

}  // namespace
}  // namespace tw
