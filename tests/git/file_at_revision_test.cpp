/*
 * Checks what reading a file at a git revision gives: the bytes as a checkout would write them,
 * absence as a result of its own, or an error with a set message. The tests build a repository or
 * a folder, call read_file_at_revision and compare kind, bytes or error text. Absence and an
 * exceeded bound are successful results, so ok() is checked first and kind after it. Attributes,
 * filters and language settings have to be in place before the read that is meant to meet them.
 */
#include "git/file_at_revision.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/silent_server.hpp"
#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::TestRepo;
using Kind = FileAtRevision::Kind;

// git ends the hash it prints with a line feed, which would spoil both the object path and the
// expected message that FailureMessages builds from it.
std::string chomped(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(FileAtRevision, PresentAbsentAndEmptyAreTold) {
  TestRepo repo = TestRepo::init();
  // Seven bytes, with the length given because the first is a NUL and would end the literal.
  const std::string binary("\0\xff\xfe ok\n", 7);
  repo.write("Content/Maps/Level.umap", binary);
  repo.write("empty.txt", "");
  repo.write("a.txt", "first\n");
  // The id of the first of three commits, so it names the same state as HEAD~2.
  std::string first = repo.commit_all("one");
  repo.commit_file("a.txt", "second\n", "two");
  repo.commit_file("later.txt", "added later\n", "three");
  repo.write("only-on-disk.txt", "x");

  struct Row {
    std::string revision, path;
    Kind kind;
    std::string bytes;
  };
  // An empty file and a missing one both have empty bytes, and kind alone tells them apart. A path
  // with backslashes must find the same entry as one with slashes, and a file on disk that was
  // never committed is absent.
  const Row rows[] = {
      {"HEAD", "a.txt", Kind::present, "second\n"},
      {first, "a.txt", Kind::present, "first\n"},
      {"HEAD~2", "a.txt", Kind::present, "first\n"},
      {"HEAD", "Content\\Maps\\Level.umap", Kind::present, binary},
      {"HEAD", "Content/Maps/Level.umap", Kind::present, binary},
      {"HEAD", "empty.txt", Kind::present, ""},
      {first, "later.txt", Kind::absent, ""},
      {"HEAD", "only-on-disk.txt", Kind::absent, ""},
      {"main", "no/such/file", Kind::absent, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.revision + ":" + row.path);
    auto r = read_file_at_revision(repo.path(), row.revision, row.path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, row.kind);
    EXPECT_EQ(r->bytes, row.bytes);
  }
}

TEST(FileAtRevision, FailureMessages) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  repo.commit_file("dir/b.txt", "b\n", "two");
  // A blob missing from the object store: git fails for another reason.
  std::string blob = chomped(repo.git({"rev-parse", "HEAD:dir/b.txt"}));
  // A loose object lies in a folder named by the first two digits of its hash, in a file named by
  // the rest. Removing it leaves the tree entry, so the path is still found but its content cannot
  // be read.
  std::filesystem::remove(std::filesystem::path(repo.path()) / ".git/objects" / blob.substr(0, 2) / blob.substr(2));

  struct Row {
    std::string revision, path, message;
  };
  // HEAD~7 reaches past the two commits. The unknown id is tried with a path that is on disk and
  // one that is not, and the revision is blamed both times. In the last row the message repeats
  // the path as given, with its backslash, while git's own part has a slash.
  const Row rows[] = {
      {"no-such-branch", "a.txt", "Revision 'no-such-branch' was not found in this repository"},
      {"HEAD~7", "a.txt", "Revision 'HEAD~7' was not found in this repository"},
      {"0123456789abcdef0123456789abcdef01234567", "a.txt",
       "Revision '0123456789abcdef0123456789abcdef01234567' was not found in this repository"},
      {"0123456789abcdef0123456789abcdef01234567", "not/on/disk.txt",
       "Revision '0123456789abcdef0123456789abcdef01234567' was not found in this repository"},
      {"HEAD", "dir\\b.txt",
       "Failed to read 'dir\\b.txt' at revision 'HEAD': error: cannot read object " + blob + " 'dir/b.txt'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.revision + ":" + row.path);
    auto r = read_file_at_revision(repo.path(), row.revision, row.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.message);
  }
}

TEST(FileAtRevision, FiltersOfTheCheckoutApply) {
  TestRepo repo = TestRepo::init();
  repo.write(".gitattributes", "*.txt eol=crlf\n");
  repo.write("a.txt", "one\ntwo\n");
  repo.commit_all("crlf on checkout");
  // Stored with LF, a checkout writes CRLF.
  EXPECT_EQ(repo.git({"cat-file", "blob", "HEAD:a.txt"}), "one\ntwo\n");
  auto r = read_file_at_revision(repo.path(), "HEAD", "a.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  // The 8 stored bytes come back as 10, with one carriage return for each line.
  EXPECT_EQ(r->bytes, "one\r\ntwo\r\n");
}

TEST(FileAtRevision, LfsContentPresentThenMissing) {
  TestRepo repo = TestRepo::init();
  // --local writes the LFS filters to this repository's config and leaves the user's alone. This
  // and the track call must come before the commit, or the file would be stored whole instead of
  // as a pointer.
  repo.git({"lfs", "install", "--local"});
  repo.git({"lfs", "track", "*.uasset"});
  repo.write("Hero.uasset", "package bytes\n");
  repo.commit_all("lfs asset");
  // The repository stores a pointer; the reader smudges it to the content.
  EXPECT_NE(repo.git({"cat-file", "blob", "HEAD:Hero.uasset"}).find("git-lfs"), std::string::npos);
  auto r = read_file_at_revision(repo.path(), "HEAD", "Hero.uasset");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes, "package bytes\n");

  // Content gone and no remote to fetch it from.
  std::filesystem::remove_all(std::filesystem::path(repo.path()) / ".git/lfs/objects");
  r = read_file_at_revision(repo.path(), "HEAD", "Hero.uasset");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The old version of this file is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or "
            "check your network connection, then try again.");
  // The two literals above have 100 and 46 characters. A change of the wording has to change this
  // number as well.
  EXPECT_EQ(r.error().size(), 146u);
}

TEST(FileAtRevision, ByteBoundStopsReadingPastIt) {
  TestRepo repo = TestRepo::init();
  repo.write("ten.bin", std::string(10, 'x'));
  repo.write("big.bin", std::string(4 << 20, 'y'));
  repo.commit_all("sizes");

  struct Row {
    std::string path;
    std::size_t bound;
    Kind kind;
    std::size_t size;
  };
  // The bound is inclusive: 10 bytes pass a bound of 10 and exceed one of 9. A file over the bound
  // comes back with no bytes rather than a shortened content, and a missing file is still absent
  // with a bound set.
  const Row rows[] = {
      {"ten.bin", 10, Kind::present, 10}, {"ten.bin", 9, Kind::over_bound, 0}, {"ten.bin", 0, Kind::over_bound, 0},
      {"big.bin", 1024, Kind::over_bound, 0}, {"big.bin", 4 << 20, Kind::present, 4 << 20},
      {"missing.bin", 5, Kind::absent, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " bound " + std::to_string(row.bound));
    auto r = read_file_at_revision(repo.path(), "HEAD", row.path, row.bound);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, row.kind);
    EXPECT_EQ(r->bytes.size(), row.size);
  }
}

TEST(FileAtRevision, GitThatCannotRunIsReported) {
  test::TempDir dir;
  // Not a repository at all: git refuses, and the message says why.
  auto r = read_file_at_revision(dir.str() + "/missing", "HEAD", "a.txt");
  ASSERT_FALSE(r.ok());
  // rfind at position 0 tests for a prefix. The reason that follows is left open and printed on
  // failure.
  EXPECT_EQ(r.error().rfind("Failed to read 'a.txt' at revision 'HEAD': ", 0), 0u) << r.error();
}

// A user's git speaks the user's language (Debian ships git's translations;
// C.UTF-8 is built in and honours LANGUAGE): absence is told all the same.
TEST(FileAtRevision, AbsenceIsToldInTheUsersLanguage) {
  test::ScopedEnv lc_all("LC_ALL", "C.UTF-8");
  test::ScopedEnv language("LANGUAGE", "fr");
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  repo.commit_file("Content/A.uasset", "asset", "two");
  repo.write("only-on-disk.txt", "x");
  // Asks git for a path this commit lacks, to learn whether its translations are installed.
  // Without them the rows would pass and prove nothing about language, so the test is skipped
  // instead.
  const ProcessOutcome said = repo.git_outcome({"cat-file", "-e", "HEAD~1:Content/A.uasset"});
  if (said.err.find("le chemin") == std::string::npos) GTEST_SKIP() << "git answers untranslated here: " << said.err;

  struct Row {
    std::string revision, path;
    Kind kind;
    // A non-empty error marks a row that must fail; its kind and bytes are then not looked at.
    std::string bytes, error;
  };
  const Row rows[] = {
      {"HEAD~1", "Content/A.uasset", Kind::absent, "", ""},
      {"HEAD~1", "Content\\A.uasset", Kind::absent, "", ""},
      {"HEAD", "only-on-disk.txt", Kind::absent, "", ""},
      {"HEAD", "Content/A.uasset", Kind::present, "asset", ""},
      {"nosuch", "a.txt", Kind::absent, "", "Revision 'nosuch' was not found in this repository"},
      {std::string(40, 'a'), "a.txt", Kind::absent, "",
       "Revision '" + std::string(40, 'a') + "' was not found in this repository"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.revision + ":" + row.path);
    auto r = read_file_at_revision(repo.path(), row.revision, row.path);
    if (!row.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, row.kind);
    EXPECT_EQ(r->bytes, row.bytes);
  }
  // The preview's reply for a file the revision lacks.
  auto preview = test::invoke("read_file_base64",
                              {{"repoPath", repo.path()}, {"filePath", "Content/A.uasset"}, {"rev", "HEAD~1"}});
  // Here absence is a failure with a message of its own, while read_file_at_revision reports it as
  // a success.
  ASSERT_FALSE(preview.ok());
  EXPECT_EQ(preview.error(), "'Content/A.uasset' does not exist at revision 'HEAD~1'");
}

// A filter that works slowly (a large Git LFS object on a slow link behaves
// so) runs to its end, however far it outlasts every transport bound.
TEST(FileAtRevision, ASlowFilterRunsToItsEnd) {
  test::ShortTransportBounds bounds;
  TestRepo repo = TestRepo::init();
  repo.write(".gitattributes", "*.bin filter=slow\n");
  repo.write("a.bin", "payload");
  repo.commit_all("add");
  // Until this line the filter named in .gitattributes has no command, so git committed the
  // payload unchanged. From here on a read waits three seconds and then gets its input copied to
  // its output.
  repo.git({"config", "filter.slow.smudge", "sleep 3; cat"});
  auto r = read_file_at_revision(repo.path(), "HEAD", "a.bin");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes, "payload");
}

}  // namespace
}  // namespace tw
