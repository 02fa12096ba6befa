/*
 * Checks that TrackedFileCheck gives the same yes or no for a path as reviewer_file, the check it
 * is compared with. TrackedScene commits plain files and then alters the working tree, so that
 * git's index and the disk disagree. One check object may keep what it learnt about folders
 * between questions, so the tests ask in sequence, with fresh objects, and after a link was
 * planted between two questions. A new object must look at nested repositories again.
 */
#include "commands/repo_tools/tracked_file_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/repo_tools/repo_read_file.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TestRepo;

// A repository whose tracked files then meet every kind of change a path
// check must see through: links at the end and on the way, a folder gone,
// a nested repository, a FIFO.
struct TrackedScene {
  TestRepo repo = TestRepo::init();
  test::TempDir outside;

  TrackedScene() {
    // Gives links to this folder a real file f to reach, so a refusal cannot be put down to a
    // missing target.
    std::ofstream(outside.path() / "f") << "outside\n";
    for (const char* f : {"top.txt", "a/b/c.txt", "a/b/d.txt", "a/e.txt", "gone/f", "nest/f", "nest/g", "swap/f",
                          "to_inside", "to_outside", "to_git", "pipe", "dir_now", "ign/f"})
      repo.write(f, "x\n");
    // Each path must be a regular file at this point to enter the index; the changes below come
    // after it.
    repo.commit_all("tracked");
    const fs::path root = repo.path();
    fs::remove_all(root / "gone");
    test::run({"git", "init", "-q", repo.path() + "/nest"});
    // Ignores nest/f but not nest/g, so the two show whether the nested repository's own rules are
    // used.
    repo.write("nest/.gitignore", "/f\n");
    for (const char* f : {"to_inside", "to_outside", "to_git", "pipe", "dir_now"}) fs::remove(root / f);
    fs::create_symlink("a/e.txt", root / "to_inside");
    fs::create_symlink(outside.path() / "f", root / "to_outside");
    fs::create_symlink(".git/config", root / "to_git");
    // EXPECT is used since the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    fs::create_directory(root / "dir_now");
    fs::remove_all(root / "ign");
    fs::create_directory_symlink(outside.path(), root / "ign");
  }
};

TEST(TrackedFileCheck, AnswersAsReadFilesOwnCheck) {
  TrackedScene s;
  struct Row {
    const char* path;
    bool readable;
  };
  // The pipe passes because this answer concerns the path, not the file type; repo_read_file
  // refuses a FIFO at a later step. "./" and doubled slashes are accepted, but ".." is refused
  // even where it leads to a readable file.
  const Row rows[] = {
      {"top.txt", true},       {"a/b/c.txt", true},     {"a/b/d.txt", true},   {"a/e.txt", true},
      {"a/b/missing", false},  {"gone/f", false},       {"nest/f", false},     {"nest/g", true},
      {"to_inside", true},     {"to_outside", false},   {"to_git", false},     {"pipe", true},
      {"dir_now", false},      {"ign/f", false},        {"a", false},          {"./a/e.txt", true},
      {"a//e.txt", true},      {"a/../top.txt", false}, {".git/config", false}, {"", false},
  };
  // Asked in this order by one check, and each alone by a fresh one: the
  // answers kept along the way change none.
  TrackedFileCheck shared(s.repo.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(reviewer_file(s.repo.path(), row.path, true).ok(), row.readable);
    EXPECT_EQ(shared.readable(row.path), row.readable);
    EXPECT_EQ(TrackedFileCheck(s.repo.path()).readable(row.path), row.readable);
  }
}

TEST(TrackedFileCheck, ALinkPlantedAfterTheFolderWasSeenIsStillRefused) {
  struct Row {
    const char* name;
    const char* asked_first;  // the folder's answer is kept from here
    const char* asked_then;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*plant)(const fs::path& root, const fs::path& outside);
  };
  const Row rows[] = {
      {"the folder swapped for a link", "swap/f", "swap/f",
       [](const fs::path& r, const fs::path& out) {
         fs::remove_all(r / "swap");
         fs::create_directory_symlink(out, r / "swap");
       }},
      {"a folder above swapped for a link", "a/b/c.txt", "a/b/d.txt",
       [](const fs::path& r, const fs::path& out) {
         // The folder is moved away and b/d.txt is made outside, so the second path still leads to
         // an existing file, now through a link two levels up.
         fs::rename(r / "a", r / "a-moved");
         fs::create_directory_symlink(out, r / "a");
         fs::create_directories(out / "b");
         std::ofstream(out / "b" / "d.txt") << "outside\n";
       }},
      {"a file beside it swapped for a link", "a/b/c.txt", "a/b/d.txt",
       [](const fs::path& r, const fs::path& out) {
         fs::remove(r / "a/b/d.txt");
         fs::create_symlink(out / "f", r / "a/b/d.txt");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Planting damages the scene, so each row needs its own.
    TrackedScene fresh;
    TrackedFileCheck check(fresh.repo.path());
    // Must come before the planting: it makes the check learn about the folder while that is still
    // a real one.
    ASSERT_TRUE(check.readable(row.asked_first));
    row.plant(fresh.repo.path(), fresh.outside.path());
    EXPECT_FALSE(check.readable(row.asked_then));
    EXPECT_FALSE(reviewer_file(fresh.repo.path(), row.asked_then, true).ok());
  }
}

TEST(TrackedFileCheck, ANestedRepositoryFoundLaterIsAskedAboutInTheNextCall) {
  // What one call learnt of a folder is not the next call's answer.
  auto repo = TestRepo::init();
  repo.write("lib/secret.env", "x\n");
  repo.commit_all("tracked");
  // The temporary object ends with this statement, so nothing it learnt can reach the check made
  // after git init.
  ASSERT_TRUE(TrackedFileCheck(repo.path()).readable("lib/secret.env"));
  test::run({"git", "init", "-q", repo.path() + "/lib"});
  repo.write("lib/.gitignore", "*.env\n");
  EXPECT_FALSE(TrackedFileCheck(repo.path()).readable("lib/secret.env"));
}

}  // namespace
}  // namespace tw
