#include "commands/git/gitignore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

TEST(Gitignore, AppendsUnlessAnEqualLineExists) {
  struct Row {
    std::optional<std::string> before;  // nullopt: no file
    std::string pattern;
    std::string after;
  };
  const std::vector<Row> rows = {
      {std::nullopt, "*.log", "*.log\n"},
      {"", "*.log", "*.log\n"},
      {"a\n", "*.log", "a\n*.log\n"},
      {"a", "*.log", "a\n*.log\n"},
      {"a\r\n*.log\r\n", "*.log", "a\r\n*.log\r\n"},
      {"a\n  *.log\t\n", "*.log", "a\n  *.log\t\n"},
      {"a\n*.log\n", "  *.log ", "a\n*.log\n"},
      {"a\n", "  *.log ", "a\n  *.log \n"},
      {"/build\n", "build", "/build\nbuild\n"},
      {"Build\n", "build", "Build\nbuild\n"},
      {"a\n\nb\n", "", "a\n\nb\n"},
      {"a\n \n", "", "a\n \n"},
      {"a\n", "", "a\n\n"},
      {"\xE2\x80\x83x\xC2\xA0\n", "x", "\xE2\x80\x83x\xC2\xA0\n"},
  };
  auto repo = TestRepo::init();
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.before) + " + " + ::testing::PrintToString(r.pattern));
    repo.remove(".gitignore");
    if (r.before) repo.write(".gitignore", *r.before);
    auto reply = invoke("add_to_gitignore", {{"path", repo.path()}, {"pattern", r.pattern}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    EXPECT_EQ(repo.read(".gitignore"), r.after);
  }
}

TEST(Gitignore, RefusesAndLeavesTheFileAlone) {
  struct Row {
    std::string pattern;
    std::string content;  // bytes of .gitignore before and after
    std::string error;
  };
  const std::string bad_pattern = "Invalid .gitignore pattern: it must be one line without line breaks or NUL";
  const std::vector<Row> rows = {
      {"a\nb", "x\n", bad_pattern},
      {"a\r", "x\n", bad_pattern},
      {std::string("a\0b", 3), "x\n", bad_pattern},
      {"*.log", "\xFF\xFEx\n", "Failed to read .gitignore: the file is not valid UTF-8 text"},
  };
  auto repo = TestRepo::init();
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.pattern));
    repo.write(".gitignore", r.content);
    auto reply = add_to_gitignore(repo.path(), r.pattern);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), r.error);
    EXPECT_EQ(repo.read(".gitignore"), r.content);
  }

  repo.remove(".gitignore");
  test::TempDir outside;
  auto target = outside.path() / "target";
  { std::ofstream(target) << "outside\n"; }
  std::filesystem::create_symlink(target, std::filesystem::path(repo.path()) / ".gitignore");
  auto reply = add_to_gitignore(repo.path(), "*.log");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Refusing to edit .gitignore: it is a symbolic link");
  std::filesystem::remove(std::filesystem::path(repo.path()) / ".gitignore");
  std::filesystem::create_symlink(outside.path() / "dangling", std::filesystem::path(repo.path()) / ".gitignore");
  reply = add_to_gitignore(repo.path(), "*.log");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Refusing to edit .gitignore: it is a symbolic link");
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "dangling"));

  auto dir_repo = TestRepo::init();
  std::filesystem::create_directory(std::filesystem::path(dir_repo.path()) / ".gitignore");
  reply = add_to_gitignore(dir_repo.path(), "*.log");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Failed to read .gitignore: not a regular file");

  test::TempDir plain;
  reply = add_to_gitignore(plain.str(), "*.log");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Not a valid git repository");
  EXPECT_FALSE(std::filesystem::exists(plain.path() / ".gitignore"));
}

}  // namespace
}  // namespace tw
