/*
 * Pins down which revisions, branch and tag names, paths and refs are accepted, and the exact
 * error text for many of the refused ones. The revision and branch-ref checks need only a string,
 * so their tables run without a repository. The name checks also take a repository path, and the
 * last two tests build repositories on disk to tell a usable one from lookalikes.
 */
#include "git/checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
namespace fs = std::filesystem;
using test::TestRepo;

TEST(ValidateRevision, RefusesEmptyDashAndLineBreaks) {
  struct Row {
    std::string value;
    std::string error;  // empty: accepted
  } rows[] = {
      {"HEAD~1", ""},
      {"origin/main", ""},
      {"a-b", ""},
      {" -n", ""},
      {"", "Invalid revision ''"},
      {"-n", "Invalid revision '-n'"},
      {"--all", "Invalid revision '--all'"},
      {"main\nx", "Invalid revision 'main\\nx'"},
      {"a\rb", "Invalid revision 'a\\rb'"},
      {std::string("a\0b", 3), "Invalid revision 'a\\u{0}b'"},
      {"-\t'\"\\", "Invalid revision '-\\t\\'\\\"\\\\'"},
      {"-\xC3\xA9", "Invalid revision '-\\u{e9}'"},
      {"-\x7f", "Invalid revision '-\\u{7f}'"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    auto s = validate_revision(r.value);
    if (r.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), r.error);
    }
  }
}

TEST(ValidateBranchRef, RefusesWhatAPushReadsAsARefspec) {
  // In a refspec a leading plus forces the update and a colon parts source from destination. So a
  // plus is refused only in front ('a+b' passes), a colon also in the middle.
  struct Row {
    std::string value;
    std::string error;  // empty: accepted
  } rows[] = {
      {"feature/x", ""},
      {"a+b", ""},
      {"+main", "Invalid revision '+main'"},
      {":main", "Invalid revision ':main'"},
      {"main:other", "Invalid revision 'main:other'"},
      {"-main", "Invalid revision '-main'"},
      {"", "Invalid revision ''"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    auto s = validate_branch_ref(r.value);
    if (r.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), r.error);
    }
  }
}

TEST(ValidateNames, TrimAndAskGitsReferenceFormatCheck) {
  TestRepo repo = TestRepo::init();
  // Trimming comes before the checks, and errors quote the trimmed name: '   -x' is reported as
  // '-x', and a name of blanks counts as empty.
  struct Row {
    bool tag;
    std::string name;
    std::string result;  // trimmed name on success, else the error
    bool ok;
  } rows[] = {
      {false, "  feature/x  ", "feature/x", true},
      {false, "", "Branch name cannot be empty", false},
      {false, " \t\n", "Branch name cannot be empty", false},
      {false, "   -x", "Invalid branch name: '-x'", false},
      {false, "a..b", "Invalid branch name: 'a..b'", false},
      {false, "has space", "Invalid branch name: 'has space'", false},
      {false, " +main ", "Invalid branch name: '+main'", false},
      {false, "a:b", "Invalid branch name: 'a:b'", false},
      {false, "a+b", "a+b", true},
      {true, "v1.0", "v1.0", true},
      {true, "  ", "Tag name cannot be empty", false},
      {true, "-v", "Invalid tag name: '-v'", false},
      {true, "v1..0", "Invalid tag name: 'v1..0'", false},
      {true, "a~b", "Invalid tag name: 'a~b'", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = r.tag ? validate_tag_name(repo.path(), r.name) : validate_branch_name(repo.path(), r.name);
    ASSERT_EQ(got.ok(), r.ok);
    EXPECT_EQ(r.ok ? got.value() : got.error(), r.result);
  }
}

TEST(IsGitRepo, AcceptsDotGitFileRefusesDanglingLinkAndRelativePaths) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a", "a", "one");
  EXPECT_TRUE(is_git_repo(repo.path()));
  EXPECT_TRUE(is_git_repo(repo.path() + "/"));

  test::TempDir wt_parent;
  std::string wt = wt_parent.str() + "/linked";
  // A linked worktree holds a .git file pointing at the main repository's data, not a .git
  // directory.
  repo.git({"worktree", "add", "-q", wt});
  EXPECT_TRUE(fs::is_regular_file(wt + "/.git"));
  EXPECT_TRUE(is_git_repo(wt));

  test::TempDir dangling;
  // The .git entry itself exists, but following it leads nowhere, so looking for the bare name is
  // not enough.
  fs::create_symlink(dangling.path() / "nowhere", dangling.path() / ".git");
  EXPECT_FALSE(is_git_repo(dangling.str()));

  EXPECT_FALSE(is_git_repo(""));
  EXPECT_FALSE(is_git_repo("."));
  // This names a real repository, so the refusal must come from the path being relative.
  EXPECT_FALSE(is_git_repo(fs::relative(repo.path()).string()));
  // The explicit length keeps the NUL. Cut off there, as a C string would be, the path would name
  // the valid repository.
  EXPECT_FALSE(is_git_repo(repo.path() + std::string("\0x", 2)));

  auto r = require_git_repo(dangling.str());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(RefExists, FalseInRepositoryWithoutCommits) {
  TestRepo repo = TestRepo::init();
  EXPECT_FALSE(ref_exists(repo.path(), "refs/heads/main"));
  // Before the first commit HEAD names main, but the ref itself does not exist yet.
  repo.commit_file("a", "a", "one");
  EXPECT_TRUE(ref_exists(repo.path(), "refs/heads/main"));
  EXPECT_FALSE(ref_exists(repo.path(), "refs/tags/main"));
}

}  // namespace
}  // namespace tw
