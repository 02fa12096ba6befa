#include "commands/git/commits.hpp"

#include <gtest/gtest.h>

#include "git/runner.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

TEST(Commits, CommitAndAmendRoundTrip) {
  auto repo = TestRepo::init();
  std::string root = repo.commit_file("a.txt", "a\n", "root");
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});

  auto reply = invoke("create_commit", {{"path", repo.path()}, {"message", "Add b | with bar\n\nBody line\n"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  std::string head = repo.head();
  EXPECT_EQ((*reply)["hash"], head);
  EXPECT_EQ((*reply)["message"], "Add b | with bar");
  EXPECT_EQ((*reply)["author"], "Test User");
  EXPECT_EQ((*reply)["author_email"], "test@example.com");
  EXPECT_EQ((*reply)["parents"], Json::array({root}));
  EXPECT_EQ(head.substr(0, (*reply)["short_hash"].get<std::string>().size()), (*reply)["short_hash"]);
  std::vector<std::string> keys;
  for (auto it = reply->begin(); it != reply->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "short_hash", "message", "author", "author_email", "date", "parents"}));

  auto msg = invoke("get_head_commit_message", {{"path", repo.path()}});
  ASSERT_TRUE(msg.ok()) << msg.error();
  EXPECT_EQ(*msg, "Add b | with bar\n\nBody line");

  repo.write("c.txt", "c\n");
  repo.git({"add", "c.txt"});
  auto amended = invoke("amend_commit", {{"path", repo.path()}, {"message", "  Reworded\n"}});
  ASSERT_TRUE(amended.ok()) << amended.error();
  EXPECT_NE((*amended)["hash"], head);
  EXPECT_EQ((*amended)["hash"], repo.head());
  EXPECT_EQ((*amended)["message"], "  Reworded");
  EXPECT_EQ((*amended)["parents"], Json::array({root}));
  EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "HEAD"}), "b.txt\nc.txt\n");
  EXPECT_EQ(*invoke("get_head_commit_message", {{"path", repo.path()}}), "  Reworded");

  // A bar in the author's name shifts no field.
  repo.git({"config", "user.name", "Ann | Bee"});
  repo.git({"config", "user.email", "ann|bee@example.com"});
  auto odd = amend_commit(repo.path(), "subject | x");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->author, "Test User");  // an amend keeps the author
  repo.write("d.txt", "d\n");
  repo.git({"add", "d.txt"});
  auto next = create_commit(repo.path(), "next | one");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->author, "Ann | Bee");
  EXPECT_EQ(next->author_email, "ann|bee@example.com");
  EXPECT_EQ(next->message, "next | one");
  EXPECT_EQ(next->parents, std::vector<std::string>{odd->hash});

  // Longer than the system lets one argument be: it goes on standard input.
  std::string body;
  while (body.size() < 224 * 1024) body += "a long line of the message body, kept whole\n";
  repo.write("e.txt", "e\n");
  repo.git({"add", "e.txt"});
  auto long_one = invoke("create_commit", {{"path", repo.path()}, {"message", "Long\n\n" + body}});
  ASSERT_TRUE(long_one.ok()) << long_one.error();
  EXPECT_EQ((*long_one)["message"], "Long");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Long\n\n" + body + "\n");
}

TEST(Commits, GitNeverOpensAnEditor) {
  auto repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "keep me");
  // An editor that fails: were it started, the amend would fail.
  repo.git({"config", "core.editor", "false"});
  auto out = run_git(repo.path(), {"commit", "--amend"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*head_commit_message(repo.path()), "keep me");
}

TEST(Commits, RefusesBlankMessagesWithoutTouchingTheRepository) {
  auto repo = TestRepo::init();
  std::string root = repo.commit_file("a.txt", "a\n", "root");
  repo.write("a.txt", "changed\n");
  repo.git({"add", "a.txt"});
  const std::vector<std::string> blanks = {
      "", " ", "\n\n", " \t\r\n", "\xC2\xA0", "\xE2\x80\x83\xE2\x80\xA8", "\xE3\x80\x80\n", "\x0B\x0C",
  };
  for (const char* cmd : {"create_commit", "amend_commit"}) {
    for (const auto& m : blanks) {
      SCOPED_TRACE(std::string(cmd) + " " + ::testing::PrintToString(m));
      auto r = invoke(cmd, {{"path", repo.path()}, {"message", m}});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Commit message cannot be empty");
      EXPECT_EQ(repo.head(), root);
    }
  }
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(Commits, GitRefusalsAndSpecialHeads) {
  auto empty = TestRepo::init();
  auto r = invoke("create_commit", {{"path", empty.path()}, {"message", "nothing"}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("nothing to commit"), std::string::npos) << r.error();
  r = invoke("amend_commit", {{"path", empty.path()}, {"message", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "fatal: You have nothing to amend.");
  r = invoke("get_head_commit_message", {{"path", empty.path()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "fatal: your current branch 'main' does not have any commits yet");

  // A first commit has no parents; a merge commit two.
  empty.write("a.txt", "a\n");
  empty.git({"add", "a.txt"});
  auto first = create_commit(empty.path(), "first");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->parents.empty());
  empty.git({"checkout", "-q", "-b", "side"});
  std::string side = empty.commit_file("s.txt", "s\n", "side");
  empty.git({"checkout", "-q", "main"});
  std::string main_tip = empty.commit_file("m.txt", "m\n", "main");
  empty.git({"merge", "-q", "--no-ff", "--no-commit", "side"});
  auto merge = create_commit(empty.path(), "merge side");
  ASSERT_TRUE(merge.ok()) << merge.error();
  EXPECT_EQ(merge->parents, (std::vector<std::string>{main_tip, side}));

  test::TempDir plain;
  for (const char* cmd : {"create_commit", "amend_commit"}) {
    auto p = invoke(cmd, {{"path", plain.str()}, {"message", " "}});
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), "Not a valid git repository");
  }
  auto p = invoke("get_head_commit_message", {{"path", plain.str()}});
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "Not a valid git repository");
}

}  // namespace
}  // namespace tw
