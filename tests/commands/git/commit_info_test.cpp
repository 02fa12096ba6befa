/*
 * Checks the reading of commit records whose fields each end in a NUL. The first test pushes
 * made-up records through CommitInfoReader in chunks and compares the JSON written directly from
 * the fields with that built from the collected CommitInfo values. The second reads single commits
 * of a real repository with read_commit_info.
 */
#include "commands/git/commit_info.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// Records in any cut of the output: every field ends at its NUL, whatever
// else it holds; invalid UTF-8 is decoded; an unfinished record is dropped.
TEST(CommitInfo, ReadsRecordsInChunks) {
  auto record = [](std::vector<std::string> f) {
    std::string s;
    for (const auto& x : f) s += x + std::string(1, '\0');
    return s;
  };
  // A record has seven fields: hash, short hash, author, email, date, parents, subject. The third
  // stops after four, so two commits are expected. The lone \xC3 becomes U+FFFD, and the parents
  // split at runs of blanks and tabs.
  const std::string output = record({"h1", "s1", "A | B\x1f C", "a\x1f@x", "d1", "", "subject\x1f | bar"}) +
                             record({"h2", "s2", "Z\xC3", "z@x", "d2", " p1\t p2 ", ""}) +
                             record({"h3", "s3", "A", "a@x"});
  // Chunks of one and three bytes end inside fields, so the reader must carry partial fields from
  // one feed to the next.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, output.size()}) {
    SCOPED_TRACE(cut);
    std::vector<CommitInfo> got;
    JsonWriter w;
    w.begin_array();
    CommitInfoReader reader([&](const CommitInfoFields& f) {
      got.push_back(f.to_commit_info());
      write_json(w, f);
    });
    for (std::size_t at = 0; at < output.size(); at += cut) reader.feed(std::string_view(output).substr(at, cut));
    w.end_array();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hash, "h1");
    EXPECT_EQ(got[0].short_hash, "s1");
    EXPECT_EQ(got[0].author, "A | B\x1f C");
    EXPECT_EQ(got[0].author_email, "a\x1f@x");
    EXPECT_EQ(got[0].date, "d1");
    EXPECT_TRUE(got[0].parents.empty());
    EXPECT_EQ(got[0].message, "subject\x1f | bar");
    EXPECT_EQ(got[1].author, "Z\xEF\xBF\xBD");
    EXPECT_EQ(got[1].parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(got[1].message, "");
    // The fields written straight give the text of the records' trees.
    Json trees = Json::array();
    for (const auto& c : got) trees.push_back(to_json(c));
    EXPECT_EQ(w.take().str(), trees.dump());
  }
  EXPECT_EQ(parse_commit_infos(output).size(), 2u);
  EXPECT_TRUE(parse_commit_infos("").empty());
}

TEST(CommitInfo, ReadsOneCommitOfARepository) {
  auto repo = TestRepo::init();
  std::string root = repo.commit_file("a.txt", "a\n", "first | root");
  repo.write("HEAD", "a file named like the revision\n");
  std::string second = repo.commit_all("second");
  auto c = read_commit_info(repo.path(), "HEAD");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->hash, second);
  EXPECT_EQ(c->parents, std::vector<std::string>{root});
  EXPECT_EQ(c->author, "Test User");
  EXPECT_EQ(c->author_email, "test@example.com");
  EXPECT_EQ(c->short_hash, repo.git({"rev-parse", "--short", "HEAD"}).substr(0, c->short_hash.size()));
  // The length fits an ISO 8601 time with a numeric offset: 10 for the date, 1 for the T, 8 for
  // the time and 6 for an offset such as +02:00.
  EXPECT_EQ(c->date.size(), 25u);
  EXPECT_EQ(to_json(*c).dump().substr(0, 9), R"({"hash":")");
  Json j = to_json(*c);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The order is not alphabetical, so this holds only while the JSON object keeps its keys in the
  // order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "short_hash", "message", "author", "author_email", "date", "parents"}));

  auto r = read_commit_info(repo.path(), root);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->message, "first | root");
  EXPECT_TRUE(r->parents.empty());

  auto empty = TestRepo::init();
  EXPECT_FALSE(read_commit_info(empty.path(), "HEAD").ok());
}

}  // namespace
}  // namespace tw
