#include "uasset/parser/header_sections.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/package_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"
#include "uasset/parser/fnv1a.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;

struct Version {
  std::int32_t legacy, ue4, ue5;
  bool filtered = false;
};

// The summary's fields after the depends offset as an engine of `v`
// writes them (the depends offset itself is 0 and the fields start the
// bytes), then thumbnail images, their table and asset registry data,
// which end the header. `edit` may change the bytes before the offsets
// are filled in.
struct Header {
  std::string bytes;
  HeaderLayout layout;
  std::string images, table, registry;
  // The table with its images' offsets counted from the first image, as
  // the fingerprint reads them.
  std::string table_relative;
};

Header header(const Version& v, const std::function<void(ByteWriter&, std::size_t& table_at, std::size_t& registry_at,
                                                           std::size_t& image_at)>& edit = nullptr) {
  ByteWriter w;
  if (v.ue4 >= 384) w.i32(0).i32(0);  // soft package references
  if (v.ue4 >= 510) w.i32(0);         // searchable names
  const std::size_t table_field = w.size();
  w.i32(0);
  if (v.ue5 < 1016) w.zeros(16);
  if (!v.filtered && v.ue4 >= 518) {
    w.zeros(16);
    if (v.ue4 < 520) w.zeros(16);
  }
  w.i32(2).zeros(16);  // two generations
  const auto engine = [&] { w.u16(4).u16(27).u16(2).u32(123).ascii("++UE4+Release-4.27"); };
  if (v.ue4 >= 336) engine();
  else w.i32(123);
  if (v.ue4 >= 444) engine();
  w.u32(0).i32(0).u32(7).i32(1).ascii("/Game/Cooked");  // compression, chunks, source, packages to cook
  if (v.legacy > -7) w.i32(0);                          // texture allocations
  const std::size_t registry_field = w.size();
  w.i32(0).i64(0).i32(0);  // then the bulk data start and more the reader does not need
  std::size_t image_at = w.size();
  w.raw("PNG-IMAGE-ONE").raw("PNG-IMAGE-TWO");
  std::size_t table_at = w.size();
  w.i32(2).ascii("Blueprint").ascii("Hero").i32(static_cast<std::int32_t>(image_at));
  w.ascii("BlueprintGeneratedClass").ascii("Hero_C").i32(static_cast<std::int32_t>(image_at + 13));
  std::size_t registry_at = w.size();
  w.raw("REGISTRY-TAGS");
  if (edit) edit(w, table_at, registry_at, image_at);
  w.patch_i32(table_field, static_cast<std::int32_t>(table_at));
  w.patch_i32(registry_field, static_cast<std::int32_t>(registry_at));
  Header h;
  h.bytes = w.bytes();
  h.layout = {v.legacy, v.ue4, v.ue5, v.filtered, 0, static_cast<std::int32_t>(h.bytes.size()), 0};
  // As laid out (an edit may have moved the places anywhere).
  const auto part = [&](std::size_t from, std::size_t to) {
    return from < to && to <= h.bytes.size() ? h.bytes.substr(from, to - from) : std::string();
  };
  h.images = part(image_at, table_at);
  h.table = part(table_at, registry_at);
  h.registry = part(registry_at, h.bytes.size());
  h.table_relative = ByteWriter()
                         .i32(2)
                         .ascii("Blueprint")
                         .ascii("Hero")
                         .i32(0)
                         .ascii("BlueprintGeneratedClass")
                         .ascii("Hero_C")
                         .i32(13)
                         .bytes();
  return h;
}

void expect_section(const std::optional<CompanionPayload>& got, const std::string& bytes, const char* label) {
  ASSERT_TRUE(got.has_value()) << label;
  EXPECT_EQ(got->extension, label);
  EXPECT_EQ(got->size, bytes.size());
  EXPECT_EQ(got->hash, fnv1a64(bytes));
}

TEST(HeaderSections, ThumbnailsAndAssetRegistryDataByEngineVersion) {
  const Version versions[] = {
      {-5, 451, 0},   {-6, 504, 0},     {-7, 516, 0},        {-7, 518, 0},     {-7, 522, 0},
      {-8, 522, 1015}, {-9, 522, 1016}, {-7, 522, 0, true},  {-5, 300, 0},
  };
  for (const Version& v : versions) {
    SCOPED_TRACE(std::to_string(v.legacy) + "/" + std::to_string(v.ue4) + "/" + std::to_string(v.ue5) +
                 (v.filtered ? " filtered" : ""));
    const Header h = header(v);
    const HeaderSections s = read_header_sections(h.bytes, h.layout);
    expect_section(s.thumbnails, h.images + h.table_relative, "thumbnail");
    expect_section(s.asset_registry, h.registry, "assetregistry");
  }
}

TEST(HeaderSections, PlacesThatDoNotFitYieldNoSection) {
  const Version v{-7, 522, 0};
  using Edit = std::function<void(ByteWriter&, std::size_t&, std::size_t&, std::size_t&)>;
  struct Case {
    const char* name;
    Edit edit;
    bool thumbnails, registry;
  };
  const Case cases[] = {
      {"the table past the header", [](ByteWriter& w, std::size_t& t, std::size_t&, std::size_t&) { t = w.size() + 8; },
       false, false},
      {"the registry inside the thumbnails",
       [](ByteWriter&, std::size_t&, std::size_t& r, std::size_t& i) { r = i + 2; }, true, false},
      {"the registry past the header", [](ByteWriter& w, std::size_t&, std::size_t& r, std::size_t&) { r = w.size(); },
       true, false},
      // A table that does not fit: the summary is not laid out as read.
      {"an image after its table",
       [](ByteWriter& w, std::size_t& t, std::size_t&, std::size_t&) { w.patch_i32(t + 4 + 14 + 9, static_cast<std::int32_t>(t + 1)); },
       false, false},
      {"no thumbnail at all",
       [](ByteWriter& w, std::size_t& t, std::size_t&, std::size_t&) { w.patch_i32(t, 0); }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Header h = header(v, c.edit);
    const HeaderSections s = read_header_sections(h.bytes, h.layout);
    EXPECT_EQ(s.thumbnails.has_value(), c.thumbnails);
    EXPECT_EQ(s.asset_registry.has_value(), c.registry);
  }

  // A header whose size the summary does not give, or gives beyond the
  // bytes, has no sections; nor does one in compressed chunks.
  Header h = header(v);
  HeaderLayout unsized = h.layout;
  unsized.total_header_size = 0;
  EXPECT_FALSE(read_header_sections(h.bytes, unsized).thumbnails);
  HeaderLayout beyond = h.layout;
  beyond.total_header_size += 1;
  EXPECT_FALSE(read_header_sections(h.bytes, beyond).thumbnails);
  const Header chunked = header(v, [](ByteWriter& w, std::size_t&, std::size_t&, std::size_t&) {
    // The chunk count: after the soft references, the searchable names, the
    // table offset, two guids, the generations and two engine versions.
    const std::size_t at = 8 + 4 + 4 + 16 + 16 + 4 + 16 + 2 * (10 + 4 + 19) + 4;
    w.patch_i32(at, 1);
  });
  const HeaderSections s = read_header_sections(chunked.bytes, chunked.layout);
  EXPECT_TRUE(s.thumbnails);
  EXPECT_FALSE(s.asset_registry);
}

// A package as an editor saves it: one Actor with one property, and the
// header's sections.
UassetPackage saved(const test::PackageVersions& v, std::uint32_t flags, const std::string& image,
                    const std::string& registry) {
  test::PackageBuilder b(v);
  b.package_flags = flags;
  b.header_sections = test::PackageBuilder::HeaderSectionsDesc{image, registry};
  const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
  auto s = b.stream();
  s.prop("Speed", test::type("IntProperty"), test::i32_bytes(3)).none();
  b.add_export(actor, "Hero", s.bytes());
  auto pkg = read_package(b.build().uasset, std::nullopt);
  EXPECT_TRUE(pkg.ok()) << pkg.error();
  return pkg.ok() ? std::move(*pkg) : UassetPackage{};
}

TEST(HeaderSections, ReadWithThePackage) {
  const test::PackageVersions versions[] = {{-6, 504, 0}, {-7, 516, 0}, {-7, 522, 0}, {-8, 522, 1015}, {-9, 522, 1017}};
  for (const auto& v : versions) {
    for (const std::uint32_t flags : {0u, test::PackageBuilder::kFilterEditorOnly}) {
      SCOPED_TRACE(std::to_string(v.ue4) + "/" + std::to_string(v.ue5) + (flags ? " cooked" : ""));
      const UassetPackage pkg = saved(v, flags, "\x89PNG-image", "registry-tags");
      ASSERT_EQ(pkg.export_infos.size(), 1u);
      EXPECT_TRUE(pkg.export_infos[0].parsed);
      EXPECT_EQ(pkg.properties.size(), 1u);
      ASSERT_TRUE(pkg.thumbnails);
      // The image, then the table: a count, "Blueprint", "Test" and the offset.
      EXPECT_EQ(pkg.thumbnails->size, std::string("\x89PNG-image").size() + 4 + 14 + 9 + 4);
      ASSERT_TRUE(pkg.asset_registry);
      EXPECT_EQ(pkg.asset_registry->size, std::string("registry-tags").size());
      EXPECT_EQ(pkg.asset_registry->hash, fnv1a64("registry-tags"));
    }
  }
}

TEST(HeaderSections, ANewPictureIsARowOfItsOwn) {
  const test::PackageVersions v{-7, 522, 0};
  const UassetPackage before = saved(v, 0, "\x89PNG-red", "tags");
  const UassetPackage after = saved(v, 0, "\x89PNG-blue", "tags");
  const UassetDiff d = diff_packages(before, after, std::nullopt, false);
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].path, "Thumbnail");
  EXPECT_EQ(d.changes[0].kind, ChangeKind::payloadChanged);
  EXPECT_EQ(d.changes[0].old_value, "payload 39 bytes");
  EXPECT_EQ(d.changes[0].new_value, "payload 40 bytes");
  // The same package saved again: no row.
  EXPECT_TRUE(diff_packages(before, before, std::nullopt, false).changes.empty());
}

TEST(HeaderSections, APictureMovedByTheHeaderIsTheSamePicture) {
  const auto with_names = [](int extra) {
    test::PackageBuilder b;
    b.header_sections = test::PackageBuilder::HeaderSectionsDesc{"\x89PNG-red", "tags"};
    for (int i = 0; i < extra; ++i) b.names().index("Spare" + std::to_string(i));
    const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
    auto s = b.stream();
    s.none();
    b.add_export(actor, "Hero", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    EXPECT_TRUE(pkg.ok()) << pkg.error();
    return pkg.ok() ? std::move(*pkg) : UassetPackage{};
  };
  const UassetPackage before = with_names(0);
  const UassetPackage after = with_names(3);
  ASSERT_TRUE(before.thumbnails && after.thumbnails);
  EXPECT_EQ(before.thumbnails->hash, after.thumbnails->hash);
  EXPECT_TRUE(diff_packages(before, after, std::nullopt, false).changes.empty());
}

}  // namespace
}  // namespace tw::uasset
