/*
 * Drives the get_uasset_file_history command by name against real git repositories, then feeds
 * hand-built bytes to the two parsers for git's log output. A command test first builds a history,
 * then calls history() and compares the subjects, and often the path at each commit, newest first.
 * The parser tests need no repository: their rows spell out NUL-separated text beside the entries
 * it must give. Each test sets up its own repository or rows, so none relies on another having
 * run.
 */
#include "commands/uasset/asset_history.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// A failed call is recorded as a test failure and gives an empty array, so the caller goes on.
// Check the size before indexing the result.
Json history(const Json& args) {
  auto reply = test::invoke("get_uasset_file_history", args);
  EXPECT_TRUE(reply.ok()) << reply.error();
  return reply.ok() ? *reply : Json::array();
}

// at() throws on a missing key and get() on a value that is not a string, so a malformed entry
// fails the test instead of passing as an empty subject.
std::vector<std::string> subjects(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.at("subject").get<std::string>());
  return out;
}

// `n` commits that each change Content/Hero.uasset, written in one
// fast-import run so that hundreds cost no more than a few.
void many_commits(const TestRepo& repo, int n) {
  // fast-import writes objects and the branch but leaves the index and the work tree alone, so the
  // file exists in the commits and not on disk.
  std::string stream;
  for (int i = 1; i <= n; ++i) {
    const std::string msg = "c" + std::to_string(i);
    const std::string content = "v" + std::to_string(i);
    // No parent is named: within one run fast-import builds on the branch's last commit. Without
    // an author line the committer serves as author too. Each data count must be the exact byte
    // length of what follows, such as 4 for "c510". The time rises by one second per commit.
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " + std::to_string(1700000000 + i) +
              " +0000\ndata " + std::to_string(msg.size()) + "\n" + msg + "\nM 644 inline Content/Hero.uasset\ndata " +
              std::to_string(content.size()) + "\n" + content + "\n";
  }
  auto out = repo.git_outcome({"fast-import", "--quiet"}, stream);
  // A fatal assertion in a helper returns from the helper, not from the test that called it.
  ASSERT_EQ(out.exit_code, 0) << out.err;
}

TEST(AssetHistory, LimitsAndPathForms) {
  TestRepo repo = TestRepo::init();
  // 510 commits are more than the upper bound of 500, so a reply of 500 shows the clamp and not
  // the end of the history.
  many_commits(repo, 510);
  struct Row {
    Json args;
    std::size_t count;
  };
  const Json base = {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}};
  auto with = [&](const char* key, Json value) {
    Json a = base;
    a[key] = std::move(value);
    return a;
  };
  // A missing or null limit means 50, 0 is raised to 1, and 501 and 100000 are both cut to 500.
  // The backslash path must find the same file as the slash path.
  const Row rows[] = {
      {base, 50},
      {with("limit", nullptr), 50},
      {with("limit", 0), 1},
      {with("limit", 7), 7},
      {with("limit", 501), 500},
      {with("limit", 100000), 500},
      {with("filePath", "Content\\Hero.uasset"), 50},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.dump());
    const Json entries = history(r.args);
    ASSERT_EQ(entries.size(), r.count);
    EXPECT_EQ(entries[0].at("subject"), "c510");  // newest first
  }
  const Json e = history(with("limit", 1))[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  // The expected keys are not in alphabetical order, so this also pins the order in which the
  // reply writes them.
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "shortHash", "author", "date", "subject", "filePath"}));
  EXPECT_EQ(e.at("filePath"), "Content/Hero.uasset");
  EXPECT_EQ(e.at("hash"), repo.head());
  EXPECT_EQ(e.at("author"), "T");
  // Commit 510 carries the time 1700000510: 8 minutes 30 seconds after 22:13:20 UTC, where the
  // count starts.
  EXPECT_EQ(e.at("date"), "2023-11-14T22:21:50+00:00");
  EXPECT_TRUE(e.at("hash").get<std::string>().starts_with(e.at("shortHash").get<std::string>()));
}

TEST(AssetHistory, FollowsMovesAndKeepsOddSubjects) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("Old/Hero.uasset", std::string(2000, 'a'), "add hero");
  repo.commit_file("Old/Hero.uasset", std::string(2000, 'a') + "b", "touch hero");
  // The move is a commit of its own with the content untouched, so git can pair the two paths as
  // an exact rename. Git refuses its empty message without --allow-empty-message, and the entry
  // must still be listed, with an empty subject.
  repo.git({"mv", "Old", "New"});
  repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
  repo.write("New/Hero.uasset", std::string(2000, 'a') + "bc");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "moved and changed"});
  // The newest commit touches another file, so it must not appear in the list.
  repo.commit_file("Other.txt", "x", "unrelated");
  const Json entries = history({{"repoPath", repo.path()}, {"filePath", "New/Hero.uasset"}});
  EXPECT_EQ(subjects(entries), (std::vector<std::string>{"moved and changed", "", "touch hero", "add hero"}));
  // Each entry names the file as its commit holds it.
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.at("filePath").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"New/Hero.uasset", "New/Hero.uasset", "Old/Hero.uasset", "Old/Hero.uasset"}));
}

// The user's log and diff settings change neither the commits listed nor
// the path at each: the first commit is listed, and a move followed.
TEST(AssetHistory, UserSettingsShapeNothing) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("Old/Hero.uasset", std::string(2000, 'a'), "add hero");
  repo.git({"mv", "Old", "New"});
  repo.git({"commit", "-q", "-m", "move"});
  // Set after the commits, so they can affect the reading alone. With log.showRoot off, the root
  // commit "add hero" would show no change and so no path; with diff.renames off, the trail would
  // end at the move. The other two can alter the paths or add text to the output.
  for (const auto& [key, value] : {std::pair{"log.showRoot", "false"}, {"diff.renames", "false"},
                                   {"diff.relative", "true"}, {"log.showSignature", "true"}})
    repo.git({"config", key, value});
  const Json entries = history({{"repoPath", repo.path()}, {"filePath", "New/Hero.uasset"}});
  EXPECT_EQ(subjects(entries), (std::vector<std::string>{"move", "add hero"}));
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.at("filePath").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"New/Hero.uasset", "Old/Hero.uasset"}));
}

// A name with a line feed, a tab and non-ASCII letters is given whole.
TEST(AssetHistory, PathAtEachCommitKeepsEveryByte) {
  TestRepo repo = TestRepo::init();
  // Git quotes such a name in its ordinary output, and a reader that splits at line feeds would
  // cut it in two. The rename below makes the name come back from git's output instead of from the
  // request.
  const std::string odd = "Held\nap\tart \xC3\xA9t\xC3\xA9.uasset";
  repo.commit_file(odd, std::string(2000, 'a'), "add");
  repo.git({"mv", odd, "Plain.uasset"});
  repo.git({"commit", "-q", "-m", "rename"});
  const Json entries = history({{"repoPath", repo.path()}, {"filePath", "Plain.uasset"}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("filePath"), "Plain.uasset");
  EXPECT_EQ(entries[1].at("filePath"), odd);
}

// The path names one file: wildcards and pathspec magic are part of its name.
TEST(AssetHistory, PathIsLiteral) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("D/B1.uasset", "one", "b1");
  repo.commit_file("D/B*.uasset", "star", "star");
  repo.commit_file("D/B2.uasset", "two", "b2");
  struct Row {
    std::string path;
    std::vector<std::string> subjects;
  };
  // As patterns, the first two paths would match all three files, the third everything in D, and
  // the fourth would exclude B1 alone. Taken literally, just the first and the last name a file
  // that exists.
  const Row rows[] = {
      {"D/B*.uasset", {"star"}},
      {"D/B?.uasset", {}},
      {":(glob)D/*", {}},
      {":!D/B1.uasset", {}},
      {"D/B1.uasset", {"b1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // history() also expects the call to succeed, so an empty row stands for a good reply without
    // entries and not for an error.
    EXPECT_EQ(subjects(history({{"repoPath", repo.path()}, {"filePath", r.path}})), r.subjects);
  }
}

TEST(AssetHistory, Failures) {
  TestRepo repo = TestRepo::init();
  test::TempDir plain;
  struct Row {
    Json args;
    std::string error;
  };
  // The repository has no commits yet, which makes git fail as shown further down. The path rows
  // still get their own messages, so a bad path is refused ahead of that failure.
  const Row rows[] = {
      {{{"repoPath", plain.str()}, {"filePath", "A.uasset"}}, "Not a valid git repository"},
      // Backslashes are judged as the slashes git will get.
      {{{"repoPath", repo.path()}, {"filePath", "..\\..\\x"}}, "Path traversal ('..') is not allowed"},
      {{{"repoPath", repo.path()}, {"filePath", "A\\.git\\config"}}, "Reading .git internals is not allowed"},
      {{{"repoPath", repo.path()}, {"filePath", "/etc/passwd"}}, "Only repository-relative paths are allowed"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.dump());
    auto reply = test::invoke("get_uasset_file_history", r.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), r.error);
  }
  // git itself fails on a branch without commits; the message names the
  // path as git got it.
  auto reply = test::invoke("get_uasset_file_history", {{"repoPath", repo.path()}, {"filePath", "Content\\A.uasset"}});
  ASSERT_FALSE(reply.ok());
  // The prefix alone is compared, since what follows "fatal: " is git's own wording.
  EXPECT_TRUE(reply.error().starts_with("Failed to read the history of 'Content/A.uasset': fatal: ")) << reply.error();
  // A file that never existed in a repository with commits: no entries.
  repo.commit_file("B.txt", "b", "b");
  EXPECT_EQ(history({{"repoPath", repo.path()}, {"filePath", "Missing.uasset"}}), Json::array());
}

TEST(AssetHistory, ParseHistoryLine) {
  using namespace std::string_literals;
  struct Row {
    std::string line;
    std::optional<std::vector<std::string>> fields;  // hash, short, author, date, subject
  };
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first. "Ann\0" is
  // split from the date because \0 followed by 20 would be read as one octal escape. The hash is
  // trimmed but the author is not. Four fields are enough, with a missing subject read as empty,
  // and the subject takes everything after the fourth NUL, further NULs included.
  const Row rows[] = {
      {"abc\0ab\0Ann\0" "2024-01-02T03:04:05+01:00\0Fix it"s, {{"abc", "ab", "Ann", "2024-01-02T03:04:05+01:00", "Fix it"}}},
      {" abc \0ab\0 Ann \0d"s, {{"abc", "ab", " Ann ", "d", ""}}},
      {"abc\0ab\0Ann\0d\0a\0b\0"s, {{"abc", "ab", "Ann", "d", "a\0b\0"s}}},
      {"abc\0ab\0Ann\0d\0"s, {{"abc", "ab", "Ann", "d", ""}}},
      {"   \0ab\0Ann\0d\0s"s, std::nullopt},
      {"abc\0ab\0Ann"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(Json(r.line).dump());
    auto e = parse_history_line(r.line);
    ASSERT_EQ(e.has_value(), r.fields.has_value());
    // Rejected rows end here, before either empty optional is read.
    if (!e) continue;
    EXPECT_EQ((std::vector<std::string>{e->hash, e->short_hash, e->author, e->date, e->subject}), *r.fields);
  }
}

TEST(AssetHistory, ParseHistoryOutput) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string output;
    std::vector<std::vector<std::string>> entries;  // hash, subject, status, file path, moved from
  };
  // A commit is five NUL-ended fields, then, if it changed a path, a line feed with the status and
  // its paths. R and C take two paths, the old one first: R087, A.uasset, B.uasset gives status R,
  // path B.uasset, moved from A.uasset. Stepping over further changes needs the same count, one
  // path for D and two for R100, so that h2 is met as the next hash.
  const Row rows[] = {
      {"two commits", "h1\0s1\0a\0d\0one\0\nM\0B.uasset\0h2\0s2\0a\0d\0two\0\nA\0A.uasset\0"s,
       {{"h1", "one", "M", "B.uasset", ""}, {"h2", "two", "A", "A.uasset", ""}}},
      {"a move and a copy, with their scores", "h1\0s\0a\0d\0mv\0\nR087\0A.uasset\0B.uasset\0h2\0s\0a\0d\0cp\0\nC100\0S.uasset\0A.uasset\0"s,
       {{"h1", "mv", "R", "B.uasset", "A.uasset"}, {"h2", "cp", "C", "A.uasset", "S.uasset"}}},
      {"a subject written with CR LF, an empty subject", "h1\0s\0a\0d\0one\r\0\nM\0A\0h2\0s\0a\0d\0\0\nA\0A\0"s,
       {{"h1", "one", "M", "A", ""}, {"h2", "", "A", "A", ""}}},
      {"a blank hash is skipped, its path with it", " \0s\0a\0d\0x\0\nM\0A\0h2\0s\0a\0d\0two\0\nA\0A\0"s,
       {{"h2", "two", "A", "A", ""}}},
      {"a commit without a path (a merge)", "h1\0s\0a\0d\0m\0h2\0s\0a\0d\0two\0\nA\0A\0"s,
       {{"h1", "m", "", "", ""}, {"h2", "two", "A", "A", ""}}},
      // Paths are taken by their place after the status: any byte but NUL.
      {"paths of NUL-free bytes kept whole", "h1\0s\0a\0d\0x\0\nR100\0\nold\0\nodd\r\0h2\0s\0a\0d\0y\0\nA\0M\0"s,
       {{"h1", "x", "R", "\nodd\r", "\nold"}, {"h2", "y", "A", "M", ""}}},
      {"a further change of the commit is stepped over",
       "h1\0s\0a\0d\0x\0\nM\0A\0D\0B\0R100\0C\0E\0h2\0s\0a\0d\0y\0\nA\0A\0"s,
       {{"h1", "x", "M", "A", ""}, {"h2", "y", "A", "A", ""}}},
      {"output cut after a status", "h1\0s\0a\0d\0x\0\nR100\0"s, {{"h1", "x", "R", "", ""}}},
      {"too few fields", "h1\0s\0a\0\nA\0A\0"s, {}},
      {"nothing", "", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::vector<std::string>> got;
    for (const auto& e : parse_history_output(r.output))
      got.push_back({e.hash, e.subject, e.status, e.file_path, e.moved_from});
    EXPECT_EQ(got, r.entries);
  }
}

}  // namespace
}  // namespace tw
