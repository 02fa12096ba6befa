#include "uasset/parser/export_table_fields.hpp"

#include <gtest/gtest.h>

#include "support/package_writer.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;

// An export table entry as the engine of these versions writes it, the
// fields after the serial range counting up from 2 so that each is told
// apart; `pad` bytes follow.
std::string entry(std::int32_t ue4, std::int32_t ue5, std::size_t pad = 0) {
  ByteWriter w;
  w.i32(-1).i32(0);
  if (ue4 >= 508) w.i32(0);
  w.i32(0).i32(0).i32(0);  // outer, name
  w.u32(0x00000009);       // object flags
  if (ue4 >= 511)
    w.i64(100).i64(2000);
  else
    w.i32(100).i32(2000);
  w.i32(2).i32(3).i32(4);  // forced, not for client, not for server
  if (ue5 < 1005) w.raw("0123456789abcdef");
  if (ue5 >= 1006) w.i32(5);
  w.u32(0x00000060);  // package flags
  if (ue4 >= 365) w.i32(7);
  if (ue4 >= 485) w.i32(8);
  if (ue5 >= 1003) w.i32(9);
  w.zeros(pad);
  return w.bytes();
}

TEST(ExportTableFields, ReadAsEachVersionLaysThemOut) {
  struct Row {
    const char* name;
    std::int32_t ue4, ue5;
  };
  const Row rows[] = {
      {"UE4 before the 64-bit serial range and the template", 459, 0},
      {"UE4 4.27", 522, 0},
      {"UE5 with the package GUID still in", 522, 1004},
      {"UE5 without it, inherited and hashed", 522, 1015},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = "lead" + entry(r.ue4, r.ue5, 20);
    const auto f = read_export_table_fields(bytes, 4, bytes.size() - 4, r.ue4, r.ue5);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->object_flags, 9u);
    EXPECT_EQ(f->forced_export, 2);
    EXPECT_EQ(f->not_for_client, 3);
    EXPECT_EQ(f->not_for_server, 4);
    EXPECT_EQ(f->package_guid.has_value(), r.ue5 < 1005);
    EXPECT_EQ(f->is_inherited_instance, r.ue5 >= 1006 ? std::optional<std::int32_t>(5) : std::nullopt);
    EXPECT_EQ(f->package_flags, 0x60u);
    EXPECT_EQ(f->not_always_loaded_for_editor_game, 7);
    EXPECT_EQ(f->is_asset, r.ue4 >= 485 ? std::optional<std::int32_t>(8) : std::nullopt);
    EXPECT_EQ(f->generate_public_hash, r.ue5 >= 1003 ? std::optional<std::int32_t>(9) : std::nullopt);
  }
}

TEST(ExportTableFields, AnEntryShorterThanItsLayoutHasNone) {
  const std::string bytes = entry(522, 0);
  EXPECT_TRUE(read_export_table_fields(bytes, 0, bytes.size(), 522, 0).has_value());
  // One byte short of the stride, of the data, or an entry past the data:
  // never the next entry's bytes, never a read past the end.
  EXPECT_FALSE(read_export_table_fields(bytes + "more", 0, bytes.size() - 1, 522, 0).has_value());
  EXPECT_FALSE(read_export_table_fields(bytes.substr(0, bytes.size() - 1), 0, bytes.size(), 522, 0).has_value());
  EXPECT_FALSE(read_export_table_fields(bytes, bytes.size() + 1, 8, 522, 0).has_value());
  EXPECT_FALSE(read_export_table_fields(bytes, 8, UINT64_MAX, 522, 0).has_value());
}

TEST(ExportTableFields, EachLayoutReadFromAnEntryOfItsSizeAndNoShorter) {
  const std::pair<std::int32_t, std::int32_t> versions[] = {{300, 0},    {459, 0},    {485, 0},    {522, 0},
                                                            {522, 1002}, {522, 1003}, {522, 1004}, {522, 1005},
                                                            {522, 1006}, {522, 1015}};
  for (const auto& [ue4, ue5] : versions) {
    SCOPED_TRACE(std::to_string(ue4) + "/" + std::to_string(ue5));
    const std::string bytes = entry(ue4, ue5) + "trailing bytes of the next entry";
    const std::size_t size = entry(ue4, ue5).size();
    const auto f = read_export_table_fields(bytes, 0, size, ue4, ue5);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->package_flags, 0x60u);
    EXPECT_EQ(f->generate_public_hash, ue5 >= 1003 ? std::optional<std::int32_t>(9) : std::nullopt);
    for (const std::size_t short_by : {std::size_t{1}, std::size_t{4}, size})
      EXPECT_FALSE(read_export_table_fields(bytes, 0, size - short_by, ue4, ue5).has_value()) << short_by;
  }
}

TEST(ExportTableFields, ReadWithThePackage) {
  // The smallest stride the reader takes holds the serial range only; the
  // full entry of UE4 4.27 holds the rest.
  for (const std::size_t stride : {std::size_t{44}, entry(522, 0).size()}) {
    test::PackageBuilder b(test::PackageVersions{-7, 522, 0});
    auto s = b.stream();
    s.none();
    b.add_export(0, "A", s.bytes());
    b.stride = stride;
    const test::BuiltPackage built = b.build();
    std::string bytes = built.uasset;
    bytes[built.export_table_at + 24] = 0x08;  // object flags
    bytes[built.export_table_at + 52] = 0x01;  // not for server
    auto pkg = read_package(bytes, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    if (stride == 44) {
      EXPECT_FALSE(pkg->exports[0].table_fields.has_value());
      continue;
    }
    ASSERT_TRUE(pkg->exports[0].table_fields.has_value());
    EXPECT_EQ(pkg->exports[0].table_fields->object_flags, 8u);
    EXPECT_EQ(pkg->exports[0].table_fields->not_for_server, 1);
    EXPECT_EQ(pkg->exports[0].table_fields->not_for_client, 0);
  }
}

}  // namespace
}  // namespace tw::uasset
