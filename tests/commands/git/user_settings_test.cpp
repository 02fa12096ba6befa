// Settings found in real users' global git configuration never change an
// answer: each is set in a scratch global configuration and every answer is
// compared with the one given without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {

using test::invoke;
using test::ScopedEnv;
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
  const std::string added = repo.commit_all("add submodule");
  test::run({"git", "checkout", "-q", "--detach", s1}, repo.path() + "/sm");
  const std::string bump = repo.commit_all("move submodule");
  test::run({"git", "checkout", "-q", "--detach", "main"}, repo.path() + "/sm");
  // A repository whose only change is an untracked file.
  sub.write("untracked.txt", "u\n");
  // Two changes eight lines apart in one file (two hunks at three lines of
  // context, one at ten), in a commit that also changes a.txt and z.txt, in
  // a stash and in the working tree.
  auto two_hunks = TestRepo::init();
  auto numbered = [](int changed_a, int changed_b, const std::string& mark) {
    std::string text;
    for (int i = 1; i <= 30; ++i)
      text += (i == changed_a || i == changed_b ? mark : std::string("line ")) + std::to_string(i) + "\n";
    return text;
  };
  two_hunks.write("long.txt", numbered(0, 0, ""));
  two_hunks.write("a.txt", "a\n");
  two_hunks.write("z.txt", "z\n");
  two_hunks.commit_all("base");
  two_hunks.write("long.txt", numbered(5, 14, "changed "));
  two_hunks.write("a.txt", "A\n");
  two_hunks.write("z.txt", "Z\n");
  const std::string two = two_hunks.commit_all("two hunks");
  two_hunks.write("long.txt", numbered(5, 14, "stashed "));
  two_hunks.git({"stash", "-q"});
  two_hunks.write("long.txt", numbered(5, 14, "worked "));
  const std::string order_file = (test::test_home() / "order").string();
  std::ofstream(order_file) << "z.txt\nlong.txt\n";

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
      {"added submodule file diff", "get_file_diff", with({{"commit", added}, {"filePath", "sm"}})},
      {"two-hunk commit diff", "get_diff", {{"path", two_hunks.path()}, {"commit", two}}},
      {"two-hunk commit files", "get_commit_files", {{"path", two_hunks.path()}, {"commit", two}}},
      {"two-hunk file diff", "get_file_diff", {{"path", two_hunks.path()}, {"commit", two}, {"filePath", "long.txt"}}},
      {"two-hunk stash diff", "get_stash_diff", {{"path", two_hunks.path()}, {"index", 0}}},
      {"two-hunk local diff", "get_local_file_diff",
       {{"path", two_hunks.path()}, {"filePath", "long.txt"}, {"staged", false}}},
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
  EXPECT_EQ(plain[10]["files"][0]["path"], "sm");
  EXPECT_NE(plain[11].get<std::string>().find("+Subproject commit "), std::string::npos);
  EXPECT_EQ(plain[13]["is_dirty"], true);
  EXPECT_EQ(plain[4]["status"], "added");
  EXPECT_EQ(plain[4]["hunks"][0]["lines"][0]["content"].get<std::string>().rfind("Subproject commit ", 0), 0u);
  auto paths = [](const Json& diff) {
    std::vector<std::string> p;
    for (const auto& f : diff["files"]) p.push_back(f["path"]);
    return p;
  };
  // get_diff lists the files in the order get_commit_files does.
  EXPECT_EQ(paths(plain[5]), (std::vector<std::string>{"a.txt", "long.txt", "z.txt"}));
  EXPECT_EQ(plain[6][1]["path"], "long.txt");
  for (std::size_t i : {7u, 8u, 9u}) {
    const Json& hunks = i == 7 ? plain[i]["hunks"] : plain[i]["files"][0]["hunks"];
    ASSERT_EQ(hunks.size(), 2u) << queries[i].name;
    EXPECT_EQ(hunks[0]["lines"].size(), 8u) << queries[i].name;  // 3 + removed + added + 3
  }

  const std::vector<std::pair<std::string, std::string>> settings = {
      {"log.showRoot", "false"},
      {"diff.submodule", "log"},
      {"diff.submodule", "diff"},
      {"status.showUntrackedFiles", "no"},
      {"diff.context", "0"},
      {"diff.interHunkContext", "10"},
      {"diff.ignoreSubmodules", "all"},
      {"diff.orderFile", order_file},
  };
  auto expect_unchanged = [&](const std::string& what) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE(what + ": " + queries[i].name);
      auto got = invoke(queries[i].command, queries[i].args);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, plain[i]);
    }
  };
  for (const auto& [key, value] : settings) {
    ScratchGlobalConfig config(key, value);
    ASSERT_EQ(repo.git({"config", "--get", key}), value + "\n");
    expect_unchanged(key + "=" + value);
  }
  // Variables a user's shell may export.
  const std::vector<std::pair<const char*, std::string>> variables = {
      {"GIT_DIFF_OPTS", "--unified=0"},
      {"GIT_DIFF_OPTS", "-u10"},
      {"GIT_EXTERNAL_DIFF", "/bin/true"},
  };
  for (const auto& [name, value] : variables) {
    ScopedEnv env(name, value);
    expect_unchanged(std::string(name) + "=" + value);
  }
}

// A hunk is cut from the diff the page showed and applied as it is: with
// the settings and variables that reshape hunks it still stages exactly
// what it stages without them.
TEST(UserSettings, NeverChangeWhatAHunkStages) {
  auto repo = TestRepo::init();
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  repo.write("f.txt", text);
  repo.commit_all("base");
  std::string changed = text;
  changed.replace(changed.find("line 5\n"), 7, "five\n");
  changed.replace(changed.find("line 14\n"), 8, "fourteen\n");
  repo.write("f.txt", changed);
  auto stage_second = [&] {
    auto r = invoke("stage_hunk", {{"path", repo.path()}, {"filePath", "f.txt"}, {"hunkIndex", 1}});
    std::string staged = r.ok() ? repo.git({"rev-parse", ":f.txt"}) : "failed: " + r.error();
    repo.git({"reset", "-q"});
    return staged;
  };
  const std::string plain = stage_second();
  ASSERT_EQ(plain.rfind("failed", 0), std::string::npos) << plain;
  {
    ScopedEnv env("GIT_DIFF_OPTS", "--unified=0");
    EXPECT_EQ(stage_second(), plain);
  }
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"diff.context", "0"}, {"diff.interHunkContext", "10"}}) {
    ScratchGlobalConfig config(key, value);
    EXPECT_EQ(stage_second(), plain) << key;
  }
}

}  // namespace
}  // namespace tw
