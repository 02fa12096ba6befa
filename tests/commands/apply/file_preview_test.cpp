/*
 * Drives the read_file_base64 command end to end: each test builds a throwaway repository, calls
 * the command by name and compares the reply or the exact error text. A null revision reads the
 * file on disk, while a string reads the blob stored in git at that revision, so the size and
 * encoding tests run both routes over the same content. Expected values are written as literal
 * base64 where the content is short and computed where it is large.
 */
#include "commands/apply/file_preview.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/command_call.hpp"
#include "support/hostile_paths.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// Leaving rev out sends JSON null, which asks for the working tree. An empty string is not the
// same thing: it is sent as a revision and refused with "Invalid revision ''".
Result<Json> preview(const std::string& repo, const std::string& file, Json rev = nullptr) {
  return test::invoke("read_file_base64", {{"repoPath", repo}, {"filePath", file}, {"rev", rev}});
}

TEST(ReadFileBase64, GuardRefusals) {
  test::HostileRepo h;
  h.repo.commit_all("files");
  for (const auto& p : test::hostile_paths()) {
    SCOPED_TRACE(p.path);
    std::string want = test::guard_message(p);
    // A link that leads into .git gets this command's own wording here, in place of the shared
    // text from guard_message, so the expectation is swapped for that one kind of refusal.
    if (p.refusal == test::Refusal::dot_git_link) want = "Reading .git internals is not allowed";
    auto r = preview(h.repo.path(), p.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), want);
    // At a revision only the textual guard applies; git's store is read.
    bool textual = p.refusal == test::Refusal::absolute || p.refusal == test::Refusal::traversal ||
                   p.refusal == test::Refusal::dot_git_text;
    if (textual) {
      auto at_rev = preview(h.repo.path(), p.path, "HEAD");
      ASSERT_FALSE(at_rev.ok());
      EXPECT_EQ(at_rev.error(), want);
    }
  }
  test::TempDir plain;
  auto r = preview(plain.str(), "a.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(ReadFileBase64, WorkingTreeAndRevisions) {
  auto repo = TestRepo::init();
  repo.write("empty.bin", "");
  // The explicit length of 10 keeps the NUL and the 0xff after it; building the string from the
  // bare literal would stop at the NUL. Ten bytes also leave one over after three groups of three,
  // so the expected text ends in "==".
  repo.write("img.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  repo.write("hello.txt", "hello");
  // "\" is a name's character; where no such file exists it is a Windows
  // separator.
  repo.write("back\\slash.txt", "bs");
  repo.write("sub/inner.txt", "in");
  // Begins as a raw tree does: asked about, and still a file.
  repo.write("treelike.txt", "100644 x");
  // The first commit's hash is kept because hello.txt changes in the second: the same path must
  // give "hello" at this hash and at HEAD~1, but "hello world!" on disk.
  std::string first = repo.commit_all("first");
  repo.commit_file("hello.txt", "hello world!", "second");
  // Written after the last commit, so it can be read from disk but must be reported as absent at
  // HEAD.
  repo.write("new.txt", "n");
  struct Row {
    std::string file;
    Json rev;
    std::string want, error;
  };
  std::vector<Row> rows = {
      {"hello.txt", nullptr, "aGVsbG8gd29ybGQh", ""},
      {"hello.txt", first, "aGVsbG8=", ""},
      {"hello.txt", "HEAD~1", "aGVsbG8=", ""},
      {"img.png", "HEAD", "iVBORw0KGgoA/w==", ""},
      {"empty.bin", nullptr, "", ""},
      {"empty.bin", "HEAD", "", ""},
      {"new.txt", nullptr, "bg==", ""},
      {"back\\slash.txt", "HEAD", "YnM=", ""},
      {"back\\slash.txt", nullptr, "YnM=", ""},
      {"sub\\inner.txt", "HEAD", "aW4=", ""},
      {"treelike.txt", "HEAD", "MTAwNjQ0IHg=", ""},
      {"sub", "HEAD", "", "'sub' is not a file at revision 'HEAD'"},
      {"sub\\nosuch.txt", "HEAD", "", "'sub\\nosuch.txt' does not exist at revision 'HEAD'"},
      {"new.txt", "HEAD", "", "'new.txt' does not exist at revision 'HEAD'"},
      {"hello.txt", "", "", "Invalid revision ''"},
      {"hello.txt", "-p", "", "Invalid revision '-p'"},
      {"hello.txt", "--output=x", "", "Invalid revision '--output=x'"},
      {"hello.txt", "nosuch", "", "Revision 'nosuch' was not found in this repository"},
      {"hello.txt", std::string(40, 'a'), "", "Revision '" + std::string(40, 'a') + "' was not found in this repository"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + " at " + r.rev.dump());
    auto got = preview(repo.path(), r.file, r.rev);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->get<std::string>(), r.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.error);
    }
  }
  // Had "--output=x" been taken as an option, git could have created a file named x, so its
  // absence shows that the value was stopped earlier.
  EXPECT_FALSE(repo.exists("x")) << "a revision beginning with '-' reached git";
}

// The reply is written as text: the same bytes the string's tree prints, for
// every length modulo three and a blob larger than the runner's read block.
TEST(ReadFileBase64, WireTextIsTheTreesText) {
  auto repo = TestRepo::init();
  std::string big(700 * 1024 + 1, '\0');
  // Spreads varied byte values over the block, so a lost, repeated or reordered chunk changes the
  // text. The size, 716801 bytes, is two more than a multiple of three, which makes the encoding
  // end in a single "=".
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<std::string> contents = {"", "a", "ab", "abc", std::string("\0\xff\x80\n", 4), big};
  for (std::size_t i = 0; i < contents.size(); ++i) repo.write("f" + std::to_string(i), contents[i]);
  repo.commit_all("files");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    for (Json rev : {Json(nullptr), Json("HEAD")}) {
      SCOPED_TRACE(std::to_string(i) + " at " + rev.dump());
      EXPECT_EQ(test::wire_text("read_file_base64",
                                {{"repoPath", repo.path()}, {"filePath", "f" + std::to_string(i)}, {"rev", rev}}),
                Json(base64_encode(contents[i])).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }
}

TEST(ReadFileBase64, TwentyMebibyteBound) {
  auto repo = TestRepo::init();
  repo.write("exact.bin", std::string(kPreviewLimitBytes, 'a'));
  repo.write("over.bin", std::string(kPreviewLimitBytes + 1, 'a'));
  repo.commit_all("big files");
  for (Json rev : {Json(nullptr), Json("HEAD")}) {
    SCOPED_TRACE(rev.dump());
    auto exact = preview(repo.path(), "exact.bin", rev);
    ASSERT_TRUE(exact.ok()) << exact.error();
    // Base64 turns each started group of three bytes into four characters: 4 bytes give (4 + 2) /
    // 3 * 4 = 8. A file of exactly the limit must pass and come back whole; one byte more is
    // refused.
    EXPECT_EQ(exact->get<std::string>().size(), (kPreviewLimitBytes + 2) / 3 * 4);
    auto over = preview(repo.path(), "over.bin", rev);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "File is too large to preview (max 20 MB)");
  }
}

}  // namespace
}  // namespace tw
