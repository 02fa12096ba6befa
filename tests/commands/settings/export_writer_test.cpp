#include "commands/settings/export_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::put;
using test::slurp;

std::string refusal(const std::string& path) {
  return "Refusing to write '" + path + "': only text/export files (md, markdown, txt, text, html, htm) may be written";
}

TEST(ExportWriter, Extensions) {
  TempDir dir;
  fs::create_directory(dir.path() / "notes.md");
  struct Row {
    std::string name;
    bool accepted;
  };
  std::vector<Row> rows = {
      {"review.md", true},   {"Review.MD", true},     {"notes.Markdown", true}, {"a.txt", true},
      {"a.TEXT", true},      {"r.html", true},        {"report.HTM", true},     {"a.tar.md", true},
      {"..md", true},        {"report.pdf", false},   {".md", false},           {"name.", false},
      {"README", false},     {"a.md.exe", false},     {"notes.md/file", false}, {"a.m\xc3\xa9", false},
      {"a.md ", false},      {"a.mdx", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = (dir.path() / r.name).string();
    auto s = write_text_file(path, "# Review\n");
    if (r.accepted) {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(slurp(path), "# Review\n");
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), refusal(path));
      EXPECT_FALSE(fs::is_regular_file(path));
    }
  }
}

TEST(ExportWriter, SizeLimit) {
  TempDir dir;
  const std::string at_limit(kTextExportLimit, 'x');
  std::string path = (dir.path() / "big.md").string();
  ASSERT_TRUE(write_text_file(path, at_limit).ok());
  EXPECT_EQ(fs::file_size(path), kTextExportLimit);

  const std::string over = at_limit + "y";
  auto s = write_text_file((dir.path() / "over.md").string(), over);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Refusing to write file: content exceeds the 64 MB limit");
  EXPECT_FALSE(fs::exists(dir.path() / "over.md"));
  // The extension is judged first.
  std::string pdf = (dir.path() / "over.pdf").string();
  auto e = write_text_file(pdf, over);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), refusal(pdf));
}

TEST(ExportWriter, WritesReplacesAndFails) {
  TempDir dir;
  std::string path = (dir.path() / "review.html").string();
  ASSERT_TRUE(write_text_file(path, std::string(5000, 'o')).ok());
  ASSERT_TRUE(write_text_file(path, "<p>new</p>").ok());  // replaced, not appended
  EXPECT_EQ(slurp(path), "<p>new</p>");
  std::string empty = (dir.path() / "empty.txt").string();
  ASSERT_TRUE(write_text_file(empty, "").ok());
  EXPECT_TRUE(fs::is_regular_file(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);

  fs::create_directory(dir.path() / "taken.md");
  struct Row {
    std::string path, want;
  };
  for (const Row& r : std::vector<Row>{
           {dir.str() + "/missing/review.md", "Failed to write file: No such file or directory (os error 2)"},
           {dir.str() + "/taken.md", "Failed to write file: Is a directory (os error 21)"},
       }) {
    SCOPED_TRACE(r.path);
    auto s = write_text_file(r.path, "x");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), r.want);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A name that is a link (dotfile managers keep review.md as one) is written
// through when the file it leads to passes the extension rule too; the
// link stays.
TEST(ExportWriter, WritesThroughALinkToAnAllowedFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "dotfiles" / "deeper");
  put(dir.path() / "dotfiles" / "review.md", "old");
  put(dir.path() / "dotfiles" / "run.sh", "#!/bin/sh\n");
  fs::create_symlink("dotfiles/review.md", dir.path() / "review.md");
  fs::create_symlink(dir.path() / "dotfiles" / "deeper" / "notes.txt", dir.path() / "notes.md");  // not there yet
  fs::create_symlink("review.md", dir.path() / "chain.md");                                      // link to a link
  fs::create_symlink("dotfiles/run.sh", dir.path() / "run.md");
  fs::create_symlink("/dev/zero", dir.path() / "zero.md");
  fs::create_symlink("loop.md", dir.path() / "loop.md");
  struct Row {
    std::string name;
    std::string target;  // the file the content reaches
    std::string want;    // "" for success
  };
  const std::string kinds = "(md, markdown, txt, text, html, htm)";
  const std::vector<Row> rows = {
      {"review.md", "dotfiles/review.md", ""},
      {"notes.md", "dotfiles/deeper/notes.txt", ""},
      {"chain.md", "dotfiles/review.md", ""},
      {"run.md", "dotfiles/run.sh",
       "Refusing to write '" + dir.str() + "/run.md': it is a symbolic link to '" + dir.str() +
           "/dotfiles/run.sh', which is not a text/export file " + kinds},
      {"zero.md", "", "Refusing to write '" + dir.str() + "/zero.md': it is a symbolic link to '/dev/zero', which is "
                      "not a text/export file " + kinds},
      {"loop.md", "", "Failed to write file: Too many levels of symbolic links (os error 40)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path link = dir.path() / r.name;
    auto s = write_text_file(link.string(), "# Review\n");
    EXPECT_EQ(s.ok() ? "" : s.error(), r.want);
    EXPECT_TRUE(fs::is_symlink(link));
    if (r.want.empty()) {
      EXPECT_EQ(slurp(dir.path() / r.target), "# Review\n");
    }
  }
  EXPECT_EQ(slurp(dir.path() / "dotfiles" / "run.sh"), "#!/bin/sh\n");
}

TEST(ExportWriter, ThroughTheDispatcher) {
  TempDir dir;
  std::string path = dir.str() + "/Review.Md";
  auto ok = test::invoke("write_text_file", {{"path", path}, {"content", "# r\n"}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(ok->is_null());
  EXPECT_EQ(slurp(path), "# r\n");
  auto bad = test::invoke("write_text_file", {{"path", dir.str() + "/x.sh"}, {"content", "rm -rf ~"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), refusal(dir.str() + "/x.sh"));
}

}  // namespace
}  // namespace tw
