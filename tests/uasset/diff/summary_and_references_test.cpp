// The package summary's fields and the objects an export's entry names
// beside its class: no property row shows them, so they are compared on
// their own, and stay alike across a save that only reorders the tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/change_rows.hpp"
#include "support/package_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"

namespace tw::uasset {
namespace summary_and_references {
namespace {

using test::PackageBuilder;

using Row = test::ChangeRow;
using test::rows_of;

UassetPackage read_bytes(const std::string& bytes) {
  auto pkg = read_package(bytes, std::nullopt);
  EXPECT_TRUE(pkg.ok()) << pkg.error();
  return pkg.ok() ? std::move(*pkg) : UassetPackage{};
}

std::vector<Row> compared(const std::string& a, const std::string& b) {
  return rows_of(diff_packages(read_bytes(a), read_bytes(b), std::nullopt, true));
}

constexpr test::CustomVersionDesc kPart = {{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}, 3};

// A package with a summary read to its end, a custom version and one
// export; `change` alters the builder before it builds.
std::string summary_package(const std::function<void(PackageBuilder&)>& change = {}) {
  PackageBuilder b;
  b.header_sections = PackageBuilder::HeaderSectionsDesc{"image", "registry"};
  b.custom_version_table = {kPart};
  if (change) change(b);
  const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
  auto s = b.stream();
  s.none();
  b.add_export(actor, "Thing", s.bytes());
  return b.build().uasset;
}

TEST(SummaryComparison, EachFieldThatChangedIsARow) {
  const std::string base = summary_package();
  EXPECT_EQ(compared(base, base), std::vector<Row>{});
  const std::string key = "11111111222222223333333344444444";
  struct Case {
    const char* what;
    std::function<void(PackageBuilder&)> change;
    std::vector<Row> expect;
  };
  const Case cases[] = {
      {"licensee version", [](PackageBuilder& b) { b.licensee = 7; },
       {{"PackageSummary/FileVersionLicenseeUE4", ChangeKind::changed, "0", "7"}}},
      {"engine build", [](PackageBuilder& b) { b.engine = {5, 1, 0, 23058290, "++UE5+Release-5.1"}; },
       {{"PackageSummary/CompatibleWithEngineVersion", ChangeKind::changed, "4.27.2-0+++UE4+Release-4.27",
         "5.1.0-23058290+++UE5+Release-5.1"},
        {"PackageSummary/SavedByEngineVersion", ChangeKind::changed, "4.27.2-0+++UE4+Release-4.27",
         "5.1.0-23058290+++UE5+Release-5.1"}}},
      {"custom version changed", [](PackageBuilder& b) { b.custom_version_table[0].version = 4; },
       {{"PackageSummary/CustomVersions[" + key + "]", ChangeKind::changed, "3", "4"}}},
      {"custom version added",
       [](PackageBuilder& b) { b.custom_version_table.push_back({{1, 2, 3, 4}, 9}); },
       {{"PackageSummary/CustomVersions[00000001000000020000000300000004]", ChangeKind::added, std::nullopt,
         "9"}}},
      {"file version",
       [](PackageBuilder& b) {
         b = PackageBuilder({-7, 521, 0});
         b.header_sections = PackageBuilder::HeaderSectionsDesc{"image", "registry"};
         b.custom_version_table = {kPart};
       },
       {{"PackageSummary/FileVersionUE4", ChangeKind::changed, "522", "521"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The thumbnail's table, which lists where its image lies, moves with
    // a summary that grew; only the summary's rows are looked at here.
    std::vector<Row> rows;
    for (Row& r : compared(base, summary_package(c.change)))
      if (r.path.rfind("PackageSummary/", 0) == 0) rows.push_back(std::move(r));
    EXPECT_EQ(rows, c.expect);
  }
}

TEST(SummaryComparison, GatherableTextsAreComparedByTheirBytes) {
  const auto with_text = [](std::string text) {
    return summary_package([&](PackageBuilder& b) { b.gatherable_text = test::ByteWriter().ascii(text).bytes(); });
  };
  const std::string base = with_text("Hello");
  EXPECT_EQ(compared(base, with_text("Hello")), std::vector<Row>{});
  EXPECT_EQ(compared(base, with_text("Hellp")), (std::vector<Row>{{"GatherableTextData", ChangeKind::payloadChanged, "payload 10 bytes",
                                     "payload 10 bytes"}}));
}

// Two exports, the second inside the first; its entry's super and template
// are patched to name `super` and `archetype` (package indexes), with the
// tables entered in one order or the other.
std::string referencing_package(bool reversed, bool other_super, bool outer_is_first) {
  PackageBuilder b;
  const std::vector<std::string> names = {"Engine", "Actor", "Pawn", "Default__Actor", "Owner", "Inner"};
  for (std::size_t i = 0; i < names.size(); ++i) b.names().index(names[reversed ? names.size() - 1 - i : i]);
  std::int32_t actor = 0, pawn = 0, archetype = 0;
  const auto add_imports = [&] {
    actor = b.add_import("/Script/Engine", "Class", "Actor");
    pawn = b.add_import("/Script/Engine", "Class", "Pawn");
    archetype = b.add_import("/Script/Engine", "Actor", "Default__Actor");
  };
  if (reversed) {
    archetype = b.add_import("/Script/Engine", "Actor", "Default__Actor");
    pawn = b.add_import("/Script/Engine", "Class", "Pawn");
    actor = b.add_import("/Script/Engine", "Class", "Actor");
  } else {
    add_imports();
  }
  auto s = b.stream();
  s.none();
  const std::int32_t owner = b.add_export(actor, "Owner", s.bytes());
  b.add_export(actor, "Inner", s.bytes(), outer_is_first ? owner : 0);
  test::BuiltPackage built = b.build();
  test::ByteWriter w;
  w.raw(built.uasset);
  const std::size_t inner = built.export_table_at + built.stride;
  w.patch_i32(inner + 4, other_super ? pawn : actor);
  w.patch_i32(inner + 8, archetype);
  return w.bytes();
}

TEST(ExportReferences, ObjectsNamedByTheEntryAreCompared) {
  const std::string base = referencing_package(false, false, true);
  // The same objects in other table orders: no row.
  EXPECT_EQ(compared(base, referencing_package(true, false, true)), std::vector<Row>{});
  EXPECT_EQ(compared(base, referencing_package(false, true, true)),
            (std::vector<Row>{{"Inner(Actor)/<Super>", ChangeKind::changed, "/Script/Engine.Class'Actor'",
                               "/Script/Engine.Class'Pawn'"}}));
  EXPECT_EQ(compared(base, referencing_package(true, false, false)),
            (std::vector<Row>{{"Inner(Actor)/<Outer>", ChangeKind::changed, "Actor'Owner'", "None"}}));
}

}  // namespace
}  // namespace summary_and_references
}  // namespace tw::uasset
