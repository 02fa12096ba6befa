/*
 * Checks how a repository's branches, tags and stashes are listed and how they are grouped as
 * labels per commit. Some tests build real repositories and run the commands by name; others feed
 * the line parser and the label writer directly with inputs that a real repository rarely
 * produces. In the full path, reference lines from git are parsed into labels and written out as
 * one JSON object keyed by commit hash. The last tests cover a repository without commits and a
 * folder that is not a repository.
 */
#include "commands/git/branch_list.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

// Resolves a name to its hash without git's trailing newline, so the result can serve as a key
// into the reply.
std::string rev(const TestRepo& repo, const std::string& what) {
  std::string h = repo.git({"rev-parse", what});
  while (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

TEST(GetBranches, LocalThenRemoteSkippingSymbolicHeads) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo seed = TestRepo::clone(remote);
  seed.commit_file("a.txt", "a\n", "one");
  seed.git({"push", "-q", "origin", "main", "main:feature"});
  TestRepo repo = TestRepo::clone(remote);  // has refs/remotes/origin/HEAD
  // The name ends in /HEAD, and the list expected below has no entry for it. get_branch_heads
  // differs: there a branch of this name does get a label.
  repo.git({"branch", "release/HEAD"});
  repo.git({"branch", "origin/feature"});  // a local branch named like the remote one
  // Git prefers the local branch over the remote-tracking one of the same name, so HEAD is
  // attached to it. Of the two entries called origin/feature, the local one alone may be marked
  // current.
  repo.git({"checkout", "-q", "origin/feature"});

  auto r = invoke("get_branches", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"([
    {"name":"main","is_remote":false,"is_current":false},
    {"name":"origin/feature","is_remote":false,"is_current":true},
    {"name":"origin/feature","is_remote":true,"is_current":false},
    {"name":"origin/main","is_remote":true,"is_current":false}])"));

  // Detached: no entry is current.
  repo.git({"checkout", "-q", "--detach", "main"});
  r = invoke("get_branches", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  for (const Json& b : *r) EXPECT_FALSE(b["is_current"].get<bool>()) << b.dump();
}

TEST(GetBranchHeads, LabelsInGitsOrderThenHeadThenStashes) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo repo = TestRepo::clone(remote);
  std::string first = repo.commit_file("a.txt", "a\n", "one");
  repo.git({"tag", "-a", "stable", "-m", "stable release"});
  repo.git({"tag", "light"});
  repo.git({"push", "-q", "origin", "main"});
  // Creates the symbolic origin/HEAD, which points at origin/main. It must not add a label of its
  // own.
  repo.git({"remote", "set-head", "origin", "main"});
  repo.git({"branch", "release/HEAD"});
  // Moves main and HEAD on, while the tags, origin/main and release/HEAD stay at the first commit.
  // The two commits therefore expect separate label lists.
  std::string second = repo.commit_file("a.txt", "b\n", "two");
  repo.write("a.txt", "stash one\n");
  // Stashing puts a.txt back as committed, so the next write is again a change to stash. The
  // newest entry is stash@{0}, here "stash two", and the first one has moved to stash@{1}.
  repo.git({"stash", "-q"});
  repo.write("a.txt", "stash two\n");
  repo.git({"stash", "-q"});

  auto r = invoke("get_branch_heads", {{"path", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  Json expected;
  expected[first] = {"release/HEAD", "remote:origin/main", "tag:light", "tag:stable"};
  expected[second] = {"main", "HEAD"};
  expected[rev(repo, "stash@{0}")] = {"stash@{0}"};
  expected[rev(repo, "stash@{1}")] = {"stash@{1}"};
  // Keys come in no defined order.
  EXPECT_EQ(r->size(), expected.size()) << r->dump();
  // A hash missing from the reply yields null here and fails the comparison with its name shown.
  // The size check above catches additional keys.
  for (const auto& [hash, labels] : expected.items()) EXPECT_EQ(r->value(hash, Json()), labels) << hash;
  // The annotated tag is not drawn at its tag object.
  EXPECT_FALSE(r->contains(rev(repo, "stable")));
}

TEST(GetBranchHeads, ReferenceLineParsing) {
  struct Row {
    std::string line, key, label;  // label empty: no label
  };
  // A line holds a hash, a peeled hash and the reference name, separated by single spaces. Two
  // spaces in a row mean that the peeled hash is empty. For an annotated tag, "t1 c1
  // refs/tags/stable", the peeled c1 is the key. With one space, as in "c1 refs/heads/main", a
  // field is missing and the line gives no label.
  const Row rows[] = {
      {"c1  refs/heads/main", "c1", "main"},
      {"c1  refs/heads/release/HEAD", "c1", "release/HEAD"},
      {"c1  refs/remotes/origin/main", "c1", "remote:origin/main"},
      {"c1  refs/remotes/origin/HEAD", "", ""},
      {"c1  refs/remotes/HEAD", "", ""},
      {"t1 c1 refs/tags/stable", "c1", "tag:stable"},
      {"c1  refs/tags/light", "c1", "tag:light"},
      {"c1  refs/tags/with space", "c1", "tag:with space"},
      {"  c1  refs/heads/x \r", "c1", "x"},
      {"c1 refs/heads/main", "", ""},
      {"c1  refs/notes/commits", "", ""},
      {"c1  refs/x", "", ""},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    auto got = parse_ref_label_line(row.line);
    if (row.label.empty()) {
      EXPECT_FALSE(got.has_value()) << got->name;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->hash, row.key);
      EXPECT_EQ(std::string(got->prefix) + std::string(got->name), row.label);
    }
  }
}

// Hashes that share their first eight bytes, are prefixes of one another or
// come back later: grouped as a map of hash -> labels in the order found.
TEST(GetBranchHeads, LabelsGroupByHashInByteOrder) {
  const std::vector<RefLabel> labels = {
      {"aaaaaaaa1", "", "one"},  {"aaaaaaaa0", "tag:", "two"}, {"aaaaaaaa", "", "three"},
      {"b", "remote:", "four"},  {"aaaaaaab", "", "five"},     {"aaaaaaaa1", "", "six"},
      {"aaaaaaa", "", "seven"},  {"aaaaaaaa0", "", "eight"},   {"", "", "nine"},
      {"\xffx", "", "ten"},      {"aaaaaaaa1", "", "HEAD"},
  };
  // A plain map serves as the model answer. It sorts keys by unsigned bytes, so "aaaaaaa" comes
  // before "aaaaaaaa" and "\xffx" comes last, and it keeps labels in input order: "aaaaaaaa1" gets
  // one, six, HEAD although other hashes stand between them.
  std::map<std::string, std::vector<std::string>> grouped;
  for (const RefLabel& l : labels)
    grouped[std::string(l.hash)].push_back(std::string(l.prefix) + std::string(l.name));
  Json want = Json::object();
  for (const auto& [hash, names] : grouped) want[hash] = names;

  JsonWriter w;
  write_ref_labels(w, labels);
  // The key "\xffx" is not valid UTF-8, so the model is printed with the replacement handler and
  // the writer has to produce the same substitute.
  EXPECT_EQ(w.text(), want.dump(-1, ' ', false, Json::error_handler_t::replace));

  JsonWriter none;
  write_ref_labels(none, {});
  EXPECT_EQ(none.text(), "{}");
}

TEST(BranchListing, RepositoryWithoutCommits) {
  TestRepo repo = TestRepo::init();
  auto branches = invoke("get_branches", {{"path", repo.path()}});
  ASSERT_TRUE(branches.ok()) << branches.error();
  // The branch HEAD names doesn't exist until the first commit, so the answer is an empty list and
  // not an error.
  EXPECT_EQ(branches->dump(), "[]");
  auto heads = invoke("get_branch_heads", {{"path", repo.path()}});
  ASSERT_TRUE(heads.ok()) << heads.error();
  EXPECT_EQ(heads->dump(), "{}");
}

TEST(BranchFamily, EveryCommandRefusesAFolderThatIsNoRepository) {
  test::TempDir plain;
  const std::string p = plain.str();
  // The arguments are well formed for each command, so the error can be put down to the folder. A
  // new command that takes a repository path belongs in this table.
  const std::pair<std::string, Json> calls[] = {
      {"get_branches", {{"path", p}}},
      {"get_branch_heads", {{"path", p}}},
      {"checkout_branch", {{"path", p}, {"branchName", "main"}}},
      {"create_branch", {{"path", p}, {"branchName", "x"}}},
      {"delete_branch", {{"path", p}, {"branchName", "x"}}},
      {"delete_remote_branch", {{"path", p}, {"remote", "origin"}, {"branch", "x"}}},
      {"rename_branch", {{"path", p}, {"oldName", "a"}, {"newName", "b"}}},
      {"checkout_commit", {{"path", p}, {"commitHash", "HEAD"}}},
      {"list_tags", {{"path", p}}},
      {"create_tag", {{"path", p}, {"tagName", "v1"}}},
      {"delete_tag", {{"path", p}, {"tagName", "v1"}}},
      {"push_tag", {{"path", p}, {"tagName", "v1"}}},
      {"get_remote_url", {{"path", p}}},
      {"get_default_branch", {{"path", p}}},
      {"get_ahead_behind", {{"path", p}}},
      {"get_branch_tracking", {{"path", p}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto r = invoke(name, args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
}

}  // namespace
}  // namespace tw
