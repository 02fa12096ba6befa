/*
 * Checks how git output that tells of a conflict gets a "CONFLICT: " prefix, while other text
 * passes through without one. The first test feeds plain strings to the text functions; the others
 * run real git commands that conflict, fail for another reason or succeed. Together they fix which
 * of git's two output streams ends up in the error.
 */
#include "git/conflict.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::TestRepo;

TEST(MarkConflict, NeedlesAreCaseSensitiveAnywhereInTheText) {
  struct Row {
    std::string in;
    bool marked;
  };
  const Row rows[] = {
      {"CONFLICT (content): Merge conflict in a.txt", true},
      {"Automatic merge failed; fix conflicts and then commit the result.", true},
      {"error: could not apply 1234abc... change\nhint: resolve all conflicts", true},
      {"error: could not revert 1234abc... change", true},
      {"Merge conflict in x", true},
      {"a.txt: needs merge\nerror: you need to resolve your current index first", true},
      {"hint: first line\nCONFLICT (modify/delete): a.txt deleted in HEAD", true},
      {"there is a conflict here", false},
      {"conflict", false},
      {"! [rejected] main -> main (non-fast-forward)", false},
      {"fatal: Authentication failed", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(names_conflict(row.in), row.marked);
    // The prefix is added even when the text already starts with the word, so the first row comes
    // out as "CONFLICT: CONFLICT (content): ...".
    EXPECT_EQ(mark_conflict(row.in), row.marked ? "CONFLICT: " + row.in : row.in);
  }
}

TEST(RunGitMarkingConflicts, MergeConflictOnStandardOutputIsMarked) {
  TestRepo repo = TestRepo::diverged();
  auto r = run_git_marking_conflicts(repo.path(), {"merge", "--no-edit", "side"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "CONFLICT: Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt\n"
            "Automatic merge failed; fix conflicts and then commit the result.");
}

TEST(RunGitMarkingConflicts, NeedleOnlyOnStandardOutputGivesGitsConflictLines) {
  // A pull that stops on a conflict: standard error holds only the fetch
  // report, while the conflict is told on standard output.
  TestRepo remote = TestRepo::init_bare();
  TestRepo a = TestRepo::clone(remote);
  a.commit_file("a.txt", "base\n", "base");
  a.git({"push", "-q", "origin", "main"});
  // b must be cloned between a's two pushes: it then shares the base commit but lacks "from a", so
  // its own change to the same line collides on the pull.
  TestRepo b = TestRepo::clone(remote);
  a.commit_file("a.txt", "from a\n", "a");
  a.git({"push", "-q", "origin", "main"});
  b.commit_file("a.txt", "from b\n", "b");

  auto r = run_git_marking_conflicts(b.path(), {"pull", "--no-edit", "origin", "main"});
  ASSERT_FALSE(r.ok());
  // Unlike the merge above, where the whole standard output is kept, the text here starts at the
  // first conflict line: neither the fetch report nor an "Auto-merging" line is expected.
  EXPECT_EQ(r.error(), "CONFLICT: CONFLICT (content): Merge conflict in a.txt\n"
                       "Automatic merge failed; fix conflicts and then commit the result.");
}

TEST(RunGitMarkingConflicts, OtherFailuresAndSuccessPassUnchanged) {
  TestRepo repo = TestRepo::diverged();
  auto ok = run_git_marking_conflicts(repo.path(), {"rev-parse", "--abbrev-ref", "HEAD"});
  ASSERT_TRUE(ok.ok()) << ok.error();
  // On success the output is returned untouched, final line break included; the error texts in
  // these tests end without one.
  EXPECT_EQ(*ok, "main\n");

  auto bad = run_git_marking_conflicts(repo.path(), {"merge", "no-such-branch"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "merge: no-such-branch - not something we can merge");
}

}  // namespace
}  // namespace tw
