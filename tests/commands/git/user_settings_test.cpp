// Settings found in real users' global git configuration never change an
// answer: each is set in a scratch global configuration and every answer is
// compared with the one given without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// Points GIT_CONFIG_GLOBAL at a new file that includes the test's own
// global configuration and adds one setting; the old value comes back at
// the end of the scope.
class ScratchGlobalConfig {
 public:
  ScratchGlobalConfig(const std::string& key, const std::string& value) : saved_(std::getenv("GIT_CONFIG_GLOBAL")) {
    file_ = (dir_.path() / "gitconfig").string();
    std::ofstream(file_) << "[include]\n\tpath = " << saved_ << "\n";
    auto set = test::run({"git", "config", "--file", file_, key, value});
    if (set.exit_code != 0) throw std::runtime_error(set.err);
    setenv("GIT_CONFIG_GLOBAL", file_.c_str(), 1);
  }
  ~ScratchGlobalConfig() { setenv("GIT_CONFIG_GLOBAL", saved_.c_str(), 1); }
  ScratchGlobalConfig(const ScratchGlobalConfig&) = delete;
  ScratchGlobalConfig& operator=(const ScratchGlobalConfig&) = delete;

 private:
  test::TempDir dir_;
  std::string saved_;
  std::string file_;
};

struct Query {
  std::string name;
  std::string command;
  Json args;
};

TEST(UserSettings, NeverChangeAnAnswer) {
  // A submodule with two commits, added to a repository whose root commit
  // has a file, then moved back one commit (a committed change) and forward
  // again in the working tree (an unstaged change).
  auto sub = TestRepo::init();
  const std::string s1 = sub.commit_file("s.txt", "one\n", "s1");
  sub.commit_file("s.txt", "two\n", "s2");
  auto repo = TestRepo::init();
  repo.write("a.txt", "root file\n");
  const std::string root = repo.commit_all("root");
  repo.git({"submodule", "add", "-q", sub.url(), "sm"});
  repo.commit_all("add submodule");
  test::run({"git", "checkout", "-q", "--detach", s1}, repo.path() + "/sm");
  const std::string bump = repo.commit_all("move submodule");
  test::run({"git", "checkout", "-q", "--detach", "main"}, repo.path() + "/sm");
  // A repository whose only change is an untracked file.
  sub.write("untracked.txt", "u\n");

  const Json at = {{"path", repo.path()}};
  auto with = [&](Json extra) {
    Json a = at;
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  };
  const std::vector<Query> queries = {
      {"root commit diff", "get_diff", with({{"commit", root}})},
      {"submodule commit diff", "get_diff", with({{"commit", bump}})},
      {"submodule file diff", "get_file_diff", with({{"commit", bump}, {"filePath", "sm"}})},
      {"submodule commit files", "get_commit_files", with({{"commit", bump}})},
      {"submodule local diff", "get_local_file_diff", with({{"filePath", "sm"}, {"staged", false}})},
      {"local changes", "get_local_changes_diff", with({{"scope", "all"}})},
      {"unstaged changes", "get_local_changes_diff", with({{"scope", "unstaged"}})},
      {"untracked only", "get_repo_info", {{"path", sub.path()}}},
      {"working tree status", "get_working_dir_status", {{"path", sub.path()}}},
  };
  std::vector<Json> plain;
  for (const auto& q : queries) {
    auto got = invoke(q.command, q.args);
    ASSERT_TRUE(got.ok()) << q.name << ": " << got.error();
    plain.push_back(*got);
  }
  // The answers compared against are the ones that show each change.
  EXPECT_EQ(plain[0]["files"].size(), 1u);
  EXPECT_EQ(plain[1]["files"][0]["path"], "sm");
  EXPECT_EQ(plain[1]["files"][0]["hunks"][0]["lines"][0]["content"].get<std::string>().rfind("Subproject commit ", 0),
            0u);
  EXPECT_EQ(plain[4]["files"][0]["path"], "sm");
  EXPECT_NE(plain[5].get<std::string>().find("+Subproject commit "), std::string::npos);
  EXPECT_EQ(plain[7]["is_dirty"], true);

  const std::vector<std::pair<std::string, std::string>> settings = {
      {"log.showRoot", "false"},
      {"diff.submodule", "log"},
      {"diff.submodule", "diff"},
      {"status.showUntrackedFiles", "no"},
  };
  for (const auto& [key, value] : settings) {
    ScratchGlobalConfig config(key, value);
    ASSERT_EQ(repo.git({"config", "--get", key}), value + "\n");
    for (std::size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE(key + "=" + value + ": " + queries[i].name);
      auto got = invoke(queries[i].command, queries[i].args);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, plain[i]);
    }
  }
}

}  // namespace
}  // namespace tw
