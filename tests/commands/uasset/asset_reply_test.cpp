// How the asset commands' replies leave them: a large one handed out in
// blocks while it is written (the headless driver's way) makes up the very
// text built in memory, and what the reply was written from stays with
// the reply until the reply is dropped.

#include <utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/uasset/asset_diff.hpp"
#include "commands/uasset/asset_summary.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/command_call.hpp"
#include "dispatch/replies.hpp"
#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::BlockedReply;
using test::call_in_blocks;
using test::TestRepo;

// One export of 5,000 string properties with long names and values: a
// summary of about two megabytes (every row shown), and, as an added
// asset, a diff of as many added rows.
std::string package_of_long_rows() {
  test::PackageBuilder b;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
  auto s = b.stream();
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    s.prop("Property" + std::string(200, 'p') + n, test::type("StrProperty"),
           test::ByteWriter().utf16("caf\u00e9 \"" + std::string(200, 'v') + n).bytes());
  }
  s.none();
  b.add_export(cls, "Hero", s.bytes());
  return b.build().uasset;
}

TEST(AssetReplies, BlocksMakeUpTheReplyBuiltInMemory) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("Other.txt", "x\n", "first");
  repo.write("Content/Hero.uasset", package_of_long_rows());
  const std::string rev = repo.commit_all("hero");
  struct Case {
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {"uasset_summary", {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}, {"rev", rev}}},
      {"uasset_diff",
       {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}, {"oldRev", "HEAD~1"}, {"newRev", rev}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = call_in_blocks(c.name, c.args, false).rest;
    ASSERT_GT(whole.size(), 2 * kReplyBlock);
    BlockedReply w = call_in_blocks(c.name, c.args, true);
    ASSERT_GE(w.blocks.size(), 2u);
    std::string joined;
    for (const std::string& b : w.blocks) {
      // Handed out once over the block size, between whole values.
      EXPECT_GT(b.size(), kReplyBlock);
      EXPECT_TRUE(utf8::is_valid(b.begin(), b.end()));
      joined += b;
    }
    EXPECT_LT(w.rest.size(), kReplyBlock + (64u << 10));
    joined += w.rest;
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(joined == whole);
    // The text is the reply as a tree would print it.
    EXPECT_EQ(Json::parse(whole).dump(), whole);
  }
}

// The reply keeps what it was written from, and lets go of it with itself.
TEST(AssetReplies, WhatTheReplyWasWrittenFromLivesAsLongAsTheReply) {
  auto held = std::make_shared<std::string>("model");
  std::weak_ptr<std::string> watch = held;
  ByteBuffer text;
  text.append("{}");
  {
    Reply reply = written_reply(std::move(text), std::move(held));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->take_text().str(), "{}");
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());

  // The commands leave their models to the caller and write the same text
  // either way.
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", package_of_long_rows());
  const std::string rev = repo.commit_all("hero");
  std::shared_ptr<const void> summary_model, diff_model;
  auto summary = uasset_summary(repo.path(), "Content/Hero.uasset", rev, nullptr, &summary_model);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_TRUE(summary_model);
  EXPECT_EQ(summary_model.use_count(), 1);
  auto plain_summary = uasset_summary(repo.path(), "Content/Hero.uasset", rev);
  ASSERT_TRUE(plain_summary.ok());
  EXPECT_TRUE(summary->view() == plain_summary->view());
  repo.write("Content/Hero.uasset", package_of_long_rows() + "tail");
  auto diff = uasset_diff(repo.path(), "Content/Hero.uasset", rev, std::nullopt, false, nullptr, &diff_model);
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_TRUE(diff_model);
  EXPECT_EQ(diff_model.use_count(), 1);
  auto plain_diff = uasset_diff(repo.path(), "Content/Hero.uasset", rev, std::nullopt, false);
  ASSERT_TRUE(plain_diff.ok());
  EXPECT_TRUE(diff->view() == plain_diff->view());
}

}  // namespace
}  // namespace tw
