// The commands that read or write work-tree files themselves, in a
// repository whose work tree is another folder (core.worktree): each answers
// from the folder git's status and diffs use, never from a file of the same
// name beside `.git`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {
namespace fs = std::filesystem;
using test::invoke;
using test::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(WorkTreeElsewhere, ReadersAnswerFromTheConfiguredWorkTree) {
  TempDir dir;
  const fs::path repo = dir.path() / "repo", tree = dir.path() / "tree";
  fs::create_directories(tree);
  test::run({"git", "init", "-q", "-b", "main", repo.string()});
  test::run({"git", "-C", repo.string(), "config", "core.worktree", "../../tree"});
  write_all(tree / "h.txt", "hello\n");
  test::run({"git", "-C", repo.string(), "add", "h.txt"});
  auto committed = test::run({"git", "-C", repo.string(), "commit", "-q", "-m", "one"});
  ASSERT_EQ(committed.exit_code, 0) << committed.err;
  write_all(tree / "h.txt", "hello\nworld\n");
  // A file of the same name beside .git, which git does not look at.
  write_all(repo / "h.txt", "decoy\n");

  const std::string r = repo.string();
  const Json changes = {{"path", r}, {"filePath", "h.txt"}, {"staged", false}};
  struct Row {
    std::string command;
    Json args;
    Json want;
  };
  const Row rows[] = {
      {"get_file_with_changes", changes,
       Json::parse(R"({"path":"h.txt","lines":[{"line_no":1,"content":"hello","change_type":"unchanged"},)"
                   R"({"line_no":2,"content":"world","change_type":"added"}],"additions":1,"deletions":0})")},
      {"read_file_base64", {{"repoPath", r}, {"filePath", "h.txt"}, {"rev", nullptr}}, base64_encode("hello\nworld\n")},
      {"read_repo_file_text", {{"repoPath", r}, {"filePath", "h.txt"}}, "hello\nworld\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    auto got = invoke(row.command, row.args);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, row.want);
  }
  // git itself, for comparison: the same one added line.
  auto diff = invoke("get_local_file_diff", changes);
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_EQ(diff->at("stats"), (Json{{"files_changed", 1}, {"insertions", 1}, {"deletions", 0}}));

  // A write lands in the work tree too.
  auto wrote = invoke("write_repo_file_text", {{"repoPath", r}, {"filePath", "h.txt"}, {"content", "fixed\n"}});
  ASSERT_TRUE(wrote.ok()) << wrote.error();
  EXPECT_EQ(read_all(tree / "h.txt"), "fixed\n");
  EXPECT_EQ(read_all(repo / "h.txt"), "decoy\n");
}

}  // namespace
}  // namespace tw
