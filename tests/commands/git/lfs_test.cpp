/*
 * Checks the Git LFS commands at two levels: the parsers get literal git-lfs output, and the
 * commands run by name through invoke against throwaway repositories. A command answers with JSON
 * or with an error text, and dump turns either into one string to compare. Track and untrack share
 * their state through .gitattributes, so those tests read the file back after the command. The
 * lock tests point lfs.url at a lock server started by the test, and the pull tests use a bare
 * repository as the remote. Many rows compare whole messages, so a change of wording shows up
 * here.
 */
#include "commands/git/lfs.hpp"
#include "commands/git/gitignore.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "support/invoke_path.hpp"
#include "support/lfs_lock_server.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {
using test::invoke;
using test::LfsLockServer;
using test::TestRepo;

// A failed command becomes "error: " plus its message, so a comparison with the expected JSON
// shows the reason for the failure instead of reading a value that is not there.
std::string dump(const Result<Json>& r) { return r.ok() ? r->dump() : "error: " + r.error(); }

// Runs the parser alone, without a repository. Each pattern ends at the first blank, which loses
// nothing for names with spaces because they arrive written with [[:space:]].
TEST(LfsTrackOutput, PatternsAreTheFirstWordOfEachLineAfterTheHeading) {
  struct Row {
    std::string output;
    std::vector<std::string> patterns;
  };
  // The fourth row mixes CRLF endings, a line of blanks only and a last line without a line break,
  // and still gives exactly *.psd and *.bin. Duplicates stay, in listing order, and the source
  // file in parentheses is not needed for a line to count.
  const Row rows[] = {
      {"", {}},
      {"Listing tracked patterns\n", {}},
      {"Listing tracked patterns\n    *.psd (.gitattributes)\n", {"*.psd"}},
      {"Listing tracked patterns\r\n    *.psd (.gitattributes)\r\n  \t \r\n    *.bin (sub/.gitattributes)", {"*.psd", "*.bin"}},
      {"Listing tracked patterns\n    *.psd (.gitattributes)\n    *.psd (.gitattributes)\n", {"*.psd", "*.psd"}},
      {"Listing tracked patterns\nwhatever it says\n", {"whatever"}},
      {"Listing tracked patterns\n    a[[:space:]]b.bin (.gitattributes)\n", {"a[[:space:]]b.bin"}},
      // Excluded patterns are not tracked ones.
      {"Listing tracked patterns\n    *.psd (.gitattributes)\nListing excluded patterns\n    *.tmp (.gitattributes)\n",
       {"*.psd"}},
      {"Listing tracked patterns\nListing excluded patterns\n    *.tmp (.gitattributes)\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    EXPECT_EQ(parse_lfs_track_output(row.output), row.patterns);
  }
}

// Ownership is an exact comparison of names: for user "Ann", neither "ann" nor "Ann " is the
// user's own. An empty user owns nothing, even a lock whose owner name is empty too.
TEST(LfsLocksOutput, ReadsLocksAndMarksTheUsersOwn) {
  struct Row {
    std::string output;
    std::string user;
    std::string json;  // starts with "error: " for a failure
  };
  // Blank output counts as an empty list, and an absent locked_at reads as null. One bad lock
  // fails the whole list, and the message gives its index from zero: in the row where the second
  // lock lacks a path, it names lock 1.
  const Row rows[] = {
      {"", "Ann", "[]"},
      {" \n\t\r\n", "Ann", "[]"},
      {"[]", "Ann", "[]"},
      {R"([{"id":"1","path":"a.psd","owner":{"name":"Ann"},"locked_at":"2026-01-01T00:00:00Z"}])", "Ann",
       R"([{"id":"1","path":"a.psd","owner":"Ann","locked_at":"2026-01-01T00:00:00Z","is_mine":true}])"},
      {R"( [ {"id":"1","path":"a","owner":{"name":"ann"}} , {"id":"2","path":"b","owner":null,"locked_at":null} ] )",
       "Ann",
       R"([{"id":"1","path":"a","owner":"ann","locked_at":null,"is_mine":false},)"
       R"({"id":"2","path":"b","owner":null,"locked_at":null,"is_mine":false}])"},
      {R"([{"id":"1","path":"a","owner":{"name":""}}])", "",
       R"([{"id":"1","path":"a","owner":"","locked_at":null,"is_mine":false}])"},
      {R"([{"id":"1","path":"a","owner":{"name":"Ann "}}])", "Ann",
       R"([{"id":"1","path":"a","owner":"Ann ","locked_at":null,"is_mine":false}])"},
      {R"([{"id":"1","path":"a","extra":[1,2],"owner":{"name":"Ann","email":"x"}}])", "Ann",
       R"([{"id":"1","path":"a","owner":"Ann","locked_at":null,"is_mine":true}])"},
      {R"({"locks":[]})", "Ann", "error: Failed to parse LFS locks: the document is not an array"},
      {R"([{"path":"a"}])", "Ann", "error: Failed to parse LFS locks: lock 0: missing key 'id'"},
      {R"([{"id":"1","path":"a"},{"id":"2"}])", "Ann", "error: Failed to parse LFS locks: lock 1: missing key 'path'"},
      {R"([{"id":1,"path":"a"}])", "Ann", "error: Failed to parse LFS locks: lock 0: 'id' is not a string"},
      {R"([{"id":"1","path":"a","owner":{}}])", "Ann", "error: Failed to parse LFS locks: lock 0: missing key 'name'"},
      {R"([{"id":"1","path":"a","owner":"Ann"}])", "Ann",
       "error: Failed to parse LFS locks: lock 0: 'owner' is not an object or null"},
      {R"([{"id":"1","path":"a","locked_at":5}])", "Ann",
       "error: Failed to parse LFS locks: lock 0: 'locked_at' is not a string or null"},
      {R"([{"id":"1","id":"2","path":"a"}])", "Ann",
       "error: Failed to parse LFS locks: duplicate key 'id' in one object"},
      {R"([7])", "Ann", "error: Failed to parse LFS locks: lock 0: not an object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    auto locks = parse_lfs_locks(row.output, row.user);
    // Failures go through the same column as successes. A row that expects an error but parses
    // fails as well, since a dumped array never begins with "error: ".
    if (!locks.ok()) {
      EXPECT_EQ("error: " + locks.error(), row.json);
      continue;
    }
    // Starts as an array on purpose: a default Json is null, so an empty list of locks would dump
    // as "null" instead of "[]".
    Json out = Json::array();
    for (const auto& l : *locks) out.push_back(to_json(l));
    EXPECT_EQ(out.dump(), row.json);
  }
  // The reader's own description for text that is not one JSON document.
  for (const char* bad : {"[] x", "[{", "nope"}) {
    SCOPED_TRACE(bad);
    auto locks = parse_lfs_locks(bad, "Ann");
    ASSERT_FALSE(locks.ok());
    // Only the start is compared, because the JSON library words the rest. Searching backwards
    // from position 0 can match at 0 alone, which makes rfind a test for a prefix; the same idiom
    // is used further down.
    EXPECT_EQ(locks.error().rfind("Failed to parse LFS locks: [json.exception.parse_error", 0), 0u) << locks.error();
  }
  // The brackets balance, so depth is the only reason to refuse this text: one outer array plus
  // 300 inner ones makes 301 levels, over the limit of 256.
  auto deep = parse_lfs_locks("[" + std::string(300, '[') + std::string(300, ']') + "]", "Ann");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "Failed to parse LFS locks: nested deeper than 256 levels");
}

TEST(LfsStatus, InstalledWithAndWithoutTrackedPatterns) {
  TestRepo repo = TestRepo::init();
  auto before = invoke("lfs_status", {{"path", repo.path()}});
  ASSERT_TRUE(before.ok()) << before.error();
  std::vector<std::string> keys;
  // Collects the keys in the order the object holds them, so the test fixes their order as well as
  // their names. The expected order is not alphabetical, so Json has to keep insertion order.
  for (const auto& item : before->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"installed", "version", "repo_uses_lfs"}));
  EXPECT_EQ((*before)["installed"], true);
  const std::string version = (*before)["version"].get<std::string>();
  EXPECT_EQ(version.rfind("git-lfs/", 0), 0u) << version;
  // The version is taken without the line break that ends a line of program output.
  EXPECT_NE(version.back(), '\n');
  EXPECT_EQ((*before)["repo_uses_lfs"], false);

  // Only excluded patterns: still not using LFS.
  repo.write(".gitattributes", "*.tmp -filter\n");
  EXPECT_EQ((*invoke("lfs_status", {{"path", repo.path()}}))["repo_uses_lfs"], false);

  // The excluded pattern written above stays in the file, so the change to true comes from this
  // one tracked pattern.
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "*.psd"}}).ok());
  EXPECT_EQ((*invoke("lfs_status", {{"path", repo.path()}}))["repo_uses_lfs"], true);
}

TEST(LfsTrack, RoundTripWithExcludedPatternsListed) {
  TestRepo repo = TestRepo::init();
  // Runs the command afresh at each call, so each comparison sees the attribute file as the latest
  // edit left it.
  auto patterns = [&] { return dump(invoke("lfs_track_patterns", {{"path", repo.path()}})); };
  EXPECT_EQ(patterns(), "[]");

  // This exclusion stays in the file through the whole test and must not appear in a listing.
  repo.write(".gitattributes", "*.tmp -filter\n");
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "  *.psd \t"}}).ok());
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "assets/*.uasset"}}).ok());
  // Blanks around a pattern are trimmed, but one inside it is part of the name. An attribute line
  // separates pattern and attributes by blanks, so the inner one has to be stored as [[:space:]].
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "with space.bin"}}).ok());
  EXPECT_EQ(patterns(), R"(["*.psd","assets/*.uasset","with[[:space:]]space.bin"])");
  EXPECT_NE(repo.read(".gitattributes").find("*.psd filter=lfs diff=lfs merge=lfs -text\n"), std::string::npos)
      << repo.read(".gitattributes");

  ASSERT_TRUE(invoke("lfs_untrack", {{"path", repo.path()}, {"pattern", " *.psd "}}).ok());
  EXPECT_EQ(patterns(), R"(["assets/*.uasset","with[[:space:]]space.bin"])");
  // Looks for the bare pattern rather than the full line, so a remnant with other attributes would
  // be found too.
  EXPECT_EQ(repo.read(".gitattributes").find("*.psd"), std::string::npos);
}

// Folder patterns are listed as `git lfs track` lists them, without the
// slashes that end them; the listed pattern is the one to untrack, and
// tracking it again adds no line.
TEST(LfsTrack, FolderPatternsListedAsGitLfsListsThem) {
  struct Row {
    std::string line;  // the pattern as written in the root .gitattributes
    std::string listed;
  };
  const Row rows[] = {
      {"[Bb]uild/", "[Bb]uild"},
      {"Raw/Audio/", "Raw/Audio"},
      {"Deep//", "Deep"},
      {"*/", "*"},
      {"\"Quoted Dir/\"", "Quoted Dir"},
      {"/", "."},
      {"Raw/Video/**", "Raw/Video/**"},
      {"*.uasset", "*.uasset"},
  };
  TestRepo repo = TestRepo::init();
  std::string attributes;
  std::string expected = "[";
  for (const Row& row : rows) {
    attributes += row.line + " filter=lfs diff=lfs merge=lfs -text\n";
    // Json adds the quotes and escapes. The comma after the last row is intended, because the two
    // patterns from Sub are appended to this text before the comparison.
    expected += Json(row.listed).dump() + ",";
  }
  repo.write(".gitattributes", attributes);
  // Patterns in a nested attribute file are listed with their folder in front: "Assets/" gives
  // "Sub/Assets", and "/" gives "Sub" itself.
  repo.write("Sub/.gitattributes", "Assets/ filter=lfs -text\n/ filter=lfs -text\n");
  EXPECT_EQ(dump(invoke("lfs_track_patterns", {{"path", repo.path()}})), expected + R"("Sub/Assets","Sub"])");

  // Git LFS itself, on a copy of the root file alone (its listing writes
  // hooks and configuration into the repository it lists).
  TestRepo copy = TestRepo::init();
  copy.write(".gitattributes", attributes);
  const auto listing = copy.git_outcome({"lfs", "track"});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  // Builds the complete listing from the same rows, so the expectations above are held against
  // git-lfs's own output. The heading for excluded patterns is printed even with nothing under it.
  std::string lines = "Listing tracked patterns\n";
  for (const Row& row : rows) lines += "    " + row.listed + " (.gitattributes)\n";
  EXPECT_EQ(listing.out, lines + "Listing excluded patterns\n");

  // The file already holds "Raw/Audio/", which is listed under this name. Tracking it must
  // therefore succeed and leave every byte as it was.
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "Raw/Audio"}}).ok());
  EXPECT_EQ(repo.read(".gitattributes"), attributes);
  ASSERT_TRUE(invoke("lfs_untrack", {{"path", repo.path()}, {"pattern", "[Bb]uild"}}).ok());
  EXPECT_EQ(repo.read(".gitattributes").find("[Bb]uild"), std::string::npos) << repo.read(".gitattributes");
  auto listed = lfs_track_patterns(repo.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  // With the first row's line gone, the second row's pattern moves to the front, which also shows
  // that the order of the others is kept.
  EXPECT_EQ(listed->front(), "Raw/Audio");
}

// "Foo" (a file or folder) and "Foo/" (a folder only) are two patterns:
// untracking one keeps the other's line, as Git LFS does, and a folder
// pattern alone is untracked by the name it is listed under.
TEST(LfsTrack, UntrackingAPatternKeepsItsFolderTwin) {
  const std::string rest = " filter=lfs diff=lfs merge=lfs -text\n";
  struct Row {
    std::string lines;  // patterns of the root .gitattributes, one a line
    std::string untracked;
    std::string kept;
  };
  // An exact match is preferred: with both lines present, "Foo" removes only "Foo". With "Foo/"
  // alone, "Foo" removes that line. The reverse does not hold: untracking "Foo/" when only "Foo"
  // exists succeeds and changes nothing.
  const Row rows[] = {
      {"Foo\nFoo/\n*.psd\n", "Foo", "Foo/\n*.psd\n"},
      {"Foo\nFoo/\n*.psd\n", "Foo/", "Foo\n*.psd\n"},
      {"Foo/\nFoo\n", "Foo", "Foo/\n"},
      {"Foo/\n*.psd\n", "Foo", "*.psd\n"},
      {"Foo\n*.psd\n", "Foo/", "Foo\n*.psd\n"},
  };
  // Expands the short form into full attribute lines, so "Foo\n*.psd\n" becomes two lines with the
  // same attributes. Input and expected file both come from here and can be compared byte for
  // byte.
  const auto with_rest = [&](const std::string& patterns) {
    std::string out;
    for (std::string_view p : lines(patterns)) out += std::string(p) + rest;
    return out;
  };
  for (const Row& row : rows) {
    // A new repository for each row keeps one edit from reaching the next.
    TestRepo repo = TestRepo::init();
    repo.write(".gitattributes", with_rest(row.lines));
    ASSERT_TRUE(invoke("lfs_untrack", {{"path", repo.path()}, {"pattern", row.untracked}}).ok());
    EXPECT_EQ(repo.read(".gitattributes"), with_rest(row.kept)) << row.lines << " untrack " << row.untracked;
  }
}

// A copy of the program killed while it wrote .gitattributes left its
// temporary file: the next edit takes it away at once, so that staging
// everything never commits it.
TEST(LfsTrack, TheNextEditRemovesAKilledWritersTemporaryFile) {
  TestRepo repo = TestRepo::init();
  repo.write(".gitattributes", "*.tmp -filter\n");
  // The name carries the id of a process that has ended, which tells this leftover apart from the
  // temporary file of a writer still at work.
  const std::string leftover = "..gitattributes.tarnwell-tmp-" + std::to_string(test::ended_pid()) + "-0123456789abcdef";
  // The content stops in the middle of a pattern, as a write cut short would leave it.
  repo.write(leftover, "*.tmp -filter\n*.ps");
  ASSERT_TRUE(invoke("lfs_track", {{"path", repo.path()}, {"pattern", "*.psd"}}).ok());
  EXPECT_FALSE(repo.exists(leftover));
  ASSERT_TRUE(invoke("stage_all", {{"path", repo.path()}}).ok());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), ".gitattributes\n");
}

// Edits of one attribute file at once, from threads of this process and
// from other copies of the program: every edit that answers success is in
// the file afterwards.
TEST(LfsTrack, EditsAtOnceAreAllKept) {
  TestRepo repo = TestRepo::init();
  repo.write(".gitattributes", "*.tmp -filter\n");
  constexpr int kThreads = 16, kProcesses = 8;
  // Sized before any worker starts, so it never reallocates while they run. Each worker writes
  // only its own element and needs no lock: thread i uses slot i, process i uses slot 16 + i, so
  // process 3 writes slot 19.
  std::vector<std::string> failures(kThreads + kProcesses);
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i)
    workers.emplace_back([&, i] {
      if (auto r = lfs_track(repo.path(), "*.t" + std::to_string(i)); !r) failures[i] = r.error();
    });
  for (int i = 0; i < kProcesses; ++i)
    workers.emplace_back([&, i] {
      const Json args = {{"path", repo.path()}, {"pattern", "*.p" + std::to_string(i)}};
      // Starts a separate process, so a lock held only inside this process would not protect the
      // file. A command without a result prints null, and any other output is kept as the failure
      // text.
      auto run = test::run({test::invoke_path(), "lfs_track", args.dump()});
      if (run.exit_code != 0 || run.out != "null\n") failures[kThreads + i] = run.out + run.err;
    });
  // The failures may be read only after the joins, which make the workers' writes visible to this
  // thread.
  for (auto& w : workers) w.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");

  auto listed = lfs_track_patterns(repo.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The order of the lines depends on which edit came first, so the patterns are compared as a
  // set. A lost update would leave fewer than the 24 expected.
  std::set<std::string> patterns(listed->begin(), listed->end());
  EXPECT_EQ(patterns.size(), static_cast<std::size_t>(kThreads + kProcesses));
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(patterns.count("*.t" + std::to_string(i))) << i;
  for (int i = 0; i < kProcesses; ++i) EXPECT_TRUE(patterns.count("*.p" + std::to_string(i))) << i;
  // The line that was there before the edits must still be the first one.
  EXPECT_EQ(repo.read(".gitattributes").rfind("*.tmp -filter\n", 0), 0u);

  // Untracking at once, and .gitignore lines added meanwhile.
  workers.clear();
  for (int i = 0; i < kThreads; ++i)
    workers.emplace_back([&, i] {
      if (auto r = lfs_untrack(repo.path(), "*.t" + std::to_string(i)); !r) failures[i] = r.error();
      // Appends to the slot, so an error from the untrack just before is not overwritten.
      if (auto r = add_to_gitignore(repo.path(), "build-" + std::to_string(i) + "/"); !r) failures[i] += r.error();
    });
  for (auto& w : workers) w.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  listed = lfs_track_patterns(repo.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Only the 8 patterns added by the other processes are left, since the threads removed their own
  // 16.
  EXPECT_EQ(listed->size(), static_cast<std::size_t>(kProcesses));
  const std::string ignored = repo.read(".gitignore");
  // The slash and line break belong to the search text: without them, "build-1" would also be
  // found in "build-11/".
  for (int i = 0; i < kThreads; ++i)
    EXPECT_NE(ignored.find("build-" + std::to_string(i) + "/\n"), std::string::npos) << ignored;
}

TEST(LfsTrack, RefusesInvalidPatternsAndPathsBeforeGit) {
  const std::string kNegative =
      "Invalid track pattern: a pattern beginning with \"!\" is a negative pattern, which git ignores in attribute "
      "files (\"\\!\" stands for a name that begins with \"!\")";
  TestRepo repo = TestRepo::init();
  repo.write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
  struct Row {
    std::string command;
    Json args;
    std::string message;
  };
  // A leading dash would reach git-lfs as an option, so such values are refused as patterns and as
  // file paths. Blanks are trimmed before that check, which is why "  --filename" is caught.
  // Passing force does not lift the rule for unlocking.
  const Row rows[] = {
      {"lfs_track", {{"pattern", ""}}, "Invalid track pattern"},
      {"lfs_track", {{"pattern", " \t "}}, "Invalid track pattern"},
      {"lfs_track", {{"pattern", "-h"}}, "Invalid track pattern"},
      {"lfs_track", {{"pattern", "  --filename"}}, "Invalid track pattern"},
      // A line break would write a second .gitattributes line ("*": every file).
      {"lfs_track", {{"pattern", "*.a\n* filter=x"}}, "Invalid track pattern"},
      {"lfs_track", {{"pattern", "*.a\rb"}}, "Invalid track pattern"},
      // git ignores negative patterns in attribute files, quoted ones too.
      {"lfs_track", {{"pattern", "!x"}}, kNegative},
      {"lfs_track", {{"pattern", " \"!*.psd\""}}, kNegative},
      {"lfs_untrack", {{"pattern", "--help"}}, "Invalid track pattern"},
      {"lfs_untrack", {{"pattern", ""}}, "Invalid track pattern"},
      {"lfs_lock", {{"filePath", "-f"}}, "Invalid file path"},
      {"lfs_unlock", {{"filePath", "--force"}}, "Invalid file path"},
      {"lfs_unlock", {{"filePath", "-x"}, {"force", true}}, "Invalid file path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    Json args = row.args;
    // Added here because the repository exists only at run time, and the copy leaves the row
    // itself unchanged.
    args["path"] = repo.path();
    auto r = invoke(row.command, args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.message);
  }
  // None of the refused commands may have touched the file.
  EXPECT_EQ(repo.read(".gitattributes"), "*.psd filter=lfs diff=lfs merge=lfs -text\n");

  test::TempDir plain;
  for (const char* name : {"lfs_status", "lfs_locks", "lfs_track_patterns", "lfs_pull"}) {
    SCOPED_TRACE(name);
    auto r = invoke(name, {{"path", plain.str()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
  // Both arguments are bad here, and the answer names the repository, so that check comes before
  // the one on the pattern.
  auto r = invoke("lfs_track", {{"path", plain.str()}, {"pattern", "-x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(LfsLocks, ListLockUnlockAndForceAgainstALockServer) {
  LfsLockServer server("Test User");
  // Placed on the server directly, so there is a lock held by another user without a second
  // client.
  server.add_lock({"7", "theirs.psd", "Someone Else", "2026-01-01T00:00:00Z"});
  TestRepo repo = TestRepo::init();
  repo.git({"config", "lfs.url", server.lfs_url()});
  repo.git({"config", "lfs.locksverify", "false"});
  repo.commit_file("mine.psd", "art\n", "art");

  auto listed = invoke("lfs_locks", {{"path", repo.path()}});
  EXPECT_EQ(dump(listed),
            R"([{"id":"7","path":"theirs.psd","owner":"Someone Else","locked_at":"2026-01-01T00:00:00Z","is_mine":false}])");

  auto locked = invoke("lfs_lock", {{"path", repo.path()}, {"filePath", "mine.psd"}});
  ASSERT_TRUE(locked.ok()) << locked.error();
  // Locking has no result to return, so success is a JSON null.
  EXPECT_EQ(*locked, nullptr);
  listed = invoke("lfs_locks", {{"path", repo.path()}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u) << listed->dump();
  // Finds the user's own lock by path, so the test does not depend on the order in which the
  // server lists the two.
  const Json& mine = (*listed)[0]["path"] == "mine.psd" ? (*listed)[0] : (*listed)[1];
  EXPECT_EQ(mine["owner"], "Test User");
  EXPECT_EQ(mine["is_mine"], true);

  // Locking it again is git-lfs's refusal, passed on.
  auto again = invoke("lfs_lock", {{"path", repo.path()}, {"filePath", "mine.psd"}});
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("already created lock"), std::string::npos) << again.error();

  ASSERT_TRUE(invoke("lfs_unlock", {{"path", repo.path()}, {"filePath", "mine.psd"}}).ok());
  // Someone else's lock needs force; force null or false is no force.
  for (Json force : {Json(nullptr), Json(false)}) {
    auto refused = invoke("lfs_unlock", {{"path", repo.path()}, {"filePath", "theirs.psd"}, {"force", force}});
    EXPECT_FALSE(refused.ok());
  }
  // The user's own lock is already released, so the one left must be the other user's, untouched
  // by both refused attempts.
  ASSERT_EQ(server.locks().size(), 1u);
  auto forced = invoke("lfs_unlock", {{"path", repo.path()}, {"filePath", "theirs.psd"}, {"force", true}});
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_TRUE(server.locks().empty());
  EXPECT_EQ(dump(invoke("lfs_locks", {{"path", repo.path()}})), "[]");

  // Without user.name no lock is the user's.
  server.add_lock({"8", "x.psd", "Test User", "2026-01-01T00:00:00Z"});
  // An empty value in the repository's configuration also overrides a name from the global one.
  // The new lock's owner is the name that counted as the user's own earlier in this test, so only
  // this setting makes the difference.
  repo.git({"config", "user.name", ""});
  listed = invoke("lfs_locks", {{"path", repo.path()}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ((*listed)[0]["is_mine"], false);
}

// With no lock server to ask there are no locks; a server that was asked
// and failed is a failure (the hostile-repository table covers one that
// refuses and one that never answers).
TEST(LfsLocks, NoLockServerMeansNoLocks) {
  TestRepo remote = TestRepo::init_bare();
  struct Row {
    const char* what;
    std::function<void(const TestRepo&)> configure;
  };
  const Row rows[] = {
      {"no remote", nullptr},
      {"a file:// remote", [&](const TestRepo& r) { r.git({"remote", "add", "origin", remote.url()}); }},
      {"a plain path as remote", [&](const TestRepo& r) { r.git({"remote", "add", "origin", remote.path()}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestRepo repo = TestRepo::init();
    // The first row has no setup, and calling an empty std::function would throw.
    if (row.configure) row.configure(repo);
    EXPECT_EQ(dump(invoke("lfs_locks", {{"path", repo.path()}})), "[]");
  }
}

TEST(LfsPull, WithoutTheLfsFiltersFailsAndSaysSo) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo source = TestRepo::clone(remote);
  // With --local the filters go into this repository's configuration only, so the later clone
  // starts without them.
  source.git({"lfs", "install", "--local"});
  source.git({"lfs", "track", "*.bin"});
  // The attribute file is committed before big.bin is added, so that the filter applies to it and
  // git stores a pointer instead of the content.
  source.commit_all("track bin");
  source.commit_file("big.bin", "large content\n", "big file");
  source.git({"push", "origin", "HEAD:main"});

  // git-lfs downloads the content, writes none of it and exits 0.
  TestRepo copy = TestRepo::clone(remote);
  auto pulled = invoke("lfs_pull", {{"path", copy.path()}});
  ASSERT_FALSE(pulled.ok());
  // Success cannot be judged by the exit code here, so the command has to recognise git-lfs's own
  // message and return it as the error.
  EXPECT_EQ(pulled.error(),
            "Skipping object checkout, Git LFS is not installed for this repository.\n"
            "Consider installing it with 'git lfs install'.");
  // The work tree must still hold the pointer text, which shows that the error describes what
  // really happened.
  EXPECT_EQ(copy.read("big.bin").rfind("version https://git-lfs.github.com/spec/v1", 0), 0u);
}

TEST(LfsPull, DownloadsContentsFromAFileRemote) {
  TestRepo remote = TestRepo::init_bare();
  TestRepo source = TestRepo::clone(remote);
  source.git({"lfs", "install", "--local"});
  source.git({"lfs", "track", "*.bin"});
  source.commit_all("track bin");
  source.commit_file("big.bin", "large content\n", "big file");
  source.git({"push", "origin", "HEAD:main"});

  TestRepo copy = TestRepo::clone(remote);
  // Cloned without the LFS filters: the file is still a pointer.
  EXPECT_EQ(copy.read("big.bin").rfind("version https://git-lfs.github.com/spec/v1", 0), 0u) << copy.read("big.bin");
  // Installed only after the clone: with the filters in place earlier, the checkout could have
  // fetched the content itself and left the pull nothing to do.
  copy.git({"lfs", "install", "--local"});
  auto pulled = invoke("lfs_pull", {{"path", copy.path()}});
  ASSERT_TRUE(pulled.ok()) << pulled.error();
  EXPECT_EQ(*pulled, nullptr);
  // The pointer has been replaced by the content that was committed in the source repository.
  EXPECT_EQ(copy.read("big.bin"), "large content\n");
}

}  // namespace
}  // namespace tw
