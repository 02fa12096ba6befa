#include "git/object_batch.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::TestRepo;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string body_of(ObjectBatch& batch) {
  std::string got;
  auto read = batch.read_body([&](std::string_view chunk) { got.append(chunk); });
  EXPECT_TRUE(read.ok()) << read.error();
  return got;
}

// One git answers every ask in turn: objects with their bodies (empty and
// large ones too), absence as none, and names that cannot be sent refused
// without ending it.
TEST(ObjectBatch, AnswersInTurn) {
  TestRepo repo = TestRepo::init();
  const std::string big(3 << 20, 'z');
  repo.write("big.bin", big);
  repo.write("empty.txt", "");
  repo.write("a.txt", "alpha\n");
  repo.commit_all("one");
  const std::string a = trimmed(repo.git({"rev-parse", "HEAD:a.txt"}));
  ObjectBatch batch(repo.path());
  for (int round = 0; round < 2; ++round) {
    auto header = batch.ask(a);
    ASSERT_TRUE(header.ok()) << header.error();
    ASSERT_TRUE(header->has_value());
    EXPECT_EQ((*header)->oid, a);
    EXPECT_EQ((*header)->type, "blob");
    EXPECT_EQ((*header)->size, 6u);
    EXPECT_EQ(body_of(batch), "alpha\n");

    auto missing = batch.ask("0123456789abcdef0123456789abcdef01234567");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(batch.ask("HEAD\n:a.txt").ok());
    EXPECT_FALSE(batch.ask(std::string("HEAD\0x", 6)).ok());

    auto tree = batch.ask("HEAD^{tree}");
    ASSERT_TRUE(tree.ok() && tree->has_value());
    EXPECT_EQ((*tree)->type, "tree");
    EXPECT_EQ(body_of(batch).size(), (*tree)->size);

    auto empty = batch.ask("HEAD:empty.txt");
    ASSERT_TRUE(empty.ok() && empty->has_value());
    EXPECT_EQ((*empty)->size, 0u);
    EXPECT_EQ(body_of(batch), "");

    auto large = batch.ask("HEAD:big.bin");
    ASSERT_TRUE(large.ok() && large->has_value());
    EXPECT_TRUE(body_of(batch) == big);
  }
  EXPECT_FALSE(batch.dead());
}

// A body left unread ends git at once; the batch then refuses every ask,
// as it does where git cannot run at all.
TEST(ObjectBatch, AbandonedOrUnstartableBatchRefuses) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("big.bin", std::string(8 << 20, 'q'), "one");
  ObjectBatch batch(repo.path());
  auto header = batch.ask("HEAD:big.bin");
  ASSERT_TRUE(header.ok() && header->has_value());
  batch.abandon();
  EXPECT_TRUE(batch.dead());
  EXPECT_FALSE(batch.ask("HEAD:big.bin").ok());
  EXPECT_FALSE(batch.read_body([](std::string_view) {}).ok());

  test::TempDir nowhere;
  ObjectBatch lost(nowhere.str() + "/missing");
  EXPECT_FALSE(lost.ask("HEAD").ok());
  EXPECT_TRUE(lost.dead());
}

}  // namespace
}  // namespace tw
