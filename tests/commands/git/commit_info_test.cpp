#include "commands/git/commit_info.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

TEST(CommitInfo, ReadsFormatLines) {
  struct Row {
    std::string line;
    bool ok;
    std::string message, author;
    std::vector<std::string> parents;
  };
  const char S = '\x1f';
  auto join = [&](std::vector<std::string> f) {
    std::string s;
    for (std::size_t i = 0; i < f.size(); ++i) s += (i ? std::string(1, S) : "") + f[i];
    return s;
  };
  std::vector<Row> rows = {
      {join({"h", "s", "A | B", "a@x", "2020-01-01T00:00:00+00:00", "", "subject | with bar"}), true,
       "subject | with bar", "A | B", {}},
      {join({"h", "s", "A", "a@x", "d", "p1 p2", ""}), true, "", "A", {"p1", "p2"}},
      {join({"h", "s", "A", "a@x", "d", " p1\t p2 ", "x\x1fy"}), true, "x\x1fy", "A", {"p1", "p2"}},
      {join({"h", "s", "A", "a@x", "d", "p1"}), false, "", "", {}},
      {"", false, "", "", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    auto c = parse_commit_info_line(r.line);
    ASSERT_EQ(c.has_value(), r.ok);
    if (!c) continue;
    EXPECT_EQ(c->message, r.message);
    EXPECT_EQ(c->author, r.author);
    EXPECT_EQ(c->parents, r.parents);
  }
  auto list = parse_commit_info_lines(join({"1", "s", "A", "e", "d", "", "m"}) + "\r\nshort\n" +
                                      join({"2", "s", "A", "e", "d", "1", "n"}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].message, "m");
  EXPECT_EQ(list[1].parents, std::vector<std::string>{"1"});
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
  EXPECT_EQ(c->date.size(), 25u);
  EXPECT_EQ(to_json(*c).dump().substr(0, 9), R"({"hash":")");
  Json j = to_json(*c);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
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
