/*
 * Checks the unified diff parser, the patch splitter and the git path helpers, partly on patches
 * printed by git in throwaway repositories and partly on texts written by hand. The repository
 * tests commit a base state, change files, take the patch through git_patch and compare the result
 * with expected values. Both large tables compare through expect_file. The last tests hold the
 * splitter to the parser's file and hunk boundaries and feed one file header with one hunk back to
 * git apply.
 */
#include "git/diff_parser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// The git options every parsed diff run uses (see the diff commands).
const std::vector<std::string> kPatchOptions = {"--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"};

// Puts the patch options right behind the subcommand, so {"diff", "--cached"} runs as -c
// core.quotepath=false diff, the options, then --cached. The args must start with the subcommand
// and must not be empty, since the insertion at index 3 counts on it being there.
std::string git_patch(const TestRepo& repo, std::vector<std::string> args) {
  // With quotepath off git prints bytes above 0x7f in names as they are. A name with a tab or a
  // double quote is still put in quotes, so unquoting is exercised too.
  std::vector<std::string> full = {"-c", "core.quotepath=false"};
  full.insert(full.end(), args.begin(), args.end());
  full.insert(full.begin() + 3, kPatchOptions.begin(), kPatchOptions.end());
  return repo.git(full);
}

struct FileExpect {
  std::string path;
  std::string status;
  // Names the source of a rename or copy. Elsewhere it is std::nullopt, which demands that the
  // parser leaves the old path unset.
  std::optional<std::string> old_path;
  bool is_binary;
  std::uint32_t additions;
  std::uint32_t deletions;
  std::size_t hunks;
};

// Uses EXPECT rather than ASSERT, so one run shows all the fields that differ.
void expect_file(const FileDiff& f, const FileExpect& e) {
  EXPECT_EQ(f.path, e.path);
  EXPECT_EQ(f.status, e.status);
  EXPECT_EQ(f.old_path, e.old_path);
  EXPECT_EQ(f.is_binary, e.is_binary);
  EXPECT_EQ(f.additions, e.additions);
  EXPECT_EQ(f.deletions, e.deletions);
  EXPECT_EQ(f.hunks.size(), e.hunks);
}

// Each row builds a change in a fresh repository, lets git print the patch of
// the last commit and checks what the parser reads from it.
TEST(DiffParser, ReadsRealGitPatches) {
  // The change runs after the base commit and before git add -A, so it need not stage or commit
  // anything itself. The expected files stand in the order git prints them, by path.
  struct Row {
    std::string name;
    std::function<void(const TestRepo&)> change;
    std::vector<FileExpect> files;
  };
  // Long enough for a rename to be recognised after an edit: turning 10 into ten keeps 18 of the
  // 21 bytes, well above git's default similarity threshold of 50 percent.
  const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  std::vector<Row> rows = {
      {"modified file", [](const TestRepo& r) { r.write("a.txt", "one\nTWO\nthree\n"); },
       {{"a.txt", "modified", std::nullopt, false, 1, 1, 1}}},
      {"new file", [](const TestRepo& r) { r.write("new.txt", "x\ny\nz\n"); },
       {{"new.txt", "added", std::nullopt, false, 3, 0, 1}}},
      {"deleted file", [](const TestRepo& r) { r.remove("a.txt"); },
       {{"a.txt", "deleted", std::nullopt, false, 0, 3, 1}}},
      {"pure rename", [&](const TestRepo& r) { r.git({"mv", "big.txt", "moved.txt"}); },
       {{"moved.txt", "renamed", "big.txt", false, 0, 0, 0}}},
      {"rename with changes",
       [&](const TestRepo& r) {
         // git mv does not create the target's folder, so it has to exist before the move.
         std::filesystem::create_directories(r.path() + "/dir");
         r.git({"mv", "big.txt", "dir/moved.txt"});
         r.write("dir/moved.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
       },
       {{"dir/moved.txt", "renamed", "big.txt", false, 1, 1, 1}}},
      {"copy",
       [&](const TestRepo& r) {
         // The copy equals big.txt as committed, while big.txt gains an eleventh line in the same
         // change. The copy is matched against the committed content and so has no hunks.
         r.write("copy.txt", ten);
         r.write("big.txt", ten + "11\n");
       },
       {{"big.txt", "modified", std::nullopt, false, 1, 0, 1}, {"copy.txt", "copied", "big.txt", false, 0, 0, 0}}},
      {"binary file", [](const TestRepo& r) { r.write("bin.dat", std::string("\x00\x01\x02 changed", 11)); },
       {{"bin.dat", "modified", std::nullopt, true, 0, 0, 0}}},
      {"mode change only", [](const TestRepo& r) { std::filesystem::permissions(r.path() + "/a.txt", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add); },
       {{"a.txt", "modified", std::nullopt, false, 0, 0, 0}}},
      {"name with blanks", [](const TestRepo& r) { r.write("with space.txt", "one\n"); },
       {{"with space.txt", "added", std::nullopt, false, 1, 0, 1}}},
      {"non-ASCII name", [](const TestRepo& r) { r.write("caf\xc3\xa9/\xc3\xbc.txt", "x\n"); },
       {{"caf\xc3\xa9/\xc3\xbc.txt", "added", std::nullopt, false, 1, 0, 1}}},
      {"quoted name", [](const TestRepo& r) { r.write("tab\there \"q\".txt", "x\n"); },
       {{"tab\there \"q\".txt", "added", std::nullopt, false, 1, 0, 1}}},
      {"deleted name with blank", [](const TestRepo& r) { r.remove("old name.txt"); },
       {{"old name.txt", "deleted", std::nullopt, false, 0, 1, 1}}},
      {"missing final newline",
       [](const TestRepo& r) { r.write("a.txt", "one\ntwo\nthree"); },
       {{"a.txt", "modified", std::nullopt, false, 1, 1, 1}}},
      {"several files",
       [](const TestRepo& r) {
         r.write("a.txt", "zero\none\ntwo\nthree\n");
         r.write("b/c.txt", "c\n");
         r.remove("old name.txt");
       },
       {{"a.txt", "modified", std::nullopt, false, 1, 0, 1},
        {"b/c.txt", "added", std::nullopt, false, 1, 0, 1},
        {"old name.txt", "deleted", std::nullopt, false, 0, 1, 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto repo = TestRepo::init();
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("big.txt", ten);
    // The length is passed because the first byte is a NUL, at which a string built from the bare
    // literal would end. That NUL also makes git treat the file as binary.
    repo.write("bin.dat", std::string("\x00\x01\x02", 3));
    repo.write("old name.txt", "gone\n");
    repo.commit_all("base");
    row.change(repo);
    // The diff below compares the index with the base commit, so new files would not show in it
    // without being staged.
    repo.git({"add", "-A"});
    std::string patch = git_patch(repo, {"diff", "--cached", "-M", "-C", "--find-copies-harder"});
    auto files = parse_unified_diff(patch);
    // Stops on a wrong count, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(files.size(), row.files.size()) << patch;
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      expect_file(files[i], row.files[i]);
    }
  }
}

TEST(DiffParser, NumbersLinesOfRealHunks) {
  auto repo = TestRepo::init();
  repo.write("f.txt", "a\nb\n\nc\nd\ne\n");
  repo.commit_all("base");
  repo.write("f.txt", "a\nB\n\nc\nd\ne\nf");
  auto files = parse_unified_diff(git_patch(repo, {"diff"}));
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files[0].hunks.size(), 1u);
  const DiffHunk& h = files[0].hunks[0];
  // Four unchanged lines lie between the two changes, few enough for git's three lines of context
  // on either side to join them into one hunk.
  EXPECT_EQ(h.header, "@@ -1,6 +1,7 @@");
  EXPECT_EQ(std::vector<std::uint32_t>({h.old_start, h.old_lines, h.new_start, h.new_lines}),
            std::vector<std::uint32_t>({1, 6, 1, 7}));
  struct L {
    DiffLineType type;
    std::string content;
    std::optional<std::uint32_t> old_no, new_no;
  };
  // A context line moves both counters, a removed line the old one and an added line the new one.
  // Removing b takes old number 2 and adding B new number 2, so the empty line is 3 on both sides.
  std::vector<L> want = {
      {DiffLineType::context, "a", 1, 1},      {DiffLineType::remove, "b", 2, std::nullopt},
      {DiffLineType::add, "B", std::nullopt, 2}, {DiffLineType::context, "", 3, 3},
      {DiffLineType::context, "c", 4, 4},      {DiffLineType::context, "d", 5, 5},
      {DiffLineType::context, "e", 6, 6},      {DiffLineType::add, "f", std::nullopt, 7},
  };
  // Eight lines, although the hunk body has nine: the marker for the missing newline is not a line
  // of its own here.
  ASSERT_EQ(h.lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.lines[i].line_type, want[i].type);
    EXPECT_EQ(h.lines[i].content, want[i].content);
    EXPECT_EQ(h.lines[i].old_line_no, want[i].old_no);
    EXPECT_EQ(h.lines[i].new_line_no, want[i].new_no);
  }
}

// Texts written as git prints them, for shapes a repository cannot easily
// be made to produce, and the parser's rules at their edges.
TEST(DiffParser, ReadsHeaderAndHunkEdgeCases) {
  struct Row {
    std::string name;
    std::string text;
    std::vector<FileExpect> files;
    // One entry per hunk: old start, old count, new start, new count. Left empty it skips the
    // check, as it must for rows that yield no file and so have no files[0].
    std::vector<std::vector<std::uint32_t>> ranges;  // of the first file's hunks
  };
  // Rules the rows hold to: a hunk before any file header is ignored, and a combined diff yields
  // no file. An unmerged note followed by its own section gives one file, read from the section; a
  // note alone gives a file with status unmerged and no hunks. Inside a hunk, "--- old" and "+++
  // new" are a removed and an added line. Where rename to and +++ disagree, rename to wins.
  std::vector<Row> rows = {
      {"empty text", "", {}, {}},
      {"no file header", "@@ -1 +1 @@\n-a\n+b\nrename from x\n", {}, {}},
      {"combined diff of a merge", "diff --cc f.txt\nindex 1,2..3\n@@@ -1,1 -1,1 +1,1 @@@\n- a\n +b\n", {}, {}},
      // git diff -2 of a conflicted file: its note, then its section.
      {"unmerged path and its section",
       "* Unmerged path f\ndiff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1 +1,2 @@\n x\n+<<<<<<< HEAD\n",
       {{"f", "modified", std::nullopt, false, 1, 0, 1}},
       {{1, 1, 1, 2}}},
      // A side that deleted the file: the note alone, then another file.
      {"unmerged path without a section",
       "* Unmerged path gone b.txt\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n* Unmerged path last\n",
       {{"gone b.txt", "unmerged", std::nullopt, false, 0, 0, 0},
        {"f", "modified", std::nullopt, false, 1, 1, 1},
        {"last", "unmerged", std::nullopt, false, 0, 0, 0}},
       {}},
      {"bare file header", "diff --git\n", {{"unknown", "modified", std::nullopt, false, 0, 0, 0}}, {}},
      {"counts left out",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -3 +3 @@\n-x\n+y\n",
       {{"f", "modified", std::nullopt, false, 1, 1, 1}},
       {{3, 1, 3, 1}}},
      {"count zero and new file",
       "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n",
       {{"n", "added", std::nullopt, false, 3, 0, 1}},
       {{0, 0, 1, 3}}},
      {"section heading with signs",
       "diff --git a/f b/f\n@@ -10,2 +12,3 @@ int f(-5, +7) -1,1 +2,2\n x\n",
       {{"f", "modified", std::nullopt, false, 0, 0, 1}},
       {{10, 2, 12, 3}}},
      {"unreadable numbers",
       "diff --git a/f b/f\n@@ -x,- +99999999999,+ @@\n",
       {{"f", "modified", std::nullopt, false, 0, 0, 1}},
       {{1, 1, 1, 1}}},
      {"header lines inside a hunk are body lines",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n--- old\n+++ new\n",
       {{"f", "modified", std::nullopt, false, 1, 1, 1}},
       {{1, 2, 1, 2}}},
      {"rename keeps the rename-to path",
       "diff --git a/o b/n\nsimilarity index 90%\nrename from o\nrename to n\n--- a/o\n+++ b/other\n@@ -1 +1 @@\n-a\n+b\n",
       {{"n", "renamed", "o", false, 1, 1, 1}},
       {{1, 1, 1, 1}}},
      {"quoted octal header",
       "diff --git \"a/\\303\\251.txt\" \"b/\\303\\251.txt\"\nnew file mode 100644\n",
       {{"\xc3\xa9.txt", "added", std::nullopt, false, 0, 0, 0}},
       {}},
      {"invalid octal UTF-8",
       "diff --git \"a/\\377x\" \"b/\\377x\"\n",
       {{"\xef\xbf\xbdx", "modified", std::nullopt, false, 0, 0, 0}},
       {}},
      {"blank in name with tab after +++ path",
       "diff --git a/a b b/a b\n--- a/a b\t\n+++ b/a b\t\n@@ -1 +1 @@\n-x\n+y\n",
       {{"a b", "modified", std::nullopt, false, 1, 1, 1}},
       {{1, 1, 1, 1}}},
      {"CRLF lines",
       "diff --git a/w b/w\r\n--- a/w\r\n+++ b/w\r\n@@ -1,2 +1,2 @@\r\n-a\r\n+b\r\n c\r\n",
       {{"w", "modified", std::nullopt, false, 1, 1, 1}},
       {{1, 2, 1, 2}}},
      {"binary patch",
       "diff --git a/b.bin b/b.bin\nindex 1..2 100644\nGIT binary patch\nliteral 3\nKcmZQzWMT#Y01f~L\n",
       {{"b.bin", "modified", std::nullopt, true, 0, 0, 0}},
       {}},
      {"copy",
       "diff --git a/x b/y\nsimilarity index 100%\ncopy from x\ncopy to y\n",
       {{"y", "copied", "x", false, 0, 0, 0}},
       {}},
      // Paths of headers without "---"/"+++" lines, below a folder whose
      // name ends in " b", and names with blanks at their ends.
      {"binary below a folder ending in a blank and b",
       "diff --git a/x b/bin.dat b/x b/bin.dat\nnew file mode 100644\nindex 0..1\nBinary files /dev/null and b/x b/bin.dat differ\n",
       {{"x b/bin.dat", "added", std::nullopt, true, 0, 0, 0}},
       {}},
      {"mode change only",
       "diff --git a/x b/m.sh b/x b/m.sh\nold mode 100644\nnew mode 100755\n",
       {{"x b/m.sh", "modified", std::nullopt, false, 0, 0, 0}},
       {}},
      {"empty file deleted",
       "diff --git a/x b/e b/x b/e\ndeleted file mode 100644\nindex e69de29..0000000\n",
       {{"x b/e", "deleted", std::nullopt, false, 0, 0, 0}},
       {}},
      {"rename of a binary takes the rename-to path",
       "diff --git a/x b/o.bin b/x b/n.bin\nsimilarity index 90%\nrename from x b/o.bin\nrename to x b/n.bin\n"
       "Binary files a/x b/o.bin and b/x b/n.bin differ\n",
       {{"x b/n.bin", "renamed", "x b/o.bin", true, 0, 0, 0}},
       {}},
      {"trailing blank kept from the +++ path",
       "diff --git a/t  b/t \n--- a/t \t\n+++ b/t \t\n@@ -1 +1 @@\n-x\n+y\n",
       {{"t ", "modified", std::nullopt, false, 1, 1, 1}},
       {{1, 1, 1, 1}}},
      {"leading blank and deletion from the --- path",
       "diff --git a/ l b/ l\ndeleted file mode 100644\n--- a/ l\t\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n",
       {{" l", "deleted", std::nullopt, false, 0, 1, 1}},
       {{1, 1, 0, 0}}},
      {"no newline marker",
       "diff --git a/f b/f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n",
       {{"f", "modified", std::nullopt, false, 1, 1, 1}},
       {{1, 1, 1, 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto files = parse_unified_diff(row.text);
    ASSERT_EQ(files.size(), row.files.size());
    for (std::size_t i = 0; i < files.size(); ++i) expect_file(files[i], row.files[i]);
    if (!row.ranges.empty()) {
      ASSERT_EQ(files[0].hunks.size(), row.ranges.size());
      for (std::size_t i = 0; i < row.ranges.size(); ++i) {
        const auto& h = files[0].hunks[i];
        // The numbers come from the @@ line and are not counted from the body: -10,2 +12,3 is
        // expected although a single line follows. A count left out reads as 1, so -3 +3 gives 3,
        // 1, 3, 1, while a written 0 stays 0. Text that is no number, or 99999999999, which does
        // not fit 32 bits, becomes 1.
        EXPECT_EQ(std::vector<std::uint32_t>({h.old_start, h.old_lines, h.new_start, h.new_lines}), row.ranges[i]);
      }
    }
  }
}

TEST(DiffParser, BodyLineDetails) {
  auto files = parse_unified_diff(
      "diff --git a/f b/f\n@@ -1,3 +1,3 @@\n--- x\r\n+\n\n\\ No newline\n c\n");
  ASSERT_EQ(files.size(), 1u);
  const auto& lines = files[0].hunks.at(0).lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].line_type, DiffLineType::remove);
  // One sign is taken off, and the carriage return at the end goes too. Being inside a hunk, the
  // line is not taken for a file header.
  EXPECT_EQ(lines[0].content, "-- x");
  EXPECT_EQ(lines[1].line_type, DiffLineType::add);
  EXPECT_EQ(lines[1].content, "");
  // A wholly empty line, without even the leading blank, is an empty context line. The removed
  // line took old number 1 and the added one new number 1, so this one is 2 on both sides.
  EXPECT_EQ(lines[2].line_type, DiffLineType::context);
  EXPECT_EQ(lines[2].old_line_no, 2u);
  EXPECT_EQ(lines[2].new_line_no, 2u);
  // The backslash line in between moves neither counter, so c follows at 3.
  EXPECT_EQ(lines[3].old_line_no, 3u);
  EXPECT_EQ(lines[3].new_line_no, 3u);
}

TEST(DiffParser, UnquotesGitPaths) {
  struct Row {
    std::string in, out;
  };
  // Quotes are undone when they enclose the text; a lone quote or one that is never closed stays
  // as it is. An octal escape takes at most three digits, so \1019 is \101, the letter A, and a
  // plain 9. Escapes stand for bytes, so \303\251 joins to one UTF-8 character, and bytes that are
  // not valid UTF-8 become U+FFFD.
  std::vector<Row> rows = {
      {"plain", "plain"},
      {"\"", "\""},
      {"\"half", "\"half"},
      {"\"\"", ""},
      {"\"a\\\"b\"", "a\"b"},
      {"\"a\\\\b\"", "a\\b"},
      {"\"a\\nb\\tc\"", "a\nb\tc"},
      {"\"\\303\\251\"", "\xc3\xa9"},
      {"\"\\1019\"", "A9"},
      {"\"\\r\"", "r"},
      {"\"x\\\"", "x"},
      {"\"\\777\"", "\xef\xbf\xbd"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(unquote_git_path(r.in), r.out);
  }
  // The prefix sits inside the quotes, so it can be cut only after the outer blanks, the tab and
  // the quotes are gone. The blank within the name stays.
  EXPECT_EQ(strip_diff_path_prefix("  \"b/x y\"\t", "b/"), "x y");
  EXPECT_EQ(strip_diff_path_prefix("a/x", "b/"), "a/x");
  EXPECT_EQ(strip_diff_path_prefix("b/", "b/"), "");
}

TEST(DiffParser, SplitsPatchIntoHeadersAndHunks) {
  std::string f1 = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
  std::string h1 = "@@ -1,2 +1,2 @@ head\n-a\n+b\n c\n";
  // The CRLF endings show a difference between the two fields: the hunk's text keeps its carriage
  // returns, while its header loses the one at the end.
  std::string h2 = "@@ -9 +9 @@\r\n-x\r\n+y\r\n";
  std::string f2 = "diff --git a/g b/g\nnew file mode 100644\n";
  std::string f3 = "diff --git a/h b/h\n--- a/h\n+++ b/h\n";
  // Without a final line feed the last hunk must still reach the end of the text, and none may be
  // added.
  std::string h3 = "@@ -1 +1 @@\n-p\n+q";
  std::string text = "junk before\n" + f1 + h1 + h2 + f2 + f3 + h3;
  auto parts = split_patch(text);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].header, f1);
  ASSERT_EQ(parts[0].hunks.size(), 2u);
  EXPECT_EQ(parts[0].hunks[0].header, "@@ -1,2 +1,2 @@ head");
  EXPECT_EQ(parts[0].hunks[0].text, h1);
  EXPECT_EQ(parts[0].hunks[1].header, "@@ -9 +9 @@");
  EXPECT_EQ(parts[0].hunks[1].text, h2);
  // Header and hunks join without gap or overlap to the whole section, so the leading junk line
  // belongs to no part.
  EXPECT_EQ(parts[0].text, f1 + h1 + h2);
  EXPECT_EQ(parts[1].header, f2);
  EXPECT_TRUE(parts[1].hunks.empty());
  EXPECT_EQ(parts[2].hunks.at(0).text, h3);

  // The same boundaries as the parser.
  auto files = parse_unified_diff(text);
  ASSERT_EQ(files.size(), parts.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(files[i].hunks.size(), parts[i].hunks.size());
    for (std::size_t k = 0; k < files[i].hunks.size(); ++k)
      EXPECT_EQ(files[i].hunks[k].header, parts[i].hunks[k].header);
  }
}

TEST(DiffParser, OneFileHeaderAndHunkApplyToTheIndex) {
  auto repo = TestRepo::init();
  std::string base;
  for (int i = 1; i <= 30; ++i) base += std::to_string(i) + "\n";
  repo.write("f.txt", base);
  repo.commit_all("base");
  std::string changed = base;
  changed.replace(0, 2, "ONE\n");
  changed += "31\n";
  repo.write("f.txt", changed);
  std::string patch = git_patch(repo, {"diff"});
  auto parts = split_patch(patch);
  ASSERT_EQ(parts.size(), 1u);
  ASSERT_EQ(parts[0].hunks.size(), 2u);
  std::string one = std::string(parts[0].header) + std::string(parts[0].hunks[1].text);
  // The - makes git apply read the patch from standard input. --cached changes the index alone, so
  // the file on disk keeps both edits.
  auto applied = repo.git_outcome({"apply", "--cached", "-"}, one);
  ASSERT_TRUE(applied.success()) << applied.err;
  auto staged = parse_unified_diff(git_patch(repo, {"diff", "--cached"}));
  ASSERT_EQ(staged.size(), 1u);
  ASSERT_EQ(staged[0].hunks.size(), 1u);
  // The first hunk replaces one line by one and shifts nothing, so the second reads -28,3 +28,4
  // whether or not the first is applied. That is why the headers can be compared as strings.
  EXPECT_EQ(staged[0].hunks[0].header, parts[0].hunks[1].header);
}

}  // namespace
}  // namespace tw
