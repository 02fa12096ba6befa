// A package read in shares of its exports on threads side by side must be
// the very package one thread reads: rows, outcomes, kept bytes, nodes,
// pins and the links between nodes of different shares.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/actor_package_fixture.hpp"
#include "support/blueprint_fixture.hpp"
#include "support/graph_package.hpp"
#include "support/package_description.hpp"
#include "support/package_writer.hpp"
#include "uasset/parser/package_reader.hpp"
#include "uasset/parser/value_fingerprint.hpp"

namespace tw::uasset {
namespace {

using test::described;
using test::PackageBuilder;
using test::type;

TEST(ReadPackageInShares, ReadsWhatOneThreadReads) {
  test::GraphPackageShape shape;
  shape.target_bytes = 3 * kBytesWorthAThread + (1u << 20);  // three shares at most
  const std::string bytes = test::graph_package(shape, false);
  for (const std::size_t kept : {kAllRows, std::size_t{700}}) {
    auto one = read_joined_package(bytes, kept, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_GT(one->export_infos.size(), 1000u);
    for (const std::size_t threads : {2, 3}) {
      auto shared = read_joined_package(bytes, kept, threads);
      ASSERT_TRUE(shared.ok()) << shared.error();
      EXPECT_EQ(described(*shared), described(*one)) << threads << " threads, " << kept << " rows kept";
    }
  }
}

TEST(ReadPackageInShares, SmallPackagesInSharesOfAnExportEach) {
  // Shares and table pieces as small as they come: nodes whose pins are
  // exports of their own, state machines and links across shares.
  const std::string packages[] = {
      test::two_node_blueprint("Hello", 320),
      test::two_function_blueprint(),
      test::many_links_blueprint(40, 60, 7),
      test::pin_export_blueprint(),
      test::state_machine_blueprint(),
      test::pin_export_state_machine_blueprint(),
      test::world_partition_actor_package(),
      test::unversioned_package("Cooked"),
  };
  const ReadThreads tiny{3, 1, 1};
  for (std::size_t k = 0; k < std::size(packages); ++k) {
    for (const std::size_t kept : {kAllRows, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(kept) + " rows kept");
      auto one = read_joined_package(packages[k], kept, 1);
      auto shared = read_joined_package(packages[k], kept, tiny);
      ASSERT_EQ(shared.ok(), one.ok());
      if (!one.ok()) {
        EXPECT_EQ(shared.error(), one.error());
        continue;
      }
      EXPECT_EQ(described(*shared), described(*one));
    }
  }
}

TEST(ReadPackageInShares, TextsPastTheBudgetReadAsOnOneThread) {
  // Every tag of A names one long property: its rows pass the text budget,
  // which ends A's rows and B's; the megabytes of script make the package
  // large enough to be read in shares.
  PackageBuilder b;
  auto s = b.stream();
  const std::string long_name(60'000, 'p');
  for (int i = 0; i < 3000; ++i) s.prop(long_name, type("BoolProperty"), "", true);
  s.none();
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  b.add_export(fn, "Before", std::string(2 * kBytesWorthAThread, 'x'));
  b.add_export(0, "A", s.bytes());
  b.add_export(0, "B", s.bytes());
  const std::string bytes = b.build().uasset;
  auto one = read_joined_package(bytes, kAllRows, 1);
  auto shared = read_joined_package(bytes, kAllRows, 4);
  ASSERT_TRUE(one.ok() && shared.ok());
  EXPECT_EQ(shared->export_infos[2].note, "decoded text budget exceeded");
  EXPECT_EQ(described(*shared), described(*one));
}

TEST(ReadPackageInShares, TheDataBudgetRunsOutWhereItDoesOnOneThread) {
  // Every export names the same megabyte, a thousand times the file: past
  // the export data budget they are not read, wherever a share begins.
  PackageBuilder b;
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  b.add_export(fn, "Blob", std::string(1 << 20, 'x'));
  for (int i = 0; i < 1000; ++i) b.add_export_raw(fn, "Same" + std::to_string(i), 1 << 20, 0);
  test::BuiltPackage built = b.build();
  test::ByteWriter w;
  w.raw(built.uasset);
  const auto blob_at = static_cast<std::int64_t>(built.data_at);
  for (int i = 1; i <= 1000; ++i) w.patch_i64(built.export_table_at + i * built.stride + 36, blob_at);
  auto one = read_joined_package(w.bytes(), kAllRows, 1);
  auto shared = read_joined_package(w.bytes(), kAllRows, 4);
  ASSERT_TRUE(one.ok() && shared.ok());
  EXPECT_EQ(shared->export_infos.back().note, "export data budget exceeded");
  EXPECT_EQ(described(*shared), described(*one));
}

TEST(ReadPackageInShares, ALargeExportTableReadsAsOnOneThread) {
  // Enough entries for the table to be read in pieces; then one entry in a
  // late piece and one in an early piece name no name: the first is told.
  PackageBuilder b;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
  auto s = b.stream();
  s.prop("Health", type("IntProperty"), test::i32_bytes(7));
  s.none();
  for (int i = 0; i < 40'000; ++i) b.add_export(cls, "Actor_" + std::to_string(i), s.bytes());
  const test::BuiltPackage built = b.build();
  auto one = read_joined_package(built.uasset, kAllRows, 1);
  auto pieces = read_joined_package(built.uasset, kAllRows, 4);
  ASSERT_TRUE(one.ok() && pieces.ok()) << one.error();
  ASSERT_EQ(pieces->exports.size(), 40'000u);
  EXPECT_EQ(described(*pieces), described(*one));
  EXPECT_EQ(pieces->exports[39'999].class_name, "Actor");
  test::ByteWriter w;
  w.raw(built.uasset);
  // The object name's index lies after the class, super, template and
  // outer indexes.
  for (const int entry : {35'000, 12'000}) {
    w.patch_i32(built.export_table_at + static_cast<std::size_t>(entry) * built.stride + 16, 0x7fffffff);
    auto failed_one = read_joined_package(w.bytes(), kAllRows, 1);
    auto failed_pieces = read_joined_package(w.bytes(), kAllRows, 4);
    ASSERT_FALSE(failed_one.ok());
    ASSERT_FALSE(failed_pieces.ok());
    EXPECT_EQ(failed_pieces.error(), failed_one.error());
    EXPECT_NE(failed_pieces.error().find("export table entry " + std::to_string(entry)), std::string::npos)
        << failed_pieces.error();
  }
}

TEST(TextBudget, BudgetsChargedTogetherPassTheLimitTogether) {
  // Each alone stays within the limit; together they pass it, and each is
  // exhausted at its next telling, a megabyte on.
  constexpr std::uint64_t kMiB = 1u << 20;
  std::atomic<std::uint64_t> all{0};
  TextBudget first(5 * kMiB, &all), second(5 * kMiB, &all);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(first.charge(kMiB));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(second.charge(kMiB));
  EXPECT_FALSE(first.exhausted());
  EXPECT_FALSE(second.charge(kMiB));  // six together
  EXPECT_TRUE(second.exhausted());
  EXPECT_TRUE(first.charge(kMiB / 2));   // not told yet: its own charges alone
  EXPECT_FALSE(first.charge(kMiB / 2));  // told: together past the limit
  EXPECT_TRUE(first.exhausted());
  // Without others, only its own charges count.
  TextBudget alone(5 * kMiB);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(alone.charge(kMiB));
  EXPECT_FALSE(alone.charge(1));
}

// Which bytes a fingerprint keeps follows from the order they came in:
// a deferred one hands them on in that order.
TEST(FingerprintedBytes, DeferredKeepsWhatKeepingInOrderKeeps) {
  // After the six bytes of the first two, the big one leaves two of the
  // budget.
  const std::string big(FingerprintedBytes::kBudget - 8, 'b');
  FingerprintedBytes direct;
  FingerprintedBytes first_share{FingerprintedBytes::Deferred{}}, second_share{FingerprintedBytes::Deferred{}};
  const auto keep = [&](FingerprintedBytes& share, const std::string& fp, std::string_view bytes) {
    direct.keep(fp, bytes);
    share.keep(fp, bytes);
  };
  keep(first_share, "same", "one");
  keep(second_share, "same", "one");
  keep(first_share, "clash", "one");
  keep(second_share, "clash", "two");
  keep(first_share, "big", big);
  keep(second_share, "late", "abc");  // past the budget the big one used
  keep(second_share, "small", "a");
  EXPECT_EQ(first_share.find("same"), nullptr);  // deferred: nothing kept yet
  FingerprintedBytes replayed;
  first_share.replay_into(replayed);
  second_share.replay_into(replayed);
  for (const char* fp : {"same", "clash", "big", "late", "small", "absent"}) {
    const std::string* want = direct.find(fp);
    const std::string* got = replayed.find(fp);
    ASSERT_EQ(got == nullptr, want == nullptr) << fp;
    if (want) EXPECT_EQ(*got, *want) << fp;
  }
  EXPECT_EQ(*replayed.find("same"), "one");
  EXPECT_EQ(replayed.find("clash"), nullptr);
  EXPECT_EQ(replayed.find("late"), nullptr);
  EXPECT_EQ(replayed.find("big")->size(), big.size());
  EXPECT_EQ(*replayed.find("small"), "a");
}

}  // namespace
}  // namespace tw::uasset
