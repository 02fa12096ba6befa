#include "commands/git/diff_json.hpp"

#include <gtest/gtest.h>

#include <random>

#include "commands/git/commit_diff.hpp"
#include "git/diff_parser.hpp"
#include "commands/git/local_diff.hpp"
#include "commands/git/stashes.hpp"
#include "support/command_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

std::string tree_text(std::string_view patch) {
  return to_json(make_diff_result(parse_unified_diff(patch))).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The patch fed to a reader in pieces of the given sizes (cycled).
std::string written_text(std::string_view patch, const std::vector<std::size_t>& pieces) {
  DiffJsonWriter writer;
  DiffReader reader(writer);
  std::size_t k = 0;
  while (!patch.empty()) {
    std::size_t n = std::min(patch.size(), pieces[k++ % pieces.size()]);
    reader.feed(patch.substr(0, n));
    patch.remove_prefix(n);
  }
  reader.finish();
  return writer.finish().str();
}

// A repository's whole history as git prints its patches: edits, new,
// deleted, renamed, copied and binary files, names with blanks, quotes and
// non-ASCII letters, CRLF lines, missing final line breaks, invalid UTF-8.
std::string varied_history_patch() {
  auto repo = TestRepo::init();
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.write("with space.txt", "x\r\ny\r\n");
  repo.write("caf\xc3\xa9 \"q\".md", "\xff\xfe broken \xc3 bytes\n\tindented \"quoted\" \\ back\n");
  repo.write("bin.dat", std::string("\0\1\2bin", 6));
  repo.commit_all("root");
  repo.write("a.txt", "one\n2\nthree\nfour");
  repo.write("new.txt", "fresh\n\x01\x1f control\n");
  repo.remove("with space.txt");
  repo.write("bin.dat", std::string("\0\3\4bin", 6));
  repo.git({"mv", "caf\xc3\xa9 \"q\".md", "renamed.md"});
  repo.commit_all("second");
  repo.write("renamed.md", "\xff\xfe broken \xc3 bytes\n\tindented \"quoted\" \\ back\nmore \xe2\x82\xac\n");
  repo.commit_all("third");
  return repo.git({"-c", "core.quotepath=true", "log", "-p", "-M", "-C", "--format=", "--no-color", "--binary"}) +
         repo.git({"log", "-p", "--format=", "--no-color"});
}

// Hunks whose body lines are what the writer takes many at a time: long and
// short lines, escapes at every place in a 16-byte block, runs of escapes,
// non-ASCII letters, invalid UTF-8 inside a line, lone carriage returns, NUL
// and other control bytes, empty contents, "\ No newline" lines between,
// and line numbers that gain a digit or wrap at 32 bits.
std::string body_heavy_patch() {
  std::mt19937 rng(5);
  const std::vector<std::string> pieces = {
      "a",    "plain text ", "\"", "\\", "\t", "\r", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
      "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", std::string(40, 'x'), "\r\r", "\"\\\"",
  };
  auto content = [&] {
    std::string c;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) c += pieces[rng() % pieces.size()];
    if (rng() % 25 == 0) c += "\xff\xc3";  // invalid: the line is read one at a time
    return c;
  };
  std::string patch = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
  for (std::string header : {"@@ -1,300 +1,300 @@", "@@ -95,300 +8,300 @@ f()", "@@ -4294967290,20 +999990,20 @@"}) {
    patch += header + "\n";
    for (int l = 0; l < 300; ++l) {
      const char kind = " +-"[rng() % 3];
      patch += kind + content();
      patch += rng() % 9 == 0 ? "\r\n" : "\n";
      if (rng() % 40 == 0) patch += "\\ No newline at end of file\n";
    }
  }
  return patch + "diff --git a/g b/g\n@@ -1 +1 @@\n-last\n+line";
}

// The writer's text and the tree's printed text are the same bytes, for any
// way the output is cut into chunks.
TEST(DiffJson, WrittenTextEqualsTheTreeForAnyChunking) {
  std::vector<std::string> patches = {
      "",
      "no diff here\n",
      "diff --git\n",
      "diff --git a/f b/f\n@@ -1,3 +1,3 @@\n--- x\r\n+\n\n\\ No newline\n c\n",
      "diff --git a/w b/w\r\n--- a/w\r\n+++ b/w\r\n@@ -1,2 +1,2 @@\r\n-a\r\n+b\r\n c\r",  // last line keeps its CR
      "diff --git a/o b/n\nsimilarity index 90%\nrename from o\nrename to n\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git \"a/\\377x\" \"b/\\377x\"\nnew file mode 100644\n@@ -0,0 +1 @@\n+\xe2\x82\n",
      varied_history_patch(),
      body_heavy_patch(),
  };
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    const std::string want = tree_text(patches[i]);
    EXPECT_EQ(written_text(patches[i], {patches[i].size() + 1}), want);
    EXPECT_EQ(written_text(patches[i], {1}), want);
    EXPECT_EQ(written_text(patches[i], {3, 1, 7, 64, 2}), want);
    EXPECT_EQ(written_text(patches[i], {15, 16, 17, 33, 4096}), want);
    std::vector<std::size_t> random_pieces;
    for (int k = 0; k < 50; ++k) random_pieces.push_back(1 + rng() % 300);
    EXPECT_EQ(written_text(patches[i], random_pieces), want);
  }
}

TEST(DiffJson, RecordsWriteAsTheirTree) {
  auto patch = varied_history_patch();
  DiffResult result = make_diff_result(parse_unified_diff(patch));
  ASSERT_GT(result.files.size(), 5u);
  EXPECT_EQ(diff_result_json_text(result).str(), to_json(result).dump(-1, ' ', false, Json::error_handler_t::replace));
}

using test::wire_text;

std::string tree_text(const Result<DiffResult>& d) {
  EXPECT_TRUE(d.ok()) << (d ? "" : d.error());
  return d ? to_json(*d).dump(-1, ' ', false, Json::error_handler_t::replace) : "";
}

// The diff commands write their replies while git prints the patch; on the
// wire they are the same bytes as the records' trees.
TEST(DiffJson, DiffCommandsReplyWithTheTreesText) {
  auto repo = TestRepo::init();
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.write("odd \"name\".txt", "\xff broken \xc3\n\ttab\r\n");
  repo.commit_all("root");
  std::string head = repo.head();
  repo.write("a.txt", "one\n2\nthree");
  repo.write("new \xc3\xa9.txt", "fresh\n");
  repo.git({"add", "-A"});
  repo.write("odd \"name\".txt", "\xff still broken \xc3\n");

  EXPECT_EQ(wire_text("get_diff", {{"path", repo.path()}}), tree_text(commit_diff(repo.path(), std::nullopt, false)));
  EXPECT_EQ(wire_text("get_diff", {{"path", repo.path()}, {"commit", head}}),
            tree_text(commit_diff(repo.path(), head, false)));
  for (bool staged : {true, false}) {
    for (std::string file : {"a.txt", "odd \"name\".txt"}) {
      EXPECT_EQ(wire_text("get_local_file_diff", {{"path", repo.path()}, {"filePath", file}, {"staged", staged}}),
                tree_text(local_file_diff(repo.path(), file, staged)));
    }
  }
  repo.git({"stash", "push", "-u", "-q"});
  EXPECT_EQ(wire_text("get_stash_diff", {{"path", repo.path()}, {"index", 0}}), tree_text(get_stash_diff(repo.path(), 0)));
  auto parsed = Json::parse(wire_text("get_stash_diff", {{"path", repo.path()}, {"index", 0}}));
  EXPECT_EQ(parsed["stats"]["files_changed"], 3);

  // Failures are run_git's messages, as before.
  auto missing = test::invoke("get_stash_diff", {{"path", repo.path()}, {"index", 5}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "fatal: log for 'stash' only has 1 entries");
  auto bad = test::invoke("get_diff", {{"path", repo.path()}, {"commit", "0123456789abcdef0123456789abcdef01234567"}});
  ASSERT_FALSE(bad.ok());
}

}  // namespace
}  // namespace tw
