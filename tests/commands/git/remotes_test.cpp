#include "commands/git/remotes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

TEST(RemoteUrl, PasswordsAndTokensNeverLeaveTheProgram) {
  struct Row {
    std::string url, shown;
  };
  const Row rows[] = {
      {"https://user:ghp_secret@github.com/o/r.git", "https://github.com/o/r.git"},
      {"HTTP://x-access-token:tok@host:8443/r", "HTTP://host:8443/r"},
      {"https://user:p@ss@host/r", "https://host/r"},
      {"https://user:tok@host", "https://host"},
      {"https://user:tok@host?x=a@b", "https://host?x=a@b"},
      {"https://user@host/r.git", "https://user@host/r.git"},
      {"https://host/path/a:b@c", "https://host/path/a:b@c"},
      {"ssh://git:pw@host/r.git", "ssh://git:pw@host/r.git"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"file:///srv/r.git", "file:///srv/r.git"},
      {"/srv/r.git", "/srv/r.git"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(without_password(row.url), row.shown);
  }
}

TEST(RemoteUrl, ReadsTheNamedRemoteOrOrigin) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo repo = TestRepo::clone(remote);
  repo.git({"remote", "add", "fork", "https://me:token123@example.com/me/r.git"});

  struct Row {
    Json args;
    std::string reply;
    bool ok;
  };
  const Row rows[] = {
      {Json::object(), remote.url(), true},
      {{{"remote", nullptr}}, remote.url(), true},
      {{{"remote", "fork"}}, "https://example.com/me/r.git", true},
      {{{"remote", "nope"}}, "error: No such remote 'nope'", false},
      {{{"remote", "-v"}}, "Invalid revision '-v'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    Json args = row.args;
    args["path"] = repo.path();
    auto r = invoke("get_remote_url", args);
    ASSERT_EQ(r.ok(), row.ok);
    EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error(), row.reply);
  }
}

TEST(DefaultBranch, RemoteHeadWithoutItsRemoteName) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo seed = TestRepo::clone(remote);
  seed.commit_file("a.txt", "1\n", "one");
  seed.git({"push", "-q", "origin", "main", "main:develop"});
  TestRepo repo = TestRepo::clone(remote);  // origin/HEAD -> origin/main
  repo.git({"remote", "add", "upstream", remote.url()});
  repo.git({"fetch", "-q", "upstream"});
  repo.git({"remote", "add", "bare", remote.url()});

  auto ask = [&](const Json& remote_arg) {
    Json args = {{"path", repo.path()}};
    if (!remote_arg.is_null()) args["remote"] = remote_arg;
    return invoke("get_default_branch", args);
  };
  auto r = ask(nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "main");

  // No HEAD reference for this remote yet: null, not a failure.
  r = ask("upstream");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  repo.git({"remote", "set-head", "upstream", "develop"});
  r = ask("upstream");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "develop");

  r = ask("bare");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  r = ask("-x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Invalid revision '-x'");
}

TEST(AheadBehind, CountsAgainstTheUpstream) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo other = TestRepo::clone(remote);
  other.commit_file("a.txt", "1\n", "one");
  other.git({"push", "-q", "origin", "main"});
  TestRepo repo = TestRepo::clone(remote);

  auto counts = [&] {
    auto r = invoke("get_ahead_behind", {{"path", repo.path()}});
    return r.ok() ? r->dump() : r.error();
  };
  EXPECT_EQ(counts(), R"({"ahead":0,"behind":0})");
  repo.commit_file("b.txt", "b\n", "mine 1");
  repo.commit_file("b.txt", "bb\n", "mine 2");
  repo.commit_file("b.txt", "bbb\n", "mine 3");
  EXPECT_EQ(counts(), R"({"ahead":3,"behind":0})");
  other.commit_file("a.txt", "2\n", "theirs");
  other.git({"push", "-q", "origin", "main"});
  repo.git({"fetch", "-q"});
  EXPECT_EQ(counts(), R"({"ahead":3,"behind":1})");

  // No upstream, detached, no commits: zero, never an error.
  repo.git({"checkout", "-q", "-b", "local-only"});
  EXPECT_EQ(counts(), R"({"ahead":0,"behind":0})");
  repo.git({"checkout", "-q", "--detach", "main"});
  EXPECT_EQ(counts(), R"({"ahead":0,"behind":0})");
  TestRepo empty = TestRepo::init();
  auto r = invoke("get_ahead_behind", {{"path", empty.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"ahead":0,"behind":0})");
}

TEST(BranchTracking, AheadBehindGoneAndNone) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo other = TestRepo::clone(remote);
  other.commit_file("a.txt", "1\n", "one");
  other.git({"push", "-q", "origin", "main", "main:doomed"});
  TestRepo repo = TestRepo::clone(remote);
  repo.git({"branch", "--track", "doomed", "origin/doomed"});
  repo.git({"branch", "solo"});
  for (int i = 0; i < 2; ++i) repo.commit_file("m.txt", std::to_string(i), "mine");
  for (int i = 0; i < 5; ++i) other.commit_file("t.txt", std::to_string(i), "theirs");
  other.git({"push", "-q", "origin", "main", ":doomed"});
  repo.git({"fetch", "-q", "--prune"});

  auto r = invoke("get_branch_tracking", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"([
    {"name":"doomed","upstream":"origin/doomed","ahead":0,"behind":0,"gone":true},
    {"name":"main","upstream":"origin/main","ahead":2,"behind":5,"gone":false},
    {"name":"solo","upstream":null,"ahead":0,"behind":0,"gone":false}])"));

  TestRepo empty = TestRepo::init();
  r = invoke("get_branch_tracking", {{"path", empty.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), "[]");
}

// A branch and a tag of one name, and a local branch named like a
// remote-tracking one: every listing names each as `git branch` and
// `git tag -l` print it, never in git's disambiguated short form.
TEST(SameNamedRefs, KeepTheirNamesInEveryListing) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo seed = TestRepo::clone(remote);
  seed.commit_file("a.txt", "1\n", "one");
  seed.git({"push", "-q", "origin", "main", "main:release"});
  TestRepo repo = TestRepo::clone(remote);
  repo.git({"branch", "--track", "release", "origin/release"});
  repo.git({"tag", "release"});
  repo.git({"branch", "origin/release"});  // a local branch, not the remote's

  auto tracking = invoke("get_branch_tracking", {{"path", repo.path()}});
  ASSERT_TRUE(tracking.ok()) << tracking.error();
  EXPECT_EQ(*tracking, Json::parse(R"([
    {"name":"main","upstream":"origin/main","ahead":0,"behind":0,"gone":false},
    {"name":"origin/release","upstream":null,"ahead":0,"behind":0,"gone":false},
    {"name":"release","upstream":"origin/release","ahead":0,"behind":0,"gone":false}])"));
  auto tags = invoke("list_tags", {{"path", repo.path()}});
  ASSERT_TRUE(tags.ok()) << tags.error();
  ASSERT_EQ(tags->size(), 1u);
  EXPECT_EQ((*tags)[0]["name"], "release");
  auto branches = invoke("get_branches", {{"path", repo.path()}});
  ASSERT_TRUE(branches.ok()) << branches.error();
  std::vector<std::string> names;
  for (const auto& b : *branches) names.push_back(b["name"]);
  for (const char* name : {"release", "origin/release"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  auto head = invoke("get_default_branch", {{"path", repo.path()}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(*head, "main");
}

TEST(BranchTracking, LineParsing) {
  using namespace std::string_literals;
  struct Row {
    std::string line, json;  // json empty: skipped
  };
  const Row rows[] = {
      {"main\0origin/main\0[ahead 2, behind 5]"s, R"({"name":"main","upstream":"origin/main","ahead":2,"behind":5,"gone":false})"},
      {"main\0origin/main\0[behind 1]\r"s, R"({"name":"main","upstream":"origin/main","ahead":0,"behind":1,"gone":false})"},
      {"main\0origin/main\0[gone]"s, R"({"name":"main","upstream":"origin/main","ahead":0,"behind":0,"gone":true})"},
      {"main\0origin/main\0"s, R"({"name":"main","upstream":"origin/main","ahead":0,"behind":0,"gone":false})"},
      {"solo\0\0"s, R"({"name":"solo","upstream":null,"ahead":0,"behind":0,"gone":false})"},
      {"solo"s, R"({"name":"solo","upstream":null,"ahead":0,"behind":0,"gone":false})"},
      {"x\0o/x\0[ahead 4294967296, behind -1]"s, R"({"name":"x","upstream":"o/x","ahead":0,"behind":0,"gone":false})"},
      {"x\0o/x\0[ahead +7, ahead 9]"s, R"({"name":"x","upstream":"o/x","ahead":9,"behind":0,"gone":false})"},
      {"x\0o/x\0[ahead 4294967295]"s, R"({"name":"x","upstream":"o/x","ahead":4294967295,"behind":0,"gone":false})"},
      {"\0origin/main\0"s, ""},
      {""s, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    auto t = parse_tracking_line(row.line);
    if (row.json.empty()) {
      EXPECT_FALSE(t.has_value());
    } else {
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(to_json(*t).dump(), row.json);
    }
  }
}

}  // namespace
}  // namespace tw
