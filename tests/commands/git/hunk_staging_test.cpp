/*
 * Runs single-hunk stage, unstage and discard against real temporary git repositories and compares
 * the exact bytes of the index and the work tree afterwards. Requests go through `hunk`, which
 * takes the JSON command route, or straight to the C++ functions; `index_blob` then reads the
 * staged side and `repo.read` the file on disk. Hunk indexes are counted from 0 in the diff as it
 * stands at that moment, so each call shifts the numbering for the next and the order of steps
 * within a test matters. The first tests check the text helpers for headers, paths and error
 * messages without a repository.
 */
#include "commands/git/hunk_staging.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// The ":" prefix names the staged copy, so this never reads the work tree. The literal option
// belongs to names such as "*.txt", which must mean that one file and not a pattern.
std::string index_blob(const TestRepo& repo, const std::string& path) {
  return repo.git({"--literal-pathspecs", "show", ":" + path});
}

// `ls-files -s` starts its line with the six-digit mode, such as "100644". A path that is not in
// the index gives empty output, and so an empty string here.
std::string index_mode(const TestRepo& repo, const std::string& path) {
  return repo.git({"ls-files", "-s", "--", path}).substr(0, 6);
}

// Thirty numbered lines, with the lines of `changed` (1-based) rewritten.
std::string numbered(std::initializer_list<int> changed, const std::string& eol = "\n") {
  std::string s;
  // The number stays in the text of a rewritten line, so no two lines are alike and git can pair
  // old and new lines in only one way. That keeps the hunk headers the tests expect predictable.
  for (int i = 1; i <= 30; ++i) {
    bool c = std::find(changed.begin(), changed.end(), i) != changed.end();
    s += (c ? "changed " : "line ") + std::to_string(i) + eol;
  }
  return s;
}

Result<Json> hunk(const std::string& cmd, const TestRepo& repo, const std::string& file, std::uint64_t index,
                  std::optional<std::string> header = std::nullopt) {
  Json args = {{"path", repo.path()}, {"filePath", file}, {"hunkIndex", index}};
  // No header and an empty header are different requests: nullopt leaves the key out and skips the
  // comparison, while "" is sent and compared, and is refused as a changed hunk in the stale
  // request rows.
  if (header) args["expectedHeader"] = *header;
  return invoke(cmd, args);
}

TEST(HunkStaging, HeaderKeys) {
  struct Row {
    std::string header, key;
  };
  // The key is the header up to its closing "@@", without surrounding whitespace or the function
  // context git may add after it. The last row holds a no-break space and an em space, so trimming
  // has to know Unicode whitespace as well as ASCII. Text without a closing marker is kept as it
  // is.
  const std::vector<Row> rows = {
      {"@@ -12,7 +12,8 @@ int main()", "@@ -12,7 +12,8 @@"},
      {"  \t@@ -12,7 +12,8 @@ ctx @@ more\r\n", "@@ -12,7 +12,8 @@"},
      {"@@ -1 +1 @@", "@@ -1 +1 @@"},
      {"@@ -1 +1", "@@ -1 +1"},
      {"@@@", "@@@"},
      {"@@@@", "@@@@"},
      {"", ""},
      {"\xC2\xA0@@ -3 +3 @@\xE2\x80\x83", "@@ -3 +3 @@"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    EXPECT_EQ(hunk_header_key(r.header), r.key);
  }

  struct Match {
    std::string a, b;
    bool equal;
  };
  // Git leaves out a count of 1, so "-1" and "-1,1" are the same range, while "-0,0" keeps its
  // count. The last row guards against comparing by prefix or substring: "-12" must not match
  // "-1".
  const std::vector<Match> matches = {
      {"@@ -10,7 +10,8 @@ void f()", "@@ -10,7 +10,8 @@", true},
      {"@@ -1 +1 @@", "@@ -1,1 +1,1 @@", true},
      {"@@ -0,0 +1 @@", "@@ -0,0 +1,1 @@", true},
      {"@@ -5 +5,2 @@", "@@ -5,1 +5,2 @@", true},
      {"@@ -1 +1 @@", "@@ -1,2 +1,1 @@", false},
      {"@@ -10,7 +10,8 @@", "@@ -10,7 +10,9 @@", false},
      {"@@ -10,7 +10,8 @@", "", false},
      {"@@ -12 +12 @@", "@@ -1 +1 @@", false},
  };
  for (const auto& m : matches) {
    SCOPED_TRACE(m.a + " vs " + m.b);
    EXPECT_EQ(hunk_headers_match(m.a, m.b), m.equal);
    // Either side may carry the short form, so the comparison must give the same answer in both
    // directions.
    EXPECT_EQ(hunk_headers_match(m.b, m.a), m.equal);
  }
}

TEST(HunkStaging, ApplyFailureMessages) {
  struct Row {
    std::string out, err, message;
  };
  // The message is the trimmed error output. When nothing is left after trimming, as with " \n",
  // it is built from the arguments instead; text on standard output is ignored even when there is
  // some.
  const std::vector<Row> rows = {
      {"", "  error: patch failed: f.txt:12\n", "error: patch failed: f.txt:12"},
      {"printed on stdout\n", " \n", "git apply -R --whitespace=nowarn - failed"},
      {"", "", "git apply -R --whitespace=nowarn - failed"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.err);
    ProcessOutcome o;
    o.exit_code = 1;
    o.out = r.out;
    o.err = r.err;
    EXPECT_EQ(apply_failure_message(o, {"apply", "-R", "--whitespace=nowarn", "-"}), r.message);
  }
}

TEST(HunkStaging, EachHunkOfAThreeHunkFile) {
  auto repo = TestRepo::init();
  const std::string base = numbered({});
  repo.commit_file("f.txt", base, "base");
  const std::string work = numbered({2, 15, 28});
  struct Row {
    std::uint64_t index;
    std::string header;
    std::string only_this;   // base with only this hunk's change
    std::string all_but_this;  // the work tree without this hunk's change
  };
  const std::vector<Row> rows = {
      {0, "@@ -1,5 +1,5 @@", numbered({2}), numbered({15, 28})},
      {1, "@@ -12,7 +12,7 @@", numbered({15}), numbered({2, 28})},
      {2, "@@ -25,6 +25,6 @@", numbered({28}), numbered({2, 15})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    // The discard at the end of a round takes one change out of the file, so all three have to be
    // put back before the next index means the same hunk again.
    repo.write("f.txt", work);

    auto s = hunk("stage_hunk", repo, "f.txt", r.index, r.header);
    ASSERT_TRUE(s.ok()) << s.error();
    // Success carries no data: the reply is a JSON null.
    EXPECT_EQ(*s, Json(nullptr));
    EXPECT_EQ(index_blob(repo, "f.txt"), r.only_this);
    EXPECT_EQ(repo.read("f.txt"), work);

    // The staged diff now has one hunk, numbered 0.
    auto u = hunk("unstage_hunk", repo, "f.txt", 0, r.header);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(index_blob(repo, "f.txt"), base);
    EXPECT_EQ(repo.read("f.txt"), work);

    // The unstage has brought the index back to the base, so the unstaged diff has three hunks
    // again and the original index is valid once more.
    auto d = hunk("discard_hunk", repo, "f.txt", r.index, r.header);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(repo.read("f.txt"), r.all_but_this);
    EXPECT_EQ(index_blob(repo, "f.txt"), base);
  }

  // Staging the middle hunk keeps the other two in the work tree only; the
  // staged side's only hunk comes back out by index 0.
  repo.write("f.txt", work);
  ASSERT_TRUE(stage_hunk(repo.path(), "f.txt", 1, std::nullopt).ok());
  ASSERT_TRUE(stage_hunk(repo.path(), "f.txt", 1, std::string("@@ -25,6 +25,6 @@")).ok());
  EXPECT_EQ(index_blob(repo, "f.txt"), numbered({15, 28}));
  ASSERT_TRUE(unstage_hunk(repo.path(), "f.txt", 0, std::string("@@ -12,7 +12,7 @@")).ok());
  EXPECT_EQ(index_blob(repo, "f.txt"), numbered({28}));
  EXPECT_EQ(repo.read("f.txt"), work);
}

TEST(HunkStaging, QuotesPathsAsGitDoes) {
  struct Row {
    std::string path, quoted;
  };
  // Spaces, arrows and UTF-8 bytes do not cause quoting; control characters, double quotes and
  // backslashes do. A control byte without a short escape becomes three octal digits: 0x1f is
  // written \037 and 0x7f is written \177.
  const std::vector<Row> rows = {
      {"plain.txt", "plain.txt"},
      {"with space -> x.txt", "with space -> x.txt"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"tab\there", "\"tab\\there\""},
      {"q\"uote\\back", "\"q\\\"uote\\\\back\""},
      {"nl\ncr\rbell\a", "\"nl\\ncr\\rbell\\a\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\001\\037\\177\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(git_quoted_path(r.path), r.quoted);
  }
  // The a/ and b/ prefixes go inside the quotes, and both sides are quoted on their own.
  EXPECT_EQ(diff_git_line("tab\tx"), "diff --git \"a/tab\\tx\" \"b/tab\\tx\"");
}

TEST(HunkStaging, FilesWithOddNames) {
  // Several of these mean something else to a careless command line or parser: "*.txt" as a
  // pattern matches other names in the list, "-dash.txt" looks like an option, and the tab, line
  // feed and outer spaces break splitting or trimming of git's output.
  const std::vector<std::string> names = {
      "with space.txt", "tab\tq\"\xC3\xA9 x.txt", "a -> b.txt", " lead.txt", "trail.txt ", "nl\nx.txt",
      "back\\slash.txt", "-dash.txt", "*.txt", "dir/sub dir/deep.txt",
  };
  auto repo = TestRepo::init();
  for (const auto& n : names) repo.write(n, numbered({}));
  repo.commit_all("base");
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    repo.write(n, numbered({2, 28}));
    auto s = hunk("stage_hunk", repo, n, 1, "@@ -25,6 +25,6 @@");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(index_blob(repo, n), numbered({28}));
    auto u = hunk("unstage_hunk", repo, n, 0, "@@ -25,6 +25,6 @@");
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(index_blob(repo, n), numbered({}));
    auto d = hunk("discard_hunk", repo, n, 0, "@@ -1,5 +1,5 @@");
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(repo.read(n), numbered({28}));
  }
  // Nothing else moved: every other file of the list is as committed in the index.
  for (const auto& n : names) EXPECT_EQ(index_blob(repo, n), numbered({})) << n;
}

TEST(HunkStaging, StaleRequestsAreRefusedAndChangeNothing) {
  auto repo = TestRepo::init();
  repo.commit_file("f.txt", numbered({}), "base");
  repo.commit_file("same.txt", "same\n", "same");
  repo.commit_file("bin.dat", std::string("\0\1\2", 3), "binary");
  repo.write("f.txt", numbered({2, 15, 28}));
  // The NUL byte makes git treat the file as binary. It differs from the index, but its diff has
  // no text hunks, so the answer is the same as for an unchanged file.
  repo.write("bin.dat", std::string("\0\1\3", 3));
  repo.write("dir/a.txt", "a\n");
  repo.write("dir/b.txt", "b\n");
  // Both files must be in the index before they are edited again, otherwise the unstaged diff of
  // "dir" would be empty. As it is, asking for the folder yields diffs of files inside it, whose
  // paths differ from the requested one.
  repo.git({"add", "dir"});
  repo.write("dir/a.txt", "a2\n");
  repo.write("dir/b.txt", "b2\n");

  const std::string gone = "This hunk no longer exists \xE2\x80\x94 the file changed on disk. Refresh and try again.";
  const std::string changed = "This hunk changed on disk since it was displayed. Refresh and try again.";
  const std::string none = "No changes found for this file. Refresh and try again.";
  const std::string other = "The diff of this file does not match the requested path. Refresh and try again.";
  struct Row {
    std::string cmd, file;
    std::uint64_t index;
    std::optional<std::string> header;
    std::string error;
  };
  // The largest 64-bit index is there for the range check: adding 1 to it wraps to 0, which would
  // pass as a small number. The unstage row finds nothing because f.txt has only unstaged edits.
  const std::vector<Row> rows = {
      {"stage_hunk", "f.txt", 3, std::nullopt, gone},
      {"discard_hunk", "f.txt", 3, "@@ -25,6 +25,6 @@", gone},
      {"stage_hunk", "f.txt", 18446744073709551615ull, std::nullopt, gone},
      {"stage_hunk", "f.txt", 1, "@@ -1,5 +1,5 @@", changed},
      {"discard_hunk", "f.txt", 0, "", changed},
      {"unstage_hunk", "f.txt", 0, std::nullopt, none},
      {"stage_hunk", "same.txt", 0, std::nullopt, none},
      {"stage_hunk", "missing.txt", 0, std::nullopt, none},
      {"stage_hunk", "bin.dat", 0, std::nullopt, none},
      {"stage_hunk", "dir", 0, std::nullopt, other},
      {"discard_hunk", "dir", 1, std::nullopt, other},
  };
  std::string status_before = repo.git({"status", "--porcelain", "-z"});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd + " " + r.file + " " + std::to_string(r.index));
    auto reply = hunk(r.cmd, repo, r.file, r.index, r.header);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), r.error);
  }
  EXPECT_EQ(repo.git({"status", "--porcelain", "-z"}), status_before);
  // The status listing shows which files differ but not how, so the contents are compared
  // separately.
  EXPECT_EQ(repo.read("f.txt"), numbered({2, 15, 28}));
  EXPECT_EQ(repo.read("dir/a.txt"), "a2\n");

  test::TempDir plain;
  auto r = invoke("stage_hunk", {{"path", plain.str()}, {"filePath", "f.txt"}, {"hunkIndex", 0}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
  // A null header is no header.
  r = invoke("stage_hunk", {{"path", repo.path()}, {"filePath", "f.txt"}, {"hunkIndex", 2}, {"expectedHeader", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(index_blob(repo, "f.txt"), numbered({28}));
}

TEST(HunkStaging, LineEndingsAreKeptByteForByte) {
  struct Row {
    std::string name, base, work, header;
  };
  // Git ends lines at line feeds only, so the file with bare carriage returns is a single line and
  // its header is "-1 +1". The last two rows between them pass both the long and the short form of
  // a one-line range.
  const std::vector<Row> rows = {
      {"crlf", numbered({}, "\r\n"), numbered({2, 28}, "\r\n"), "@@ -25,6 +25,6 @@"},
      {"no final newline", "a\nb\nc", "a\nb\nc changed", "@@ -1,3 +1,3 @@"},
      {"newline removed", "a\nb\nc\n", "a\nb\nc", "@@ -1,3 +1,3 @@"},
      {"one line", "only\n", "only changed\n", "@@ -1,1 +1,1 @@"},
      {"cr only", "a\rb\rc\r", "a\rB\rc\r", "@@ -1 +1 @@"},
  };
  auto repo = TestRepo::init();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = r.name + ".txt";
    repo.commit_file(file, r.base, r.name);
    repo.write(file, r.work);
    // The last hunk of each file: for a one-hunk file that is its only one.
    const std::uint64_t last = r.name == "crlf" ? 1 : 0;
    auto s = hunk("stage_hunk", repo, file, last, r.header);
    ASSERT_TRUE(s.ok()) << s.error();
    std::string staged = index_blob(repo, file);
    if (r.name == "crlf")
      EXPECT_EQ(staged, numbered({28}, "\r\n"));
    else
      EXPECT_EQ(staged, r.work);
    // Only one hunk was staged, so it is number 0 here even when it was number 1 on the unstaged
    // side.
    auto u = hunk("unstage_hunk", repo, file, 0, r.header);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(index_blob(repo, file), r.base);
    auto d = hunk("discard_hunk", repo, file, last, r.header);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(repo.read(file), r.name == "crlf" ? numbered({2}, "\r\n") : r.base);
  }
}

TEST(HunkStaging, UserDiffConfigurationCannotRedirectAHunk) {
  auto repo = TestRepo::init();
  repo.write("f.txt", numbered({}));
  // Two files with the same text make a misdirected patch visible. Without the a/ and b/ prefixes,
  // git's default removal of the first path part turns "dir/f.txt" into "f.txt", and the patch
  // would apply there without an error.
  repo.write("dir/f.txt", numbered({}));
  repo.commit_all("base");
  const std::string ext = repo.path() + "/../ext-diff.sh";
  repo.write("../ext-diff.sh", "#!/bin/sh\necho 'not a patch'\n");
  std::filesystem::permissions(ext, std::filesystem::perms::owner_all);
  repo.git({"config", "diff.noprefix", "true"});
  repo.git({"config", "color.ui", "always"});
  // This external driver prints text that is no patch, so a diff that honoured it would yield no
  // hunk to apply.
  repo.git({"config", "diff.external", ext});
  repo.git({"config", "diff.mnemonicPrefix", "true"});
  repo.write("dir/f.txt", numbered({15}));

  auto s = hunk("stage_hunk", repo, "dir/f.txt", 0, "@@ -12,7 +12,7 @@");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(index_blob(repo, "dir/f.txt"), numbered({15}));
  EXPECT_EQ(index_blob(repo, "f.txt"), numbered({}));
  auto u = hunk("unstage_hunk", repo, "dir/f.txt", 0, "@@ -12,7 +12,7 @@");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(index_blob(repo, "dir/f.txt"), numbered({}));
  auto d = hunk("discard_hunk", repo, "dir/f.txt", 0, "@@ -12,7 +12,7 @@");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(repo.read("dir/f.txt"), numbered({}));
  EXPECT_EQ(repo.read("f.txt"), numbered({}));

  // A text conversion shows other bytes than the file holds: the hunks shown
  // are not hunks of the real bytes, and none is applied.
  const std::string upper = repo.path() + "/../upper.sh";
  repo.write("../upper.sh", "#!/bin/sh\ntr a-z A-Z < \"$1\"\n");
  std::filesystem::permissions(upper, std::filesystem::perms::owner_all);
  repo.git({"config", "diff.upper.textconv", upper});
  repo.write(".gitattributes", "*.conv diff=upper\n");
  repo.write("t.conv", numbered({}));
  repo.commit_all("conv");
  repo.write("t.conv", numbered({2}));
  // Changing the case of letters moves no lines, so the header is the right one for the file. The
  // refusal thus comes from the conversion and not from a header mismatch.
  auto c = hunk("stage_hunk", repo, "t.conv", 0, "@@ -1,5 +1,5 @@");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), kHunkTextConv);
  EXPECT_EQ(index_blob(repo, "t.conv"), numbered({}));
}

// Git's reverse apply reads the file through the clean conversion and
// writes it back through smudge; a discard must change the hunk's bytes and
// no others, or refuse and change nothing.
TEST(HunkStaging, DiscardChangesOnlyTheHunksBytes) {
  std::string kept = numbered({2, 28});
  kept.insert(kept.find("line 16\n"), "OUT: precious result\n");
  struct Row {
    std::string name;
    std::vector<std::vector<std::string>> config;
    std::string attributes, work;
    std::optional<std::string> after;  // nullopt: refused with kHunkConverted
  };
  // What decides is whether the conversion alters this file's bytes, not whether one is
  // configured: the same filter is refused with the extra line and accepted without it. The "||
  // true" matters because grep reports failure when it prints no line.
  const std::vector<Row> rows = {
      {"a clean filter drops a line outside the hunks",
       {{"filter.drop.clean", "grep -v '^OUT:' || true"}, {"filter.drop.smudge", "cat"}},
       "*.txt filter=drop\n", kept, std::nullopt},
      {"the same filter, with nothing in the file it drops",
       {{"filter.drop.clean", "grep -v '^OUT:' || true"}, {"filter.drop.smudge", "cat"}},
       "*.txt filter=drop\n", numbered({2, 28}), numbered({28})},
      {"autocrlf=input and a CRLF file", {{"core.autocrlf", "input"}}, "", numbered({2, 28}, "\r\n"),
       std::nullopt},
      // Checkout would write CRLF here; the file's own LF line ends stay.
      {"autocrlf=true and an LF file", {{"core.autocrlf", "true"}}, "", numbered({2, 28}), numbered({28})},
      {"a working-tree encoding", {}, "*.txt working-tree-encoding=UTF-16LE\n", "", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto repo = TestRepo::init();
    for (const auto& kv : r.config) repo.git({"config", kv[0], kv[1]});
    // The attributes go in before f.txt, so the base text is already stored through the conversion
    // under test.
    if (!r.attributes.empty()) repo.commit_file(".gitattributes", r.attributes, "attributes");
    std::string work = r.work;
    if (r.attributes.find("UTF-16LE") != std::string::npos) {
      // The committed text is UTF-8; the file holds UTF-16LE, which git
      // converts on every read.
      std::string utf16;
      // For ASCII, UTF-16LE is the character followed by a zero byte, so "l" becomes 6C 00.
      for (char c : numbered({})) utf16 += std::string{c, '\0'};
      repo.write("f.txt", utf16);
      repo.commit_all("base");
      work = utf16;
      work[work.find('1')] = '9';
    } else {
      repo.commit_file("f.txt", numbered({}), "base");
    }
    repo.write("f.txt", work);
    auto d = hunk("discard_hunk", repo, "f.txt", 0);
    if (!r.after) {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.error(), kHunkConverted);
      EXPECT_EQ(repo.read("f.txt"), work);
    } else {
      ASSERT_TRUE(d.ok()) << d.error();
      EXPECT_EQ(repo.read("f.txt"), *r.after);
    }
    EXPECT_EQ(index_blob(repo, "f.txt"), numbered({}));
  }
}

// The edges of a discard done on the file's own bytes: hunks with an empty
// side, at the start and the end of the file.
TEST(HunkStaging, DiscardHunksWithAnEmptySide) {
  struct Row {
    std::string name, base, work;
  };
  // An empty side has start 0 and count 0: removing both lines gives "@@ -1,2 +0,0 @@", and
  // filling an empty file gives "@@ -0,0 +1,2 @@". Subtracting 1 from such a start to get a
  // position would fall before the file.
  const std::vector<Row> rows = {
      {"every line removed", "a\nb\n", ""},
      {"lines into an empty file", "", "x\ny\n"},
      {"a line added at the start", "a\nb\n", "new\na\nb\n"},
      {"a line added at the end without a line feed", "a\nb\n", "a\nb\nc"},
      {"the last line removed", "a\nb\n", "a\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto repo = TestRepo::init();
    repo.commit_file("f.txt", r.base, "base");
    repo.write("f.txt", r.work);
    auto d = hunk("discard_hunk", repo, "f.txt", 0);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(repo.read("f.txt"), r.base);
  }
}

// Discards at once on one file, each of "the first hunk": each one reads
// the file as the one before it left it, so every success is a hunk gone.
TEST(HunkStaging, DiscardsAtOnceLoseNoneOfEachOther) {
  auto repo = TestRepo::init();
  repo.commit_file("f.txt", numbered({}), "base");
  // Seven unchanged lines lie between neighbouring changes, one more than the two times three
  // context lines that would join them. The diff therefore has four hunks, one for each thread.
  repo.write("f.txt", numbered({2, 10, 18, 26}));
  std::vector<std::thread> threads;
  std::vector<std::string> errors(4);
  for (std::size_t i = 0; i < errors.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element and the vector keeps its size, so the errors need
      // no lock. They are compared after the joins, where four empty strings mean four successes.
      auto d = hunk("discard_hunk", repo, "f.txt", 0);
      if (!d.ok()) errors[i] = d.error();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors, std::vector<std::string>(4));
  EXPECT_EQ(repo.read("f.txt"), numbered({}));
}

TEST(HunkStaging, AHunkNeverChangesTheFileMode) {
  auto repo = TestRepo::init();
  repo.commit_file("run.sh", numbered({}), "base");
  namespace fs = std::filesystem;
  const fs::path file = fs::path(repo.path()) / "run.sh";
  repo.write("run.sh", numbered({2, 28}));
  // From here the unstaged diff carries a mode change next to the content hunks, and a patch that
  // included it would stage the executable bit too.
  fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);

  ASSERT_TRUE(stage_hunk(repo.path(), "run.sh", 0, std::string("@@ -1,5 +1,5 @@")).ok());
  EXPECT_EQ(index_mode(repo, "run.sh"), "100644");
  EXPECT_EQ(index_blob(repo, "run.sh"), numbered({2}));
  ASSERT_TRUE(discard_hunk(repo.path(), "run.sh", 0, std::string("@@ -25,6 +25,6 @@")).ok());
  EXPECT_EQ(repo.read("run.sh"), numbered({2}));
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);

  // With the content side back in step only the mode is left: no hunk.
  ASSERT_TRUE(unstage_hunk(repo.path(), "run.sh", 0, std::nullopt).ok());
  EXPECT_EQ(index_mode(repo, "run.sh"), "100644");
  repo.write("run.sh", numbered({}));
  auto r = stage_hunk(repo.path(), "run.sh", 0, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No changes found for this file. Refresh and try again.");
}

TEST(HunkStaging, NewFilesAndApplyFailures) {
  auto repo = TestRepo::init();
  repo.write("new file.txt", "one\ntwo\n");
  repo.git({"add", "new file.txt"});
  // No commit yet: the staged side is against the empty tree.
  auto u = hunk("unstage_hunk", repo, "new file.txt", 0, "@@ -0,0 +1,2 @@");
  ASSERT_TRUE(u.ok()) << u.error();
  // The hunk holds the whole new file, so taking it out removes the index entry rather than
  // leaving an empty one. The file on disk stays, now untracked.
  EXPECT_EQ(repo.git({"ls-files"}), "");
  EXPECT_EQ(repo.read("new file.txt"), "one\ntwo\n");

  // A deleted file: its one hunk removes every line.
  repo.commit_file("gone.txt", "g1\ng2\n", "gone");
  repo.remove("gone.txt");
  // Discarding a deletion has to create the file again, since there is nothing on disk to edit.
  ASSERT_TRUE(discard_hunk(repo.path(), "gone.txt", 0, std::string("@@ -1,2 +0,0 @@")).ok());
  EXPECT_EQ(repo.read("gone.txt"), "g1\ng2\n");
  repo.remove("gone.txt");
  ASSERT_TRUE(stage_hunk(repo.path(), "gone.txt", 0, std::string("@@ -1,2 +0,0 @@")).ok());
  EXPECT_EQ(repo.git({"ls-files", "--", "gone.txt"}), "");
  // Unstaging the deletion brings back the index entry alone; the file must stay missing from the
  // work tree.
  ASSERT_TRUE(unstage_hunk(repo.path(), "gone.txt", 0, std::string("@@ -1,2 +0,0 @@")).ok());
  EXPECT_EQ(index_blob(repo, "gone.txt"), "g1\ng2\n");
  EXPECT_FALSE(repo.exists("gone.txt"));

  repo.commit_file("f.txt", numbered({}), "base");
  repo.write("f.txt", numbered({15}));
  // An existing lock file stops git from writing the index while reading a diff still works, so
  // the request gets as far as the apply step and fails there.
  repo.write(".git/index.lock", "");
  auto s = hunk("stage_hunk", repo, "f.txt", 0, std::nullopt);
  ASSERT_FALSE(s.ok());
  // Only the start and the end of the sentence are compared, because the path between them depends
  // on the temporary folder. The error must be git's own text, passed on from its error output.
  EXPECT_EQ(s.error().rfind("fatal: Unable to create '", 0), 0u) << s.error();
  EXPECT_NE(s.error().find("index.lock': File exists."), std::string::npos) << s.error();
  repo.remove(".git/index.lock");
  EXPECT_EQ(index_blob(repo, "f.txt"), numbered({}));
}

}  // namespace
}  // namespace tw
