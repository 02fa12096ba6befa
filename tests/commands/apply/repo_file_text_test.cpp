/*
 * Exercises the pair of commands that read and overwrite a text file in a repository, calling them
 * by name and then looking at the disk. Reads must return the stored bytes unchanged or refuse
 * with a precise message. Writes must keep the file's mode, follow a link to its target and leave
 * no temporary file behind, whether they succeed or fail. Both share one set of path guards, so
 * the same hostile paths are tried against each.
 */
#include "commands/apply/repo_file_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/file_io.hpp"
#include "support/hostile_paths.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TestRepo;

Result<Json> read_text(const std::string& repo, const std::string& file) {
  return test::invoke("read_repo_file_text", {{"repoPath", repo}, {"filePath", file}});
}

Result<Json> write_text(const std::string& repo, const std::string& file, const std::string& content) {
  return test::invoke("write_repo_file_text", {{"repoPath", repo}, {"filePath", file}, {"content", content}});
}

// Names of leftover temporary files anywhere in the work tree.
std::vector<std::string> temp_files(const std::string& root) {
  std::vector<std::string> out;
  // The walk covers .git as well as the work tree, so a temporary file left in either place is
  // found.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().find(".tarnwell-tmp-") != std::string::npos) out.push_back(e.path().string());
  return out;
}

using test::slurp;

TEST(RepoFileText, GuardRefusals) {
  test::HostileRepo h;
  for (const auto& p : test::hostile_paths()) {
    SCOPED_TRACE(p.path);
    auto r = read_text(h.repo.path(), p.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), test::guard_message(p));
    auto w = write_text(h.repo.path(), p.path, "new\n");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), test::guard_message(p));
  }
  // The refusals alone don't prove that nothing was touched, so the file outside the repository is
  // compared and the missing path must not have been created.
  EXPECT_EQ(slurp(h.outside.path() / "secret.txt"), "secret\n");
  EXPECT_FALSE(h.repo.exists("missing.txt"));
  test::TempDir plain;
  for (const auto& r : {read_text(plain.str(), "a.txt"), write_text(plain.str(), "a.txt", "x")}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
}

TEST(RepoFileText, ReadsTextAsStored) {
  auto repo = TestRepo::init();
  // The NUL sits at index 8000, just past the first 8000 bytes, and the file still counts as text.
  // In bin.dat below it sits at index 2 and makes the file binary.
  std::string nul8000 = std::string(8000, 'a') + '\0' + "z\n";
  struct Row {
    std::string file, content, error;
  };
  // Each row's content is written to disk and read back. bin.dat is both binary and over the size
  // limit, and the binary message must win. In latin1.txt the byte 0xe9 is followed by a newline,
  // which can't be valid UTF-8.
  std::vector<Row> rows = {
      {"crlf.txt", "\xef\xbb\xbfone\r\ntwo", ""},
      {"empty.txt", "", ""},
      {"nul8000.txt", nul8000, ""},
      {"exact.txt", std::string(kEditLimitBytes, 'x'), ""},
      {"over.txt", std::string(kEditLimitBytes + 1, 'x'), "'over.txt' is too large to edit here (max 4 MB)"},
      {"bin.dat", std::string("ab\0cd", 5) + std::string(kEditLimitBytes, 'x'), "'bin.dat' is a binary file"},
      {"latin1.txt", "caf\xe9\n", "'latin1.txt' is not valid UTF-8 text"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    repo.write(r.file, r.content);
    auto got = read_text(repo.path(), r.file);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      // The comparison is byte for byte, so the byte order mark, the CRLF and the missing final
      // newline in crlf.txt must all survive.
      EXPECT_EQ(got->get<std::string>(), r.content);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.error);
    }
  }
}

TEST(RepoFileText, WriteReplacesTheFileAndKeepsItsMode) {
  auto repo = TestRepo::init();
  repo.write("tool.sh", "#!/bin/sh\necho old\n");
  repo.write("big.txt", std::string(kEditLimitBytes + 100, 'b'));
  const std::string file = repo.path() + "/tool.sh";
  // 0754 differs from the modes a newly created file usually gets, so a replacement that forgot to
  // copy the mode would show up below.
  ASSERT_EQ(::chmod(file.c_str(), 0754), 0);

  auto w = write_text(repo.path(), "tool.sh", "#!/bin/sh\necho new\r\n");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(w->is_null());
  EXPECT_EQ(repo.read("tool.sh"), "#!/bin/sh\necho new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0754u);
  auto back = read_text(repo.path(), "tool.sh");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->get<std::string>(), "#!/bin/sh\necho new\r\n");

  // A text file over the edit limit may still be replaced by a small one.
  ASSERT_TRUE(write_text(repo.path(), "big.txt", "small\n").ok());
  EXPECT_EQ(repo.read("big.txt"), "small\n");
  EXPECT_TRUE(temp_files(repo.path()).empty());
}

TEST(RepoFileText, WriteRefusalsLeaveTheFileAlone) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "old\n");
  repo.write("bin.dat", std::string("\0\1\2", 3));
  // With the naming pattern seen in TempNames, a leading dot, these 240 bytes and ".tarnwell-tmp-"
  // already make 1 + 240 + 14 = 255 bytes, the usual limit for a file name, before the process id
  // and the random part are added.
  const std::string long_name(240, 'n');
  repo.write(long_name, "old long\n");
  struct Row {
    std::string file, content, error, keeps;
  };
  std::vector<Row> rows = {
      {"a.txt", std::string(kEditLimitBytes + 1, 'x'), "New content is too large (max 4 MB)", "old\n"},
      {"bin.dat", "text\n", "'bin.dat' is a binary file \u2014 refusing to overwrite", std::string("\0\1\2", 3)},
      {"nothing.txt", "new\n", "File not found: nothing.txt", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file.substr(0, 20));
    auto w = write_text(repo.path(), r.file, r.content);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), r.error);
    // An empty keeps marks the row whose file never existed, where there is no content to compare;
    // its absence is checked after the loop.
    if (!r.keeps.empty()) {
      EXPECT_EQ(repo.read(r.file), r.keeps);
    }
  }
  EXPECT_FALSE(repo.exists("nothing.txt"));
  // A name that leaves no room for a suffix: the temporary file carries
  // only the name's first bytes, so the write goes through.
  auto long_write = write_text(repo.path(), long_name, "new long\n");
  EXPECT_TRUE(long_write.ok()) << long_write.error();
  EXPECT_EQ(repo.read(long_name), "new long\n");
  // The limit itself is allowed: exactly kEditLimitBytes is written, while the first row was
  // refused for one byte more.
  auto exact = write_text(repo.path(), "a.txt", std::string(kEditLimitBytes, 'x'));
  EXPECT_TRUE(exact.ok()) << exact.error();
  EXPECT_TRUE(temp_files(repo.path()).empty());
}

TEST(RepoFileText, WriteThroughALinkReplacesItsTarget) {
  auto repo = TestRepo::init();
  repo.write("docs/real.md", "old\n");
  fs::create_symlink("docs/real.md", repo.path() + "/link.md");
  ASSERT_TRUE(write_text(repo.path(), "link.md", "new\n").ok());
  // is_symlink looks at the link itself. Renaming the new content over link.md would have turned
  // it into a regular file and left docs/real.md old.
  EXPECT_TRUE(fs::is_symlink(repo.path() + "/link.md"));
  EXPECT_EQ(repo.read("docs/real.md"), "new\n");
  EXPECT_TRUE(temp_files(repo.path()).empty());
}

// A write takes away only what a killed write of its own left behind: never
// a file of the repository, however much it looks like a temporary file.
TEST(RepoFileText, WriteRemovesOnlyItsOwnLeftovers) {
  auto repo = TestRepo::init();
  // A leftover's name carries the id of the process that wrote it. An id whose process has ended
  // makes the file look abandoned rather than in use by a running write.
  const std::string gone = std::to_string(test::ended_pid());
  const std::string lookalike = "docs/.notes.0123456789abcdef.tmp";
  // The tracked file and the leftover have names of the same form with the same process id; what
  // sets them apart is that this one is committed and the other is written after the commit.
  const std::string tracked = "docs/.notes.md.tarnwell-tmp-" + gone + "-0123456789abcdef";
  const std::string leftover = "docs/.notes.md.tarnwell-tmp-" + gone + "-fedcba9876543210";
  repo.write("docs/notes.md", "old\n");
  repo.write(lookalike, "the user's\n");
  repo.write(tracked, "committed\n");
  repo.commit_all("files");
  repo.write(leftover, "half written");
  // All three files get the same age, so age can't be what decides which of them is removed.
  for (const std::string& f : {lookalike, tracked, leftover}) test::age(repo.path() + "/" + f, std::chrono::minutes(60));

  ASSERT_TRUE(write_text(repo.path(), "docs/notes.md", "new\n").ok());
  EXPECT_EQ(repo.read("docs/notes.md"), "new\n");
  EXPECT_EQ(repo.read(lookalike), "the user's\n");
  EXPECT_EQ(repo.read(tracked), "committed\n");
  EXPECT_FALSE(repo.exists(leftover));
}

TEST(RepoFileText, TempNames) {
  const std::string pid = std::to_string(::getpid());
  std::string a = temp_file_name("notes.md");
  std::string b = temp_file_name("notes.md");
  EXPECT_TRUE(a.starts_with(".notes.md.tarnwell-tmp-" + pid + "-")) << a;
  EXPECT_NE(a, b) << "two writes in one process must not share a temporary file";
  // A name that isn't valid UTF-8 is replaced by "file" instead of being copied into the temporary
  // name.
  EXPECT_TRUE(temp_file_name("caf\xe9").starts_with(".file.tarnwell-tmp-" + pid + "-"));
}

}  // namespace
}  // namespace tw
