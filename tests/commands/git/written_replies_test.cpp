// The commands that write their JSON replies directly answer with the same
// bytes the records' trees print.

#include <gtest/gtest.h>

#include <map>

#include "commands/git/branch_list.hpp"
#include "commands/git/commit_graph.hpp"
#include "commands/git/commit_list.hpp"
#include "commands/git/tags.hpp"
#include "git/git_text.hpp"
#include "commands/git/working_status.hpp"
#include "support/command_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/replies.hpp"
#include "core/text.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

using test::wire_text;

// Compact output with non-ASCII text left unescaped. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would throw on names such as "new \xff.txt".
std::string printed(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Builds four commits, one of them a merge and one without a message, then leaves the work tree
// dirty. The author name and subject hold bars, quotes, a tab, a control character and broken
// UTF-8, so that both field splitting and JSON escaping are put to the test.
TestRepo varied_repo() {
  auto repo = TestRepo::init();
  repo.write("a.txt", "a\n");
  repo.git({"add", "-A"});
  repo.git({"-c", "user.name=A | B \"quoted\" \xff", "commit", "-q", "-m", "subject | with bar \t tab \xc3 \x01"});
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("side.txt", "s\n", "on side");
  repo.git({"checkout", "-q", "main"});
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge caf\xc3\xa9", "side"});
  repo.git({"tag", "v1"});
  // A work tree with every kind of entry.
  repo.write("a.txt", "changed\n");
  repo.git({"mv", "b.txt", "renamed \"b\".txt"});
  repo.write("new \xff.txt", "untracked with a name that is not UTF-8\n");
  repo.write("dir/deep.txt", "untracked\n");
  repo.write("staged.txt", "staged\n");
  repo.git({"add", "staged.txt"});
  repo.write("staged.txt", "then changed\n");
  repo.remove("side.txt");
  return repo;
}

TEST(WrittenReplies, EqualTheTreesText) {
  auto repo = varied_repo();
  const std::string& p = repo.path();
  // The pairs cover the whole history, a window inside the four commits, a limit of zero and a
  // skip past the end.
  for (auto [limit, skip] : {std::pair<std::uint32_t, std::uint32_t>{100, 0}, {2, 1}, {0, 0}, {10, 50}}) {
    auto commits = list_commits(p, limit, skip);
    ASSERT_TRUE(commits.ok());
    EXPECT_EQ(wire_text("get_commits", {{"path", p}, {"limit", limit}, {"skip", skip}}), printed(list_json(*commits)));
    auto graph = read_commit_graph(p, limit, skip);
    ASSERT_TRUE(graph.ok());
    EXPECT_EQ(wire_text("get_commits_for_graph", {{"path", p}, {"limit", limit}, {"skip", skip}}),
              printed(commit_graph_reply(*graph)));
  }
  auto status = read_working_dir_status(p);
  ASSERT_TRUE(status.ok());
  // Makes sure the comparison below really includes both untracked files, the one in a folder and
  // the one whose name is not UTF-8.
  EXPECT_EQ(status->untracked.size(), 2u);
  EXPECT_EQ(wire_text("get_working_dir_status", {{"path", p}}), printed(to_json(*status)));

  // Failures stay what they were.
  auto empty = TestRepo::init();
  auto graph_fail = test::invoke("get_commits_for_graph", {{"path", empty.path()}});
  ASSERT_FALSE(graph_fail.ok());
  // rfind from position 0 can match at the start alone, so this tests the prefix and leaves the
  // text after it free.
  EXPECT_EQ(graph_fail.error().rfind("Git log failed: ", 0), 0u) << graph_fail.error();
  auto not_repo = test::invoke("get_working_dir_status", {{"path", "/"}});
  ASSERT_FALSE(not_repo.ok());
  EXPECT_EQ(not_repo.error(), "Not a valid git repository");
}

// get_branch_heads' labels grouped the plain way, in a map of hash -> the
// labels in the order found: references, HEAD, stashes.
Json label_tree(const TestRepo& repo) {
  std::map<std::string, std::vector<std::string>> grouped;
  // %(*objectname) is filled for annotated tags, where it names the tagged object, and is empty
  // for other refs. The output stays in a named string because the loop reads it through
  // string_views.
  const std::string refs = lossy_utf8(
      repo.git({"for-each-ref", "--format=%(objectname) %(*objectname) %(refname)", "refs/heads", "refs/remotes",
                "refs/tags"}));
  for (std::string_view raw : lines(refs))
    if (auto label = parse_ref_label_line(raw))
      grouped[std::string(label->hash)].push_back(std::string(label->prefix) + std::string(label->name));
  grouped[std::string(trim(repo.git({"rev-parse", "HEAD"})))].push_back("HEAD");
  const std::string stashes = repo.git({"stash", "list", "--format=%H %gd"});
  for (std::string_view raw : lines(stashes)) {
    std::string_view line = trim(raw);
    // Must come before the substr calls: substr(41) throws on a line shorter than 41 characters.
    if (line.empty()) continue;
    // The hash takes characters 0 to 39 and a space sits at 40, so the selector, such as
    // stash@{0}, starts at 41.
    grouped[std::string(line.substr(0, 40))].push_back(std::string(line.substr(41)));
  }
  Json tree = Json::object();
  for (auto& [hash, names] : grouped) tree[hash] = names;
  return tree;
}

// The branch, label and tag listings, against the trees they were built as.
TEST(WrittenReplies, RefListingsEqualTheTreesText) {
  auto repo = varied_repo();
  const std::string& p = repo.path();
  repo.git({"branch", "caf\xc3\xa9"});
  repo.git({"branch", "bad-\xff-name", "side"});
  repo.git({"branch", "quote\"d", "HEAD~1"});
  repo.git({"tag", "-a", "v2", "-m", "annotated \"tag\" caf\xc3\xa9 \xff", "HEAD~1"});
  repo.git({"tag", "t\xff"});
  // Git strips the blank from the message, which leaves an annotated tag with an empty one.
  repo.git({"tag", "-a", "empty-message", "-m", " ", "side"});
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.git({"update-ref", "refs/remotes/origin/feature", "side"});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.git({"stash", "-q"});
  // The first stash takes the tracked changes and leaves the untracked files, so -u still finds
  // something to save. The newest stash is stash@{0}, which makes the first one stash@{1}.
  repo.git({"stash", "-q", "-u"});

  auto branches = list_branches(p);
  ASSERT_TRUE(branches.ok());
  // Five local branches and two remote ones make seven. The bound leaves open whether the symbolic
  // origin/HEAD is counted too.
  EXPECT_GE(branches->size(), 7u);
  EXPECT_EQ(wire_text("get_branches", {{"path", p}}), printed(list_json(*branches)));

  const Json tree = label_tree(repo);
  EXPECT_EQ(wire_text("get_branch_heads", {{"path", p}}), printed(tree));
  // Equal texts would prove little if both lacked the stashes or the annotated tag, so their
  // presence is checked as well.
  EXPECT_NE(printed(tree).find("stash@{1}"), std::string::npos);
  EXPECT_NE(printed(tree).find("tag:v2"), std::string::npos);
  // No stash list (so no run of it), and HEAD detached at a commit that
  // has other labels.
  repo.git({"stash", "clear"});
  repo.git({"checkout", "-q", "--detach", "side"});
  const Json detached = label_tree(repo);
  EXPECT_EQ(wire_text("get_branch_heads", {{"path", p}}), printed(detached));
  EXPECT_EQ(printed(detached).find("stash@{"), std::string::npos);
  // HEAD is added after the refs, so it comes last among the labels of a shared commit. The substr
  // drops the newline after the hash.
  EXPECT_EQ(detached[repo.git({"rev-parse", "side"}).substr(0, 40)].back(), "HEAD");

  auto tags = list_tags(p);
  ASSERT_TRUE(tags.ok());
  // v1 comes from varied_repo; v2, the one with a broken byte and empty-message were added above.
  EXPECT_EQ(tags->size(), 4u);
  EXPECT_EQ(wire_text("list_tags", {{"path", p}}), printed(list_json(*tags)));

  // Empty listings, and a repository without commits.
  auto empty = TestRepo::init();
  EXPECT_EQ(wire_text("get_branches", {{"path", empty.path()}}), "[]");
  EXPECT_EQ(wire_text("get_branch_heads", {{"path", empty.path()}}), "{}");
  EXPECT_EQ(wire_text("list_tags", {{"path", empty.path()}}), "[]");
  for (const char* name : {"get_branches", "get_branch_heads", "list_tags"}) {
    auto not_repo = test::invoke(name, {{"path", "/"}});
    ASSERT_FALSE(not_repo.ok());
    EXPECT_EQ(not_repo.error(), "Not a valid git repository");
  }
}

// Cutting the input into pieces must not change the lines. With pieces of 2, "one\r\ntwo" arrives
// as "on", "e\r", "\nt", "wo", so the line ending is split between two calls, and pieces of 1 also
// split multi-byte characters. A size of 100 passes each text whole.
TEST(WrittenReplies, LineStreamReadsAsOutputLines) {
  for (std::string text : {"", "a", "a\n", "a\r\nb\r\n\nc\r", "\n\n", "x\xff\ny\xe2\x82", "one\r\ntwo"}) {
    std::vector<std::string> want;
    for (auto l : output_lines(text)) want.push_back(lossy_utf8(l));
    for (std::size_t piece : {1u, 2u, 100u}) {
      std::vector<std::string> got;
      // The lines are stored as received and compared with repaired ones, so the stream itself has
      // to replace invalid UTF-8.
      LineStream lines([&](std::string_view l) { got.emplace_back(l); });
      for (std::size_t i = 0; i < text.size(); i += piece) lines.feed(std::string_view(text).substr(i, piece));
      // Needed before comparing: a last line without a newline, such as "a", is not known to be
      // complete until the input ends.
      lines.finish();
      EXPECT_EQ(got, want) << "text " << printed(Json(text)) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tw
