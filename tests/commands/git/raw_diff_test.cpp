#include "commands/git/raw_diff.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// Paths named by the "diff --git a/... b/..." lines, as the review engine
// reads them.
std::vector<std::string> diff_paths(const Json& reply) {
  std::vector<std::string> out;
  std::string text = reply.get<std::string>();
  std::size_t pos = 0;
  while ((pos = text.find("diff --git a/", pos)) != std::string::npos) {
    std::size_t b = text.find(" b/", pos);
    std::size_t nl = text.find('\n', pos);
    out.push_back(text.substr(b + 3, nl - b - 3));
    pos = nl;
  }
  return out;
}

TEST(RawDiff, LocalChangesByScope) {
  auto repo = TestRepo::init();
  repo.write("staged.txt", "s\n");
  repo.write("unstaged.txt", "u\n");
  repo.commit_all("base");
  // The user's configuration would otherwise change prefixes and colours.
  repo.git({"config", "diff.noprefix", "true"});
  repo.git({"config", "color.ui", "always"});
  repo.write("HEAD", "a file named like the revision\n");
  repo.write("staged.txt", "S\n");
  repo.git({"add", "staged.txt", "HEAD"});
  repo.write("unstaged.txt", "U\n");
  repo.write("untracked.txt", "new\n");

  struct Row {
    std::string cmd;
    Json args;
    std::vector<std::string> want;
  };
  std::vector<Row> rows = {
      {"get_local_changes_diff", {{"scope", "all"}}, {"HEAD", "staged.txt", "unstaged.txt"}},
      {"get_local_changes_diff", {{"scope", "Staged"}}, {"HEAD", "staged.txt", "unstaged.txt"}},
      {"get_local_changes_diff", {{"scope", "staged"}}, {"HEAD", "staged.txt"}},
      {"get_local_changes_diff", {{"scope", "unstaged"}}, {"unstaged.txt"}},
      {"get_staged_diff_raw", Json::object(), {"HEAD", "staged.txt"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd + " " + r.args.dump());
    Json args = r.args;
    args["path"] = repo.path();
    auto got = invoke(r.cmd, args);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(diff_paths(*got), r.want);
    EXPECT_EQ(got->get<std::string>().find('\x1b'), std::string::npos);
  }

  auto clean = TestRepo::init();
  clean.commit_file("a", "a\n", "a");
  for (std::string scope : {"all", "staged", "unstaged"})
    EXPECT_EQ(*invoke("get_local_changes_diff", {{"path", clean.path()}, {"scope", scope}}), "");
  EXPECT_EQ(*invoke("get_staged_diff_raw", {{"path", clean.path()}}), "");

  auto unborn = TestRepo::init();
  unborn.write("staged.txt", "s\n");
  unborn.git({"add", "staged.txt"});
  unborn.write("staged.txt", "s\nmore\n");
  auto first = invoke("get_local_changes_diff", {{"path", unborn.path()}, {"scope", "all"}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(diff_paths(*first), std::vector<std::string>{"staged.txt"});
  EXPECT_EQ(first->get<std::string>().find("more"), std::string::npos);  // only the index
}

TEST(RawDiff, RangesAndBranches) {
  auto repo = TestRepo::init();
  std::string c1 = repo.commit_file("one.txt", "1\n", "one");
  std::string c2 = repo.commit_file("two.txt", "2\n", "two");
  std::string c3 = repo.commit_file("three.txt", "3\n", "three");
  repo.git({"checkout", "-q", "-b", "feature", c2});
  repo.commit_file("feature.txt", "f\n", "feature");
  repo.git({"checkout", "-q", "main"});

  struct Row {
    std::string cmd;
    Json args;
    std::vector<std::string> want;
  };
  std::vector<Row> rows = {
      {"get_diff_range", {{"fromRef", c2 + "^"}, {"toRef", c3}}, {"three.txt", "two.txt"}},
      {"get_diff_range", {{"fromRef", c3}, {"toRef", c3}}, {}},
      {"get_branch_diff", {{"branch", "feature"}, {"base", "main"}}, {"feature.txt"}},
      {"get_branch_diff", {{"branch", "main"}, {"base", "main"}}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd + " " + r.args.dump());
    Json args = r.args;
    args["path"] = repo.path();
    auto got = invoke(r.cmd, args);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(diff_paths(*got), r.want);
  }

  struct Fail {
    std::string cmd;
    Json args;
    std::string want;  // empty: git's own message, not checked word for word
  };
  std::vector<Fail> fails = {
      {"get_diff_range", {{"path", repo.path()}, {"fromRef", "-x"}, {"toRef", "-y"}}, "Invalid revision '-x'"},
      {"get_diff_range", {{"path", repo.path()}, {"fromRef", c1}, {"toRef", "-y"}}, "Invalid revision '-y'"},
      {"get_branch_diff", {{"path", repo.path()}, {"branch", "-b"}, {"base", "-a"}}, "Invalid revision '-a'"},
      {"get_branch_diff", {{"path", repo.path()}, {"branch", "-b"}, {"base", "main"}}, "Invalid revision '-b'"},
      {"get_diff_range", {{"path", "/nonexistent"}, {"fromRef", "-x"}, {"toRef", "y"}}, "Not a valid git repository"},
      {"get_diff_range", {{"path", repo.path()}, {"fromRef", c1 + "^"}, {"toRef", c1}}, ""},
  };
  for (const auto& f : fails) {
    SCOPED_TRACE(f.args.dump());
    auto got = invoke(f.cmd, f.args);
    ASSERT_FALSE(got.ok());
    if (!f.want.empty()) EXPECT_EQ(got.error(), f.want);
    else EXPECT_FALSE(got.error().empty());
  }
}

}  // namespace
}  // namespace tw
