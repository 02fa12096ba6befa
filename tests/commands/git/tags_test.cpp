/*
 * Checks listing, creating, pushing and deleting tags against temporary git repositories. Commands
 * are called by name through invoke, and their JSON replies or error texts are compared with
 * expected values, with git itself asked which refs resulted. The line parser is tested directly,
 * without a repository. Steps within a repository test build on each other: tags made early are
 * listed, collided with, pushed or deleted later, so reordering them changes the expected results.
 */
#include "commands/git/tags.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

std::string short_rev(const TestRepo& repo, const std::string& what) {
  // rev-parse ends its output with a newline, which must go before comparing with a JSON hash. An
  // annotated tag's name resolves to the tag object unless ^{commit} is appended.
  std::string h = repo.git({"rev-parse", "--short", what});
  while (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

TEST(ListTags, VersionOrderAnnotatedAndLightweight) {
  TestRepo repo = TestRepo::init();
  // A repository without commits or tags answers with an empty array, not an error.
  auto empty = invoke("list_tags", {{"path", repo.path()}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->dump(), "[]");

  repo.commit_file("a.txt", "1\n", "first commit");
  repo.git({"tag", "v2.9.0"});
  repo.git({"tag", "-a", "v2.10.0", "-m", "release | with bars | inside  "});
  repo.commit_file("a.txt", "2\n", "second commit");
  // An annotated tag may have an empty message, which must be listed as null rather than as an
  // empty string.
  repo.git({"tag", "-a", "blank", "-m", ""});

  auto r = invoke("list_tags", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Stops the test here on a wrong count, since the indexing below needs three entries.
  ASSERT_EQ(r->size(), 3u) << r->dump();
  // Descending version order: v2.10.0 before v2.9.0, both after "blank".
  const Json& annotated = (*r)[0];
  const Json& light = (*r)[1];
  const Json& blank = (*r)[2];
  EXPECT_EQ(blank["name"], "blank");
  EXPECT_EQ(blank["message"], nullptr);
  EXPECT_EQ(annotated["name"], "v2.10.0");
  // An annotated tag's hash is its tag object, a lightweight tag's the commit.
  EXPECT_EQ(annotated["hash"], short_rev(repo, "v2.10.0"));
  EXPECT_NE(annotated["hash"], short_rev(repo, "v2.10.0^{commit}"));
  EXPECT_EQ(annotated["message"], "release | with bars | inside");
  EXPECT_EQ(light["name"], "v2.9.0");
  EXPECT_EQ(light["hash"], short_rev(repo, "v2.9.0"));
  // A lightweight tag has no message of its own, so the subject of its commit stands in.
  EXPECT_EQ(light["message"], "first commit");
  // git's iso form: 2026-01-01 00:00:01 +0000
  EXPECT_EQ(light["date"].get<std::string>().size(), 25u) << light.dump();
  // The expected order is not alphabetical, so this also pins the order in which the fields are
  // written.
  std::vector<std::string> keys;
  for (const auto& item : light.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "hash", "date", "message"}));
}

TEST(ListTags, LineParsing) {
  struct Row {
    std::string line;
    std::string json;  // empty: skipped
  };
  // Kept as a separate string because a hex escape takes in all hex digits after it: "\x1fabc"
  // would not mean the separator followed by abc.
  const std::string us = "\x1f";  // git's field separator in the listing
  // A line needs at least a name and a hash; a missing or empty date or message becomes null. Text
  // after the third separator belongs to the message, even another separator, and bars never
  // split.
  const Row rows[] = {
      {"v1" + us + "abc" + us + "2026-01-01 00:00:00 +0000" + us + "subject",
       R"({"name":"v1","hash":"abc","date":"2026-01-01 00:00:00 +0000","message":"subject"})"},
      {"v1" + us + "abc" + us + "d" + us + "a | b " + us + "c", R"({"name":"v1","hash":"abc","date":"d","message":"a | b \u001fc"})"},
      {"release|x" + us + "abc" + us + "d" + us + "s", R"({"name":"release|x","hash":"abc","date":"d","message":"s"})"},
      {"v1" + us + "abc" + us + "d" + us, R"({"name":"v1","hash":"abc","date":"d","message":null})"},
      {"v1" + us + "abc", R"({"name":"v1","hash":"abc","date":null,"message":null})"},
      {"v1" + us + "abc" + us + us, R"({"name":"v1","hash":"abc","date":null,"message":null})"},
      {"v1|abc|d|s", ""},
      {"v1", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    auto tag = parse_tag_line(row.line);
    if (row.json.empty()) {
      EXPECT_FALSE(tag.has_value());
    } else {
      ASSERT_TRUE(tag.has_value());
      EXPECT_EQ(to_json(*tag).dump(), row.json);
    }
  }
}

TEST(CreateTag, LightweightAnnotatedAndRefusals) {
  TestRepo repo = TestRepo::init();
  auto unborn = invoke("create_tag", {{"path", repo.path()}, {"tagName", "v0"}});
  ASSERT_FALSE(unborn.ok());
  EXPECT_EQ(unborn.error(), "fatal: Failed to resolve 'HEAD' as a valid ref.");

  // The first hash is kept and a second commit moves HEAD on, so a tag pointing at the first
  // proves that commitHash was used.
  std::string first = repo.commit_file("a.txt", "1\n", "one");
  repo.commit_file("a.txt", "2\n", "two");
  struct Row {
    Json args;
    std::string error;  // empty: created
  };
  // Rows share one repository and run in order: " light " is trimmed and created, so "light" then
  // collides. A blank message gives a lightweight tag, but a blank commitHash is refused instead
  // of falling back to HEAD.
  const Row rows[] = {
      {{{"tagName", " light "}}, ""},
      {{{"tagName", "light"}}, "Tag 'light' already exists"},
      {{{"tagName", "blank-message"}, {"message", "   "}, {"commitHash", first}}, ""},
      {{{"tagName", "annotated"}, {"message", "  Release notes  "}, {"commitHash", " " + first + " "}}, ""},
      {{{"tagName", "x"}, {"commitHash", "  "}}, "Invalid revision ''"},
      {{{"tagName", "x"}, {"commitHash", "-1"}}, "Invalid revision '-1'"},
      {{{"tagName", "x"}, {"commitHash", "no-such"}}, "fatal: Failed to resolve 'no-such' as a valid ref."},
      {{{"tagName", " "}}, "Tag name cannot be empty"},
      {{{"tagName", "bad..name"}}, "Invalid tag name: 'bad..name'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    Json args = row.args;
    args["path"] = repo.path();
    auto r = invoke("create_tag", args);
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_null());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
    }
  }
  // Exactly three refs show that the refused rows created nothing. The last field is the tagged
  // object, empty for lightweight tags, hence the trailing space.
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname:short) %(objecttype) %(*objectname)", "refs/tags"}),
            "annotated tag " + first + "\nblank-message commit \nlight commit \n");
  // Passed untrimmed: git keeps the leading blanks (it drops trailing ones itself).
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(contents)", "refs/tags/annotated"}), "  Release notes\n\n");
}

TEST(DeleteAndPushTag, LocalRemoteAndNoOrigin) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo repo = TestRepo::clone(remote);
  repo.commit_file("a.txt", "1\n", "one");
  repo.git({"tag", "v1"});
  repo.git({"tag", "v2"});
  auto remote_tags = [&] { return remote.git({"tag", "-l"}); };

  // With no remote given the push goes to origin, which the clone set up.
  auto pushed = invoke("push_tag", {{"path", repo.path()}, {"tagName", " v1 "}});
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  pushed = invoke("push_tag", {{"path", repo.path()}, {"tagName", "v2"}, {"remote", remote.url()}});
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  EXPECT_EQ(remote_tags(), "v1\nv2\n");

  auto bad = invoke("push_tag", {{"path", repo.path()}, {"tagName", "v1"}, {"remote", "--all"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid revision '--all'");
  auto missing = invoke("push_tag", {{"path", repo.path()}, {"tagName", "nope"}});
  ASSERT_FALSE(missing.ok());
  // The full refs/tags/ name in git's error shows that a branch called nope could not be pushed by
  // mistake.
  EXPECT_EQ(missing.error(), "error: src refspec refs/tags/nope does not match any\n"
                             "error: failed to push some refs to '" + remote.url() + "'");

  // Local only, then local and remote.
  ASSERT_TRUE(invoke("delete_tag", {{"path", repo.path()}, {"tagName", "v1"}, {"deleteRemote", false}}).ok());
  EXPECT_EQ(remote_tags(), "v1\nv2\n");
  ASSERT_TRUE(invoke("delete_tag", {{"path", repo.path()}, {"tagName", " v2 "}, {"deleteRemote", true}}).ok());
  EXPECT_EQ(remote_tags(), "v1\n");
  EXPECT_EQ(repo.git({"tag", "-l"}), "");

  auto gone = invoke("delete_tag", {{"path", repo.path()}, {"tagName", "v2"}});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "error: tag 'v2' not found.");

  // Without an origin the local tag still goes, and the reply says so.
  repo.git({"remote", "remove", "origin"});
  repo.git({"tag", "v3"});
  auto half = invoke("delete_tag", {{"path", repo.path()}, {"tagName", "v3"}, {"deleteRemote", true}});
  ASSERT_FALSE(half.ok());
  // rfind with position 0 matches only at the start, so whatever git prints after this prefix is
  // ignored.
  EXPECT_EQ(half.error().rfind("Local tag deleted, but removing it from the remote failed: fatal: 'origin' does "
                               "not appear to be a git repository",
                               0),
            0u)
      << half.error();
  EXPECT_EQ(repo.git({"tag", "-l"}), "");
}

}  // namespace
}  // namespace tw
