/*
 * Checks what repo_read_file answers for a path in a git repository: numbered text, a one-line
 * notice, or an error string. Most tests build a repository, call the command through read and
 * compare the reply with text spelled out or built by numbered_text. The order of the setup
 * matters where ignore rules are concerned: a file committed before the rule exists stays
 * readable, while one written after it is refused. One test calls number_lines directly, without a
 * repository, to reach six-digit line numbers.
 */
#include "commands/repo_tools/repo_read_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/hostile_paths.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// An omitted offset or limit is sent as JSON null, not left out, so these tests also pin that null
// means the default window.
Result<Json> read(const std::string& repo, const std::string& file, Json offset = nullptr, Json limit = nullptr) {
  return test::invoke("repo_read_file", {{"repoPath", repo}, {"filePath", file}, {"offset", offset}, {"limit", limit}});
}

std::string numbered_text(std::size_t from, std::size_t to, const std::string& text = "l") {
  std::string out;
  for (std::size_t i = from; i <= to; ++i) {
    std::string n = std::to_string(i);
    // The size is tested before subtracting because 5 - n.size() is unsigned and would wrap to a
    // huge count for a six-digit number.
    out += std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n + "| " + text + std::to_string(i) + "\n";
  }
  return out;
}

std::string lines_of(std::size_t count, const std::string& text = "l", const std::string& eol = "\n") {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) out += text + std::to_string(i) + eol;
  return out;
}

TEST(RepoReadFile, GuardRefusals) {
  test::HostileRepo h;
  for (const auto& p : test::hostile_paths()) {
    SCOPED_TRACE(p.path);
    std::string want = test::guard_message(p);
    // A link into .git gets the command's own wording in place of the shared guard text.
    if (p.refusal == test::Refusal::dot_git_link) want = "Reading .git internals is not allowed";
    // For a directory the shared text stays and a hint is added behind it.
    if (p.refusal == test::Refusal::directory) want += ". Use list_files to browse it.";
    auto r = read(h.repo.path(), p.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), want);
  }
  test::TempDir plain;
  auto r = read(plain.str(), "a.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(RepoReadFile, Windows) {
  auto repo = TestRepo::init();
  repo.write("empty.txt", "");
  repo.write("ten.txt", lines_of(10));
  repo.write("big.txt", lines_of(3000));
  repo.write("crlf.txt", lines_of(3, "l", "\r\n"));
  repo.write("nofinal.txt", "l1\nl2");
  const std::string none10 = "(no lines in range \u2014 file has 10 lines)";
  const std::string note3000 = "... (truncated \u2014 file has 3000 lines; use offset/limit to read more)\n";
  struct Row {
    std::string file;
    Json offset, limit;
    std::string want;
  };
  std::vector<Row> rows = {
      {"empty.txt", nullptr, nullptr, "(no lines in range \u2014 file has 0 lines)"},
      {"ten.txt", 11, nullptr, none10},
      {"ten.txt", 0, nullptr, numbered_text(1, 10)},
      {"ten.txt", nullptr, nullptr, numbered_text(1, 10)},
      {"ten.txt", 4, 3, numbered_text(4, 6) + "... (truncated \u2014 file has 10 lines; use offset/limit to read more)\n"},
      {"ten.txt", 8, 5, numbered_text(8, 10)},
      {"ten.txt", nullptr, 0, none10},
      {"big.txt", nullptr, nullptr, numbered_text(1, 2000) + note3000},
      {"big.txt", nullptr, 5000, numbered_text(1, 2000) + note3000},
      {"big.txt", 2500, nullptr, numbered_text(2500, 3000)},
      {"crlf.txt", nullptr, nullptr, numbered_text(1, 3)},
      {"nofinal.txt", nullptr, nullptr, numbered_text(1, 2)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + " " + r.offset.dump() + " " + r.limit.dump());
    auto got = read(repo.path(), r.file, r.offset, r.limit);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), r.want);
  }
}

TEST(RepoReadFile, LongNumbersAreWrittenWhole) {
  // Offset 123456 with limit 1 picks the last line. Its number is wider than the five-column field
  // and must push the bar to the right, not lose digits.
  auto got = number_lines(lines_of(123456, "x"), false, 123456, 1);
  EXPECT_EQ(got, "123456| x123456\n... (truncated \u2014 file has 123456 lines; use offset/limit to read more)\n");
  EXPECT_EQ(number_lines("a\n", false, std::nullopt, std::nullopt), "    1| a\n");
}

TEST(RepoReadFile, LargeFileShowsOnlyItsFirst256KiB) {
  auto repo = TestRepo::init();
  // 499 lines of 524 bytes, then a 500th line that runs past byte 262144.
  std::string content;
  for (int i = 0; i < 499; ++i) content += std::string(523, 'a') + "\n";
  // The 499 full lines take 261476 bytes, so this last line gets 38524 and the file is 300000
  // bytes long with no final newline.
  content += std::string(300000 - content.size(), 'b');
  repo.write("large.txt", content);
  auto got = read(repo.path(), "large.txt");
  ASSERT_TRUE(got.ok()) << got.error();
  std::string text = got->get<std::string>();
  // The plus sign after the count marks it as a lower bound: 500 lines were met within the part
  // that was read.
  const std::string note = "... (truncated \u2014 file has 500 lines+, large file; use offset/limit to read more)\n";
  ASSERT_TRUE(text.ends_with(note));
  EXPECT_NE(text.find("  500| " + std::string(262144 - 499 * 524, 'b') + "\n" + note), std::string::npos);
  EXPECT_EQ(text.find("  501|"), std::string::npos);

  // A multi-byte character cut at the bound becomes U+FFFD.
  repo.write("cut.txt", std::string(262143, 'c') + "\xc3\xa9" + "tail");
  got = read(repo.path(), "cut.txt", nullptr, nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  // The 262143 c's leave room for one byte, so 0xC3 is read and its partner 0xA9 is not. The
  // search string includes the newline and dots to prove that the replacement character ends the
  // shown text.
  EXPECT_NE(got->get<std::string>().find("c\xef\xbf\xbd\n..."), std::string::npos);
}

TEST(RepoReadFile, BinaryFilesAreNamedNotShown) {
  auto repo = TestRepo::init();
  struct Row {
    std::string file, content, want;
  };
  // A NUL within the first 8000 bytes makes a file binary. Here it is at index 7999, the last one
  // that counts; the total is 7999 + 1 + 1000 = 9000 bytes.
  std::string at7999 = std::string(7999, 'a') + '\0' + std::string(1000, 'a');
  // One byte further on, the NUL no longer counts, and the text is shown with the NUL still in it.
  std::string at8000 = std::string(8000, 'a') + '\0' + "z";
  // Larger than the 256 KiB that are shown of a text file, so the notice must give the size of the
  // whole file.
  std::string huge = std::string(1, '\0') + std::string(299999, 'x');
  std::vector<Row> rows = {
      {"b7999.bin", at7999, "(binary file, 9000 bytes \u2014 content not shown)"},
      {"b8000.txt", at8000, "    1| " + at8000 + "\n"},
      {"huge.bin", huge, "(binary file, 300000 bytes \u2014 content not shown)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    repo.write(r.file, r.content);
    auto got = read(repo.path(), r.file);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->get<std::string>(), r.want);
  }
}

TEST(RepoReadFile, GitIgnoredFilesAreRefusedUnlessTracked) {
  auto repo = TestRepo::init();
  repo.write("tracked.env", "KEEP=1\n");
  // Has to be committed before .gitignore is written: being tracked is what keeps this file
  // readable although *.env matches it.
  repo.commit_all("tracked env");
  repo.write(".gitignore", "*.env\n:secret\nlocal/\n");
  repo.write("secret.env", "TOKEN=1\n");
  repo.write(":secret", "TOKEN=2\n");  // named like pathspec magic
  repo.write("local/conf.txt", "x\n");
  auto ignored = [](const std::string& p) {
    return "'" + p + "' is gitignored (often local secrets or machine-specific config) and is not readable by the AI review";
  };
  for (std::string p : {"secret.env", ":secret", "local/conf.txt"}) {
    SCOPED_TRACE(p);
    auto got = read(repo.path(), p);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), ignored(p));
  }
  auto tracked = read(repo.path(), "tracked.env");
  ASSERT_TRUE(tracked.ok()) << tracked.error();
  EXPECT_EQ(tracked->get<std::string>(), "    1| KEEP=1\n");
}

TEST(RepoReadFile, FilesInsideSubmodulesFollowTheSubmodulesRules) {
  // git refuses a path inside a submodule ("is in submodule"): the question
  // goes to the submodule itself, whose own rules decide.
  auto inner = TestRepo::init();
  inner.write("code.txt", "inside\n");
  inner.write(".gitignore", "*.key\n");
  inner.commit_all("inner");
  auto repo = TestRepo::init();
  repo.write("top.txt", "top\n");
  // Newer git versions refuse to clone a submodule over the file transport unless this setting
  // allows it.
  repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.url(), "sub"});
  repo.commit_all("with submodule");
  repo.write("sub/local.key", "SECRET\n");  // ignored by the submodule's rules
  repo.write(".gitignore", "*.env\n");
  repo.write("sub/note.env", "E\n");  // the superproject's rules do not reach inside

  auto code = read(repo.path(), "sub/code.txt");
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code->get<std::string>(), "    1| inside\n");
  auto note = read(repo.path(), "sub/note.env");
  ASSERT_TRUE(note.ok()) << note.error();
  EXPECT_EQ(note->get<std::string>(), "    1| E\n");
  auto key = read(repo.path(), "sub/local.key");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error(),
            "'sub/local.key' is gitignored (often local secrets or machine-specific config) and is not readable by the "
            "AI review");

  // A nested repository the outer one ignores stays unreadable as a whole.
  auto nested = TestRepo::init();
  // Replaces the earlier rules. The repository made in vendor/lib has no ignore rules of its own,
  // so the refusal must come from the outer one.
  repo.write(".gitignore", "vendor/\n");
  std::filesystem::create_directories(std::filesystem::path(repo.path()) / "vendor");
  test::run({"git", "init", "-q", repo.path() + "/vendor/lib"});
  repo.write("vendor/lib/a.txt", "a\n");
  auto vendored = read(repo.path(), "vendor/lib/a.txt");
  ASSERT_FALSE(vendored.ok());
  EXPECT_EQ(vendored.error(),
            "'vendor/lib/a.txt' is gitignored (often local secrets or machine-specific config) and is not readable by "
            "the AI review");
}

TEST(RepoReadFile, FifoIsRefusedWithoutBlocking) {
  auto repo = TestRepo::init();
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain open
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((repo.path() + "/pipe").c_str(), 0644), 0);
  auto got = read(repo.path(), "pipe");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Failed to read file: not a regular file");
}

}  // namespace
}  // namespace tw
