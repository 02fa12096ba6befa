#include "commands/git/staging.hpp"

#include <gtest/gtest.h>

#include "commands/git/working_status.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// The index's bytes of a path; nullopt when the index has no entry.
std::optional<std::string> staged_blob(const TestRepo& repo, const std::string& path) {
  auto out = repo.git_outcome({"--literal-pathspecs", "show", ":" + path});
  if (!out.success()) return std::nullopt;
  return out.out;
}

const std::vector<std::string> kOddNames = {
    "plain.txt", "with space.txt", "quote\"d.txt", "tab\there.txt", "\xC3\xBCml\xC3\xA4ut.txt",
    "a -> b.txt", "-dash.txt", ":!plain.txt", "*.txt", "dir/nested file.txt",
};

TEST(Staging, StageUnstageAndDiscardEachFileAlone) {
  auto repo = TestRepo::init();
  for (const auto& n : kOddNames) repo.write(n, "base " + n + "\n");
  repo.commit_all("base");
  for (const auto& n : kOddNames) repo.write(n, "changed " + n + "\n");

  for (const auto& n : kOddNames) {
    SCOPED_TRACE(n);
    auto r = invoke("stage_file", {{"path", repo.path()}, {"filePath", n}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Json(nullptr));
    // Only this file moved: every other one still has its committed version.
    for (const auto& other : kOddNames) {
      std::string want = (other == n ? "changed " : "base ") + other + "\n";
      EXPECT_EQ(staged_blob(repo, other), want) << other;
    }
    r = invoke("unstage_file", {{"path", repo.path()}, {"filePath", n}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(staged_blob(repo, n), "base " + n + "\n");
    EXPECT_EQ(repo.read(n), "changed " + n + "\n");
  }

  for (const auto& n : kOddNames) {
    SCOPED_TRACE(n);
    auto r = invoke("discard_file_changes", {{"path", repo.path()}, {"filePath", n}});
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& other : kOddNames) {
      bool done = std::find(kOddNames.begin(), kOddNames.end(), other) <= std::find(kOddNames.begin(), kOddNames.end(), n);
      EXPECT_EQ(repo.read(other), (done ? "base " : "changed ") + other + "\n") << other;
    }
  }
}

TEST(Staging, DiscardKeepsStagedChanges) {
  auto repo = TestRepo::init();
  repo.commit_file("f.txt", "one\n", "base");
  repo.write("f.txt", "two\n");
  ASSERT_TRUE(stage_file(repo.path(), "f.txt").ok());
  repo.write("f.txt", "three\n");
  ASSERT_TRUE(discard_file_changes(repo.path(), "f.txt").ok());
  EXPECT_EQ(repo.read("f.txt"), "two\n");
  EXPECT_EQ(staged_blob(repo, "f.txt"), "two\n");
}

TEST(Staging, WholeTreeOperations) {
  auto repo = TestRepo::init();
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  repo.write(".gitignore", "*.log\n");
  repo.commit_all("base");
  repo.write("keep.txt", "k2\n");
  repo.remove("gone.txt");
  repo.write("new file.txt", "n\n");
  repo.write("noise.log", "ignored\n");

  ASSERT_TRUE(invoke("stage_all", {{"path", repo.path()}}).ok());
  auto s = read_working_dir_status(repo.path());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->staged.size(), 3u);
  EXPECT_TRUE(s->unstaged.empty());
  EXPECT_TRUE(s->untracked.empty());
  EXPECT_FALSE(staged_blob(repo, "noise.log"));

  ASSERT_TRUE(invoke("unstage_all", {{"path", repo.path()}}).ok());
  s = read_working_dir_status(repo.path());
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->staged.empty());
  EXPECT_EQ(s->untracked, std::vector<std::string>{"new file.txt"});

  ASSERT_TRUE(invoke("discard_all_changes", {{"path", repo.path()}}).ok());
  EXPECT_EQ(repo.read("keep.txt"), "k\n");
  EXPECT_EQ(repo.read("gone.txt"), "g\n");
  EXPECT_EQ(repo.read("new file.txt"), "n\n");
  EXPECT_EQ(repo.read("noise.log"), "ignored\n");
}

TEST(Staging, UnstagesInARepositoryWithoutCommits) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "a\n");
  repo.write("b c.txt", "b\n");
  ASSERT_TRUE(stage_all(repo.path()).ok());
  ASSERT_TRUE(head_is_unborn(repo.path()));

  auto r = invoke("unstage_file", {{"path", repo.path()}, {"filePath", "a.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(staged_blob(repo, "a.txt"));
  EXPECT_EQ(staged_blob(repo, "b c.txt"), "b\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");

  r = invoke("unstage_all", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(staged_blob(repo, "b c.txt"));
  EXPECT_EQ(repo.read("b c.txt"), "b\n");

  repo.commit_file("a.txt", "a\n", "first");
  EXPECT_FALSE(head_is_unborn(repo.path()));
}

TEST(Staging, DeletesOnlyTheListedUntrackedFiles) {
  auto repo = TestRepo::init();
  repo.write(".gitignore", "*.log\n");
  repo.commit_all("base");
  for (const char* f : {"untracked1", "untracked11", "x1", "with space", "-dash", "dir/a", "dir/b", "dir/keep.log",
                        "other/z"})
    repo.write(f, "u\n");

  auto r = invoke("delete_untracked_files",
                  {{"path", repo.path()}, {"filePaths", {"*1", "with space", "-dash", "dir"}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json(nullptr));
  for (const char* gone : {"with space", "-dash", "dir/a", "dir/b"}) EXPECT_FALSE(repo.exists(gone)) << gone;
  // "*1" is a name, not a wildcard; ignored files are never removed.
  for (const char* kept : {"untracked1", "untracked11", "x1", "dir/keep.log", "other/z"})
    EXPECT_TRUE(repo.exists(kept)) << kept;

  // A nested repository is never deleted, and that is no success.
  auto nested = repo.path() + "/nested";
  repo.write("nested/inner.txt", "i\n");
  repo.write("loose.txt", "l\n");
  test::run({"git", "init", "-q", nested});
  r = invoke("delete_untracked_files", {{"path", repo.path()}, {"filePaths", {"loose.txt", "nested/"}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not deleted: nested/. A folder that holds a git repository of its own is left alone.");
  EXPECT_FALSE(repo.exists("loose.txt"));
  EXPECT_EQ(repo.read("nested/inner.txt"), "i\n");

  r = invoke("delete_untracked_files", {{"path", repo.path()}, {"filePaths", Json::array()}});
  ASSERT_TRUE(r.ok());
  test::TempDir plain;
  r = invoke("delete_untracked_files", {{"path", plain.str()}, {"filePaths", Json::array()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(Staging, StashesOneFile) {
  auto repo = TestRepo::init();
  repo.write("a file.txt", "a\n");
  repo.write("other.txt", "o\n");
  repo.commit_all("base");
  repo.write("a file.txt", "a2\n");
  repo.write("other.txt", "o2\n");

  auto r = invoke("stash_file", {{"path", repo.path()}, {"filePath", "a file.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(repo.read("a file.txt"), "a\n");
  EXPECT_EQ(repo.read("other.txt"), "o2\n");
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Stash: a file.txt\n");

  // Nothing to stash: git exits 0 but stashes nothing, which is no success.
  r = invoke("stash_file", {{"path", repo.path()}, {"filePath", "a file.txt"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No local changes to save");
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Stash: a file.txt\n");

  // The path is a name: "*.txt" stashes that one file, not every .txt.
  repo.write("*.txt", "star\n");
  repo.git({"add", "--", "*.txt"});
  repo.write("a file.txt", "a3\n");
  r = invoke("stash_file", {{"path", repo.path()}, {"filePath", "*.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(repo.exists("*.txt"));
  EXPECT_EQ(repo.read("a file.txt"), "a3\n");
  EXPECT_EQ(repo.read("other.txt"), "o2\n");
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Stash: *.txt\nOn main: Stash: a file.txt\n");
}

TEST(Staging, RefusesWithoutARepositoryAndPassesGitFailuresOn) {
  test::TempDir plain;
  for (const char* cmd : {"stage_file", "unstage_file", "discard_file_changes", "stash_file"}) {
    SCOPED_TRACE(cmd);
    auto r = invoke(cmd, {{"path", plain.str()}, {"filePath", "x"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
  for (const char* cmd : {"stage_all", "unstage_all", "discard_all_changes"}) {
    SCOPED_TRACE(cmd);
    auto r = invoke(cmd, {{"path", plain.str()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
  auto repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "base");
  auto r = invoke("stage_file", {{"path", repo.path()}, {"filePath", "missing.txt"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "fatal: pathspec 'missing.txt' did not match any files");
}

}  // namespace
}  // namespace tw
