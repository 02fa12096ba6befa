#include "commands/git/file_with_changes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::TempDir;
using test::TestRepo;

// Lines as "<marker><line_no>:<content>" (+ added, - removed, = unchanged).
std::vector<std::string> marks(const FileWithChanges& f) {
  std::vector<std::string> out;
  for (const auto& l : f.lines) {
    char m = l.change_type == "added" ? '+' : l.change_type == "removed" ? '-' : '=';
    out.push_back(std::string(1, m) + std::to_string(l.line_no) + ":" + l.content);
  }
  return out;
}
std::vector<std::string> marks(const Json& j) {
  FileWithChanges f;
  for (const auto& l : j["lines"]) f.lines.push_back({l["line_no"], l["content"], l["change_type"]});
  return marks(f);
}

TEST(FileWithChanges, ComparesTexts) {
  struct Row {
    std::string name, old_text, new_text;
    std::vector<std::string> want;
  };
  std::vector<Row> rows = {
      {"both empty", "", "", {}},
      {"new file", "", "a\r\nb\nc", {"+1:a", "+2:b", "+3:c"}},
      {"removed file", "a\nb\n", "", {"-0:a", "-0:b"}},
      {"identical", "a\nb\n", "a\nb\n", {"=1:a", "=2:b"}},
      {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", {"=1:a", "=2:b"}},
      {"middle line changed", "a\nb\nc\n", "a\nB\nc\n", {"=1:a", "-0:b", "+2:B", "=3:c"}},
      {"final line break gained", "a\nb", "a\nb\n", {"=1:a", "-0:b", "+2:b"}},
      {"single LF", "", "\n", {"+1:"}},
      {"lone CR splits when both sides exist", "x\n", "a\rb\n", {"-0:x", "+1:a\r", "+2:b"}},
      {"lone CR stays when one side is empty", "", "a\rb\n", {"+1:a\rb"}},
      {"empty new against non-empty old", "a\n", "", {"-0:a"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = compare_file_texts("p", r.old_text, r.new_text);
    EXPECT_EQ(marks(f), r.want);
    std::uint32_t add = 0, del = 0;
    for (const auto& l : f.lines) add += l.change_type == "added", del += l.change_type == "removed";
    EXPECT_EQ(f.additions, add);
    EXPECT_EQ(f.deletions, del);
  }
  EXPECT_EQ(to_json(compare_file_texts("p", "a\n", "b\n")).dump(),
            R"({"path":"p","lines":[{"line_no":0,"content":"a","change_type":"removed"},)"
            R"({"line_no":1,"content":"b","change_type":"added"}],"additions":1,"deletions":1})");
}

TEST(FileWithChanges, ReadsHeadIndexAndDisk) {
  auto repo = TestRepo::init();
  repo.write("f.txt", "a\nb\nc\n");
  repo.write("gone.txt", "g1\ng2\n");
  repo.write("staged-rm.txt", "r\n");
  repo.commit_all("base");
  repo.write("f.txt", "a\nB\nc\n");
  repo.git({"add", "f.txt"});
  repo.write("f.txt", "a\nB\nc\nd\n");
  repo.remove("gone.txt");
  repo.git({"rm", "-q", "staged-rm.txt"});
  repo.write("new.txt", "n1\nn2\n");
  repo.write("bad-utf8.txt", "\xff\xfe\n");
  repo.write("bad-utf8.txt", "\xff\xfe\n");
  TempDir outside;
  fs::create_symlink(outside.path() / "nowhere", repo.path() + "/dangling");

  struct Row {
    std::string file;
    bool staged;
    std::vector<std::string> want;
  };
  std::vector<Row> rows = {
      {"f.txt", true, {"=1:a", "-0:b", "+2:B", "=3:c"}},
      {"f.txt", false, {"=1:a", "-0:b", "+2:B", "=3:c", "+4:d"}},
      {"gone.txt", false, {"-0:g1", "-0:g2"}},
      {"staged-rm.txt", true, {"-0:r"}},
      {"new.txt", false, {"+1:n1", "+2:n2"}},
      {"bad-utf8.txt", false, {}},
      {"dangling", false, {}},
      {"../outside", true, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + (r.staged ? " staged" : ""));
    auto got = invoke("get_file_with_changes", {{"path", repo.path()}, {"filePath", r.file}, {"staged", r.staged}});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ((*got)["path"], r.file);
    EXPECT_EQ(marks(*got), r.want);
  }

  auto unborn = TestRepo::init();
  unborn.write("x.txt", "1\n");
  auto first = invoke("get_file_with_changes", {{"path", unborn.path()}, {"filePath", "x.txt"}, {"staged", false}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(marks(*first), std::vector<std::string>{"+1:1"});
}

TEST(FileWithChanges, GuardsTheFileOnDisk) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  TempDir outside;
  std::ofstream(outside.path() / "secret.txt") << "secret\n";
  fs::create_symlink(outside.path() / "secret.txt", repo.path() + "/out");
  fs::create_symlink(repo.path() + "/.git/config", repo.path() + "/cfg");
  repo.write("big.txt", std::string(kMaxShownFileBytes + 1, 'x'));
  repo.write("limit.txt", std::string(kMaxShownFileBytes - 1, 'x') + "\n");
  std::string nul_late(8001, 'x');
  nul_late[8000] = '\0';
  repo.write("late-nul.txt", nul_late);
  std::string nul_early(8001, 'x');
  nul_early[7999] = '\0';
  repo.write("bin.dat", nul_early);
  TempDir links;
  fs::create_symlink(repo.path(), links.path() / "repo");

  struct Row {
    std::string repo, file, want;
  };
  std::vector<Row> rows = {
      {repo.path(), "../x", "Path traversal ('..') is not allowed"},
      {repo.path(), "/etc/passwd", "Only repository-relative paths are allowed"},
      {repo.path(), ".git/config", "Reading .git internals is not allowed"},
      {repo.path(), "out", "Path escapes the repository"},
      {repo.path(), "cfg", "Reading .git internals is not allowed"},
      {repo.path(), "big.txt", "'big.txt' is too large to show (max 20 MB)"},
      {repo.path(), "bin.dat", "'bin.dat' is a binary file"},
      {repo.path(), "limit.txt", ""},
      {repo.path(), "late-nul.txt", ""},
      {(links.path() / "repo").string(), "a.txt", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    auto got = invoke("get_file_with_changes", {{"path", r.repo}, {"filePath", r.file}, {"staged", false}});
    if (r.want.empty()) {
      EXPECT_TRUE(got.ok()) << got.error();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.want);
    }
  }
  // The same bound and test hold for the version in HEAD.
  repo.git({"add", "bin.dat"});
  repo.git({"commit", "-q", "-m", "binary"});
  auto head_bin = invoke("get_file_with_changes", {{"path", repo.path()}, {"filePath", "bin.dat"}, {"staged", true}});
  EXPECT_EQ(head_bin.error(), "'bin.dat' is a binary file");
  EXPECT_EQ(invoke("get_file_with_changes", {{"path", "/nonexistent"}, {"filePath", "a"}, {"staged", false}}).error(),
            "Not a valid git repository");
}

}  // namespace
}  // namespace tw
