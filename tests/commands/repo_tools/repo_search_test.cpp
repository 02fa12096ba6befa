/*
 * Checks the text that repo_grep and repo_list_files return for tracked files. The tests build a
 * repository, at times change its working tree after the commit, then call a command through grep
 * or list and compare the reply, mostly as a whole string, which pins order, separators and
 * truncation notes too. Finding nothing is a successful reply with a fixed sentence; errors are
 * kept for blank or malformed patterns and for folders that are not repositories. The link tests
 * also ask repo_read_file, because a search must not reveal what that command refuses.
 */
#include "commands/repo_tools/repo_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// A null glob means the whole repository is searched.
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
  // The explicit length of 10 keeps the bytes after the embedded NUL, which a plain literal would
  // drop. The file contains "main" twice, yet the rows below expect no hit from it.
  repo.write("data.bin", std::string("main\0main\n", 10));
  repo.commit_all("files");
  // With this setting git colours its output even into a pipe, so the replies would hold escape
  // codes unless the command turns colour off.
  repo.git({"config", "color.ui", "always"});
  struct Row {
    std::string pattern;
    Json glob;
    std::string want;
  };
  // Patterns starting with a dash must reach git as patterns, not options. " b " keeps its spaces,
  // since a trimmed "b" would still hit the guide but also other lines. The group with a bar needs
  // extended regular expressions. A glob of blanks counts as none.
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
  // Only the start is compared, because the rest of the message comes from git and its regex
  // library.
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

TEST(RepoGrep, ShowsOnlyWhatReadFileWouldShow) {
  // Tracked folders replaced in the working tree (`rm -r d && ln -s … d`):
  // git grep would read their files through the link. Each hit must pass
  // read_file's guards, and git must not read through the link at all: a
  // link to a tracked folder shows its hits under the folder's own name.
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    // Runs after the commit, so git's index still lists the files of the folder that is being
    // replaced.
    std::function<void(const TestRepo&, const fs::path& outside)> change;
    Json glob;
    std::string want;
    // Empty when the row has no such path; the read_file check is then skipped.
    std::string unreadable;  // a path read_file refuses, hidden from grep too
  };
  auto replace_by_link = [](const TestRepo& repo, const std::string& folder, const fs::path& target) {
    // The old folder must go first, as a link cannot be created over an existing name. A relative
    // target such as "ign" is resolved from the folder that holds the link.
    fs::remove_all(fs::path(repo.path()) / folder);
    fs::create_directory_symlink(target, fs::path(repo.path()) / folder);
  };
  // Hits from the two files that no row touches. They sort after those under d, so rows put the d
  // hits in front.
  const std::string tracked = "t:1:top SECRET\nx/f:1:x SECRET";
  const Row rows[] = {
      {"a tracked folder replaced by a link to an outside folder",
       [&](const TestRepo& r, const fs::path& out) { replace_by_link(r, "d", out); }, nullptr, tracked, "d/f"},
      {"a deeper folder replaced by a link to an outside folder",
       [&](const TestRepo& r, const fs::path& out) { replace_by_link(r, "d/sub", out); }, nullptr,
       "d/f:1:d SECRET\n" + tracked, "d/sub/f"},
      {"a tracked folder replaced by a link to an ignored folder",
       [&](const TestRepo& r, const fs::path&) { replace_by_link(r, "d", "ign"); }, nullptr, tracked, "d/f"},
      {"a link to a tracked folder: its hits under its own name only",
       [&](const TestRepo& r, const fs::path&) { replace_by_link(r, "d", "x"); }, nullptr, tracked, ""},
      {"a linked folder named by the file glob",
       [&](const TestRepo& r, const fs::path& out) { replace_by_link(r, "d", out); }, "d/*", "No matches found.",
       "d/f"},
      // No link: the folder became a repository of its own, whose rules
      // ignore the file, so read_file refuses it.
      {"a tracked folder that became a repository ignoring the file",
       [](const TestRepo& r, const fs::path&) {
         test::run({"git", "init", "-q", r.path() + "/d"});
         // The leading slash ties the rule to the top of d, so d/f is ignored while d/sub/f still
         // shows.
         r.write("d/.gitignore", "/f\n");
       },
       nullptr, "d/sub/f:1:d sub SECRET\n" + tracked, "d/f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto repo = TestRepo::init();
    test::TempDir outside;
    // The text holds the search word too. Reading through a link would therefore add a hit and
    // fail the comparison, not go unnoticed.
    std::ofstream(outside.path() / "f") << "SECRET outside\n";
    repo.write("t", "top SECRET\n");
    repo.write("d/f", "d SECRET\n");
    repo.write("d/sub/f", "d sub SECRET\n");
    repo.write("x/f", "x SECRET\n");
    repo.write(".gitignore", "ign/\n");
    repo.commit_all("tracked");
    repo.write("ign/f", "SECRET ignored\n");
    // Mirrors d/sub/f, so that with d linked to ign both tracked paths lead to a file that exists.
    repo.write("ign/sub/f", "SECRET ignored\n");
    row.change(repo, outside.path());
    auto got = grep(repo.path(), "SECRET", row.glob);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), row.want);
    if (!row.unreadable.empty()) {
      auto read = test::invoke("repo_read_file", {{"repoPath", repo.path()}, {"filePath", row.unreadable}});
      EXPECT_FALSE(read.ok()) << read->dump();
    }
  }
}

TEST(RepoGrep, EachCallLooksAtTheTreeAgain) {
  // What one search learnt of a folder is not the next one's answer: a
  // folder made a link between two searches hides its hits from the second.
  namespace fs = std::filesystem;
  auto repo = TestRepo::init();
  test::TempDir outside;
  std::ofstream(outside.path() / "f") << "SECRET outside\n";
  repo.write("d/f", "d SECRET\n");
  repo.write("t", "top SECRET\n");
  repo.commit_all("tracked");
  // This first search has to succeed with d/f in it; otherwise the second could hide the hit for
  // some other reason.
  auto before = grep(repo.path(), "SECRET");
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->get<std::string>(), "d/f:1:d SECRET\nt:1:top SECRET");
  fs::remove_all(fs::path(repo.path()) / "d");
  fs::create_directory_symlink(outside.path(), fs::path(repo.path()) / "d");
  auto after = grep(repo.path(), "SECRET");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->get<std::string>(), "t:1:top SECRET");
}

TEST(RepoListFiles, FiltersCaseInsensitively) {
  auto repo = TestRepo::init();
  auto empty = list(repo.path());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->get<std::string>(), "No files found.");

  repo.write("Docs/README.md", "r\n");
  repo.write("src/main.cpp", "m\n");
  repo.write("untracked.txt", "u\n");
  // Staging is enough to be listed, no commit is needed. The third file is left out on purpose.
  repo.git({"add", "Docs", "src"});
  struct Row {
    Json filter;
    std::string want;
  };
  // The filter is a substring of the whole path, matched without regard to case, so "DOCS/r" spans
  // the slash. An empty filter is the same as none, but blanks are not trimmed: " main" finds
  // nothing.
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
  // The "w\nl" row matches across the line feed, which works only if the name was never split
  // there. The "cr\r" row fails if a trailing CR is stripped from the name or the filter.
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

  // Only the file with the line feed in its name contains a line "a", so this checks that grep
  // keeps such a name whole as well.
  auto hit = grep(repo.path(), "^a$");
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_EQ(hit->get<std::string>(), "new\nline.txt:1:a");
}

TEST(RepoListFiles, ShowsAtMost2000Paths) {
  auto repo = TestRepo::init();
  std::string want;
  for (int i = 0; i < 2001; ++i) {
    char name[16];
    // Four padded digits make git's byte order equal the numeric order, so f0000 to f1999 are
    // shown and f2000 is the one file left over.
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    repo.write(name, "");
    if (i < 2000) want += (i ? "\n" : "") + std::string(name);
  }
  repo.git({"add", "."});
  auto got = list(repo.path());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->get<std::string>(), want + "\n... (truncated \u2014 1 more files; use a filter)");
  // A filter with a single match gives a reply without the truncation note.
  auto filtered = list(repo.path(), "F1999");
  ASSERT_TRUE(filtered.ok());
  EXPECT_EQ(filtered->get<std::string>(), "f1999.txt");
}

}  // namespace
}  // namespace tw
