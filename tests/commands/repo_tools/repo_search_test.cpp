#include "commands/repo_tools/repo_search.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

Result<Json> grep(const std::string& repo, const std::string& pattern, Json glob = nullptr) {
  return test::invoke("repo_grep", {{"repoPath", repo}, {"pattern", pattern}, {"fileGlob", glob}});
}

Result<Json> list(const std::string& repo, Json filter = nullptr) {
  return test::invoke("repo_list_files", {{"repoPath", repo}, {"filter", filter}});
}

TEST(RepoGrep, Searches) {
  auto repo = TestRepo::init();
  repo.write("src/main.cpp", "int main() {\n  return a-x;\n}\n");
  repo.write("docs/guide.md", "a b c\n--version here\n");
  repo.write("data.bin", std::string("main\0main\n", 10));
  repo.commit_all("files");
  repo.git({"config", "color.ui", "always"});
  struct Row {
    std::string pattern;
    Json glob;
    std::string want;
  };
  std::vector<Row> rows = {
      {"main", nullptr, "src/main.cpp:1:int main() {"},
      {"-x", nullptr, "src/main.cpp:2:  return a-x;"},
      {"--version", nullptr, "docs/guide.md:2:--version here"},
      {" b ", nullptr, "docs/guide.md:1:a b c"},
      {"^(int|a) ", nullptr, "docs/guide.md:1:a b c\nsrc/main.cpp:1:int main() {"},
      {"[a-z]", "*.md", "docs/guide.md:1:a b c\ndocs/guide.md:2:--version here"},
      {"main", "   ", "src/main.cpp:1:int main() {"},
      {"nothing-like-this", nullptr, "No matches found."},
      {"main", "*.md", "No matches found."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pattern);
    auto got = grep(repo.path(), r.pattern, r.glob);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), r.want);
  }
}

TEST(RepoGrep, Refusals) {
  auto repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "a");
  for (std::string p : {"", "   ", "\t\n"}) {
    auto got = grep(repo.path(), p);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Search pattern must not be empty");
  }
  auto bad = grep(repo.path(), "(");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("fatal:")) << bad.error();
  test::TempDir plain;
  auto not_repo = grep(plain.str(), "a");
  ASSERT_FALSE(not_repo.ok());
  EXPECT_EQ(not_repo.error(), "Not a valid git repository");
}

TEST(RepoGrep, ShowsAtMost200Lines) {
  auto repo = TestRepo::init();
  std::string content;
  std::string want;
  for (int i = 1; i <= 250; ++i) {
    content += "hit " + std::to_string(i) + "\n";
    if (i <= 200) want += (i > 1 ? "\n" : "") + std::string("f.txt:") + std::to_string(i) + ":hit " + std::to_string(i);
  }
  repo.commit_file("f.txt", content, "hits");
  auto got = grep(repo.path(), "hit");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->get<std::string>(),
            want + "\n... (truncated \u2014 50 more matching lines; narrow the pattern or use file_glob)");
}

TEST(RepoListFiles, FiltersCaseInsensitively) {
  auto repo = TestRepo::init();
  auto empty = list(repo.path());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->get<std::string>(), "No files found.");

  repo.write("Docs/README.md", "r\n");
  repo.write("src/main.cpp", "m\n");
  repo.write("untracked.txt", "u\n");
  repo.git({"add", "Docs", "src"});
  struct Row {
    Json filter;
    std::string want;
  };
  std::vector<Row> rows = {
      {nullptr, "Docs/README.md\nsrc/main.cpp"},
      {"", "Docs/README.md\nsrc/main.cpp"},
      {"readme", "Docs/README.md"},
      {"MAIN", "src/main.cpp"},
      {"DOCS/r", "Docs/README.md"},
      {"untracked", "No files found."},
      {" main", "No files found."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.filter.dump());
    auto got = list(repo.path(), r.filter);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), r.want);
  }
}

TEST(RepoListFiles, NamesWithLineBreaksStayWhole) {
  // git ends each name with NUL; a name may hold a line feed or end in CR.
  auto repo = TestRepo::init();
  repo.write("new\nline.txt", "a\n");
  repo.write("plain.txt", "b\n");
  repo.write("cr\r", "c\n");
  repo.git({"add", "-A"});
  struct Row {
    Json filter;
    std::string want;
  };
  const std::vector<Row> rows = {
      {nullptr, "cr\r\nnew\nline.txt\nplain.txt"},
      {"line.txt", "new\nline.txt"},
      {"new", "new\nline.txt"},
      {"w\nl", "new\nline.txt"},
      {"cr\r", "cr\r"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.filter.dump());
    auto got = list(repo.path(), r.filter);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), r.want);
  }

  auto hit = grep(repo.path(), "^a$");
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_EQ(hit->get<std::string>(), "new\nline.txt:1:a");
}

TEST(RepoListFiles, ShowsAtMost2000Paths) {
  auto repo = TestRepo::init();
  std::string want;
  for (int i = 0; i < 2001; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    repo.write(name, "");
    if (i < 2000) want += (i ? "\n" : "") + std::string(name);
  }
  repo.git({"add", "."});
  auto got = list(repo.path());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->get<std::string>(), want + "\n... (truncated \u2014 1 more files; use a filter)");
  auto filtered = list(repo.path(), "F1999");
  ASSERT_TRUE(filtered.ok());
  EXPECT_EQ(filtered->get<std::string>(), "f1999.txt");
}

}  // namespace
}  // namespace tw
