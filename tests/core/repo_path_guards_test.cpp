/*
 * Checks the guards that keep a requested file inside the work tree and out of .git. One guard
 * judges the path's text alone; the resolver also follows links on disk and judges where they end.
 * Its error for `../x` is the textual guard's, while a link such as `cfg` has a harmless name and
 * is caught only by its target. The last test covers the comparisons of absolute paths by whole
 * components.
 */
#include "core/repo_path_guards.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestRepo;

// Case is ignored for ASCII letters only. The last row spells the name with U+0131, a dotless i
// whose upper case is a plain I, so folding by Unicode rules could take it for .git.
TEST(PathGuards, DotGitComponent) {
  struct Row {
    std::string c;
    bool want;
  };
  for (const Row& r : std::vector<Row>{{".git", true}, {".GIT", true}, {".Git", true}, {".gitignore", false},
                                       {".git ", false}, {"git", false}, {"", false}, {".g\xc4\xb1t", false}}) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(is_dot_git_component(r.c), r.want);
  }
}

// Parts are judged from left to right and the first bad one names the error: `.git/../x` reports
// .git, `../.git` reports the traversal. A drive letter counts as absolute only with a slash or
// backslash after the colon, so `c:x` passes. Inside a path a backslash is an ordinary character,
// which makes `a\..\b` a single part.
TEST(PathGuards, TextualGuard) {
  const std::string ok;
  const std::string abs = "Only repository-relative paths are allowed";
  const std::string up = "Path traversal ('..') is not allowed";
  const std::string git = "Reading .git internals is not allowed";
  struct Row {
    std::string path, want;
  };
  std::vector<Row> rows = {
      {"docs/guide.md", ok}, {"./docs/guide.md", ok}, {"docs//guide.md", ok}, {"docs/./guide.md", ok},
      {"", ok},              {"..", up},              {"../x", up},          {"a/../b", up},
      {"a/..", up},          {".git/config", git},    {"sub/.GIT/HEAD", git}, {"vendor/lib/.Git", git},
      {"docs/.gitignore", ok}, {".github/workflows/ci.yml", ok}, {"..foo", ok},
      {".git/../x", git},    {"../.git", up},         {"/etc/passwd", abs},  {"\\x", abs},
      {"C:/x", abs},         {"c:\\x", abs},          {"c:x", ok},           {"c:", ok},
      {"a\\..\\b", ok},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto s = validate_relative_repo_path(r.path);
    EXPECT_EQ(s.ok() ? std::string() : s.error(), r.want);
  }
}

TEST(PathGuards, ResolvesFilesInsideTheWorkTree) {
  auto repo = TestRepo::init();
  TempDir outside;
  repo.write("docs/a.txt", "a\n");
  repo.write("c:x", "odd name\n");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // linked to.
  std::ofstream(outside.path() / "secret.txt") << "s";
  fs::create_symlink(outside.path() / "secret.txt", repo.path() + "/out");
  fs::create_symlink(repo.path() + "/.git/config", repo.path() + "/cfg");
  fs::create_symlink("docs/a.txt", repo.path() + "/inside");
  TempDir links;
  fs::create_symlink(repo.path(), links.path() / "repo");
  std::string linked_repo = (links.path() / "repo").string();
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a link.
  std::string canonical_a = fs::canonical(repo.path() + "/docs/a.txt").string();

  struct Row {
    std::string repo, file, want_path, want_error;
  };
  // `inside` yields the path of its target, not of the link. The empty path means the root, hence
  // a directory. The explicit length 3 keeps the NUL byte in the name, and the error returns it
  // whole.
  std::vector<Row> rows = {
      {repo.path(), "docs/a.txt", canonical_a, ""},
      {repo.path(), "inside", canonical_a, ""},
      {linked_repo, "docs/a.txt", canonical_a, ""},
      {repo.path(), "c:x", fs::canonical(repo.path() + "/c:x").string(), ""},
      {repo.path(), "out", "", "Path escapes the repository"},
      {repo.path(), "cfg", "", "Accessing .git internals is not allowed"},
      {repo.path(), "docs", "", "'docs' is a directory"},
      {repo.path(), "", "", "'' is a directory"},
      {repo.path(), "missing.txt", "", "File not found: missing.txt"},
      {repo.path(), "../x", "", "Path traversal ('..') is not allowed"},
      {repo.path(), std::string("a\0b", 3), "", "File not found: " + std::string("a\0b", 3)},
      {repo.path() + "/nowhere", "a", "", "Cannot resolve repository root: No such file or directory (os error 2)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    auto got = resolve_repo_file(r.repo, r.file);
    if (r.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, r.want_path);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.want_error);
    }
  }
}

// `/repo2/a` shares the characters of `/repo` but not the component. The root `/` already ends in
// a slash and needs to match as well. In the last line .git lies in the root's own path, not below
// it, and so does not count.
TEST(PathGuards, ContainmentIsByComponent) {
  EXPECT_TRUE(is_within("/repo", "/repo"));
  EXPECT_TRUE(is_within("/repo", "/repo/a"));
  EXPECT_FALSE(is_within("/repo", "/repo2/a"));
  EXPECT_FALSE(is_within("/repo", "/"));
  EXPECT_TRUE(is_within("/", "/x"));
  EXPECT_TRUE(has_dot_git_below("/repo", "/repo/x/.GIT/y"));
  EXPECT_FALSE(has_dot_git_below("/r/.git/w", "/r/.git/w/x"));
}

}  // namespace
}  // namespace tw
