// A package read while its bytes arrive must be the very package all its
// bytes give, however they come in; bytes that stop coming give no package.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/blueprint_fixture.hpp"
#include "support/graph_package.hpp"
#include "support/package_description.hpp"
#include "support/package_writer.hpp"
#include "uasset/parser/arriving_bytes.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {
namespace {

using test::described;

// `bytes` written into a buffer of their size `chunk` bytes at a time, on a
// thread of their own, as git writes them, and read as they come in; the
// writer stops after `stop_after` bytes.
Result<UassetPackage> read_as_it_arrives(const std::string& bytes, std::size_t chunk, std::size_t kept,
                                         const ReadThreads& threads,
                                         std::size_t stop_after = static_cast<std::size_t>(-1)) {
  const auto buffer = std::make_unique<char[]>(bytes.size());
  ArrivingBytes arriving(std::string_view(buffer.get(), bytes.size()));
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size() && at < stop_after) {
      const std::size_t n = std::min({chunk, bytes.size() - at, stop_after - at});
      std::memcpy(buffer.get() + at, bytes.data() + at, n);
      at += n;
      arriving.arrived(at);
      std::this_thread::yield();
    }
    if (at < bytes.size()) arriving.stop();
  });
  auto read = read_arriving_package(arriving, kept, threads);
  writer.join();
  return read;
}

// The name table moved past the header's end, where the tables are not
// looked for while the bytes arrive.
std::string names_past_the_header() {
  test::PackageBuilder b;
  auto s = b.stream();
  s.prop("Health", test::type("IntProperty"), test::i32_bytes(7));
  s.none();
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
  for (int i = 0; i < 40; ++i) b.add_export(cls, "Actor_" + std::to_string(i), s.bytes());
  const test::BuiltPackage built = b.build();
  const std::size_t names_end = built.soft_path_list_at ? built.soft_path_list_at : built.import_table_at;
  test::ByteWriter w;
  w.raw(built.uasset);
  w.raw(built.uasset.substr(built.name_table_at, names_end - built.name_table_at));
  w.patch_i32(built.name_count_at + 4, static_cast<std::int32_t>(built.uasset.size()));
  return w.bytes();
}

TEST(ArrivingPackage, ReadsWhatAllTheBytesGive) {
  test::GraphPackageShape shape;
  shape.target_bytes = 3 * kBytesWorthAThread + (1u << 20);
  const std::string packages[] = {
      test::graph_package(shape, false),  // in shares, on threads
      test::two_node_blueprint("Hello", 320),
      test::pin_export_state_machine_blueprint(),
      names_past_the_header(),
      std::string("not a package at all"),
  };
  for (std::size_t k = 0; k < std::size(packages); ++k) {
    for (const std::size_t kept : {kAllRows, std::size_t{5}}) {
      auto whole = read_joined_package(packages[k], kept, 3);
      for (const std::size_t chunk : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        if (chunk == 7 && packages[k].size() > (1u << 20)) continue;  // byte by byte only where it is quick
        SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(kept) + " kept, chunks of " + std::to_string(chunk));
        auto arrived = read_as_it_arrives(packages[k], chunk, kept, ReadThreads{3});
        ASSERT_EQ(arrived.ok(), whole.ok());
        if (!whole.ok()) {
          EXPECT_EQ(arrived.error(), whole.error());
          continue;
        }
        EXPECT_EQ(described(*arrived), described(*whole));
      }
    }
  }
  // Tables read from all the bytes: the moved name table is found.
  auto moved = read_joined_package(names_past_the_header());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->exports.size(), 40u);
}

TEST(ArrivingPackage, BytesThatStopComingGiveNoPackage) {
  test::GraphPackageShape shape;
  shape.target_bytes = 3 * kBytesWorthAThread;
  const std::string bytes = test::graph_package(shape, false);
  // Before the summary, within the header, and within the exports.
  for (const std::size_t stop : {std::size_t{0}, std::size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(stop);
    auto read = read_as_it_arrives(bytes, 65536, kAllRows, ReadThreads{3}, stop);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), kBytesStopped);
  }
}

TEST(ArrivingBytes, WaitersWakeAsTheirBytesArriveOrGiveUp) {
  std::string buffer(100, 'x');
  ArrivingBytes bytes(buffer);
  EXPECT_TRUE(bytes.wait_for(0));
  std::thread early([&] { EXPECT_TRUE(bytes.wait_for(10)); });
  std::thread late([&] { EXPECT_TRUE(bytes.wait_for(100)); });
  std::thread all([&] { EXPECT_TRUE(bytes.wait_for(1000)); });  // more than there are: all of them
  bytes.arrived(5);
  bytes.arrived(10);
  early.join();
  bytes.arrived(3);  // fewer than told before: nothing changes
  bytes.arrived(100);
  late.join();
  all.join();
  EXPECT_TRUE(bytes.wait_for(100));
  ArrivingBytes stopped(buffer);
  std::thread waiting([&] { EXPECT_FALSE(stopped.wait_for(50)); });
  stopped.arrived(20);
  stopped.stop();
  waiting.join();
  EXPECT_TRUE(stopped.wait_for(20));
  EXPECT_FALSE(stopped.wait_for(21));
}

}  // namespace
}  // namespace tw::uasset
