#include "uasset/parser/package_reader.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "support/sanitizers.hpp"
#include "uasset/parser/fnv1a.hpp"

namespace tw::uasset {
namespace {

using test::BuiltPackage;
using test::ByteWriter;
using test::PackageBuilder;
using test::PackageVersions;
using test::type;

// A package with one import, an export holding two properties and a second
// export of a class without tagged data.
BuiltPackage sample(PackageVersions v, bool split = false) {
  PackageBuilder b(v);
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
  auto s = b.stream();
  s.prop("Health", type("IntProperty"), test::i32_bytes(100));
  s.prop("Name", type("StrProperty"), ByteWriter().ascii("Hero").bytes());
  s.none();
  std::string serial = s.bytes() + "TAIL";
  b.add_export(cls, "Hero", serial);
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  b.add_export(fn, "ExecuteUbergraph", "script bytes");
  b.split = split;
  return b.build();
}

TEST(ReadPackage, ReadsTablesPropertiesAndOutcomes) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    const BuiltPackage built = sample(PackageVersions::unreal4(), split);
    auto pkg = split ? read_package(built.uasset, std::string_view(built.uexp)) : read_package(built.uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->legacy_file_version, -7);
    EXPECT_EQ(pkg->file_version_ue4, 522);
    EXPECT_EQ(pkg->file_version_ue5, 0);
    ASSERT_EQ(pkg->imports.size(), 2u);
    EXPECT_EQ(pkg->imports[0].object_name, "StaticMeshActor");
    EXPECT_EQ(pkg->imports[0].class_name, "Class");
    ASSERT_EQ(pkg->exports.size(), 2u);
    EXPECT_EQ(pkg->exports[0].class_name, "StaticMeshActor");
    EXPECT_EQ(pkg->properties, (PropertyRows{{"Hero(StaticMeshActor)/Health", "100"},
                                            {"Hero(StaticMeshActor)/Name", "\"Hero\""}}));
    ASSERT_EQ(pkg->export_infos.size(), 2u);
    const ExportInfo& hero = pkg->export_infos[0];
    EXPECT_TRUE(hero.parsed);
    EXPECT_FALSE(hero.payload_only);
    EXPECT_EQ(hero.property_count, 2u);
    const std::uint64_t size = static_cast<std::uint64_t>(pkg->exports[0].serial_size);
    EXPECT_EQ(hero.note, std::to_string(2) + " props, " + std::to_string(size - 4) + "/" + std::to_string(size) +
                             " serial bytes");
    EXPECT_EQ(hero.native_tail_size, 4u);
    EXPECT_EQ(hero.native_tail_hash, fnv1a64("TAIL"));
    // Its rows stand for its bytes: they are not hashed.
    EXPECT_EQ(hero.serial_hash, 0u);
    const ExportInfo& fn = pkg->export_infos[1];
    EXPECT_EQ(fn.note, "script data (not tagged properties)");
    EXPECT_TRUE(fn.payload_only);
    EXPECT_FALSE(fn.parsed);
    EXPECT_EQ(fn.serial_size, 12u);
    EXPECT_EQ(fn.serial_hash, fnv1a64("script bytes"));
  }
}

// Rows come in path order whatever the order of the exports; a forged name
// holding "/" puts one export's rows among another's, or on the same path,
// where the later export's row wins, as each export's rows are placed in
// table order.
TEST(ReadPackage, RowsOfExportsInPathOrderAndTheLaterOnAPath) {
  for (bool forged_first : {false, true}) {
    SCOPED_TRACE(forged_first);
    PackageBuilder b(PackageVersions::unreal4());
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
    const auto stream_of = [&](const std::vector<std::pair<std::string, std::int32_t>>& props) {
      auto s = b.stream();
      for (const auto& [name, value] : props) s.prop(name, type("IntProperty"), test::i32_bytes(value));
      s.none();
      return s.bytes();
    };
    b.add_export(cls, "Zed", stream_of({{"Health", 1}}));
    const auto add_forged = [&] { b.add_export(cls, "Hero(StaticMeshActor)/Sub", stream_of({{"Health", 9}})); };
    if (forged_first) add_forged();
    b.add_export(cls, "Hero", stream_of({{"Sub(StaticMeshActor)/Health", 7}, {"Health", 100}, {"Armour", 3}}));
    if (!forged_first) add_forged();
    const BuiltPackage built = b.build();
    auto pkg = read_package(built.uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->properties, (PropertyRows{{"Hero(StaticMeshActor)/Armour", "3"},
                                            {"Hero(StaticMeshActor)/Health", "100"},
                                            {"Hero(StaticMeshActor)/Sub(StaticMeshActor)/Health", forged_first ? "7" : "9"},
                                            {"Zed(StaticMeshActor)/Health", "1"}}));
  }
}

// A read keeping only the first rows keeps the first rows of a whole read
// and counts the rest; its exports are read as a whole read's are. Exports
// whose rows fall among another's are read whole.
TEST(ReadPackage, KeepingTheFirstRowsKeepsThoseOfAWholeRead) {
  const auto int_props = [](PackageBuilder& b, const std::vector<std::pair<std::string, std::int32_t>>& props) {
    auto s = b.stream();
    for (const auto& [name, value] : props) s.prop(name, type("IntProperty"), test::i32_bytes(value));
    s.none();
    return s.bytes();
  };
  const auto plain = [&] {
    PackageBuilder b(PackageVersions::unreal4());
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
    for (const char* name : {"Zed", "Bob", "Max", "Amy", "Kim"})
      b.add_export(cls, name, int_props(b, {{"Speed", 1}, {"Health", 2}, {"Armour", 3}}));
    return b.build().uasset;
  };
  const auto forged = [&] {
    PackageBuilder b(PackageVersions::unreal4());
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
    b.add_export(cls, "Hero(StaticMeshActor)/Sub", int_props(b, {{"Health", 9}}));
    b.add_export(cls, "Hero", int_props(b, {{"Zest", 7}, {"Health", 100}, {"Armour", 3}}));
    b.add_export(cls, "Zed", int_props(b, {{"Health", 1}}));
    return b.build().uasset;
  };
  const std::string packages[] = {plain(), forged(), test::two_node_blueprint("Hello", 10)};
  for (std::size_t i = 0; i < std::size(packages); ++i) {
    auto whole = read_joined_package(packages[i]);
    ASSERT_TRUE(whole.ok()) << whole.error();
    ASSERT_GT(whole->properties.size(), 1u);
    if (i == 2) EXPECT_FALSE(whole->nodes.empty());
    for (const std::size_t kept : {std::size_t{1}, std::size_t{2}, std::size_t{4}, kAllRows}) {
      SCOPED_TRACE(std::to_string(i) + " keeping " + std::to_string(kept));
      auto first = read_joined_package(packages[i], kept);
      ASSERT_TRUE(first.ok()) << first.error();
      EXPECT_EQ(first->properties.size() + first->rows_left_out, whole->properties.size());
      EXPECT_GE(first->properties.size(), std::min(kept, whole->properties.size()));
      EXPECT_TRUE(std::equal(first->properties.begin(), first->properties.end(), whole->properties.begin()));
      ASSERT_EQ(first->export_infos.size(), whole->export_infos.size());
      for (std::size_t e = 0; e < whole->export_infos.size(); ++e) {
        const ExportInfo& a = first->export_infos[e];
        const ExportInfo& b = whole->export_infos[e];
        EXPECT_EQ(a.note, b.note);
        EXPECT_EQ(a.property_count, b.property_count);
        EXPECT_EQ(a.parsed, b.parsed);
        EXPECT_EQ(a.serial_size, b.serial_size);
        // Pins are read all the same: what follows them is told alike.
        EXPECT_EQ(a.native_tail_size, b.native_tail_size);
        EXPECT_EQ(a.native_tail_hash, b.native_tail_hash);
      }
      // Nodes are named from rows: only a whole read has them.
      EXPECT_EQ(first->nodes.size(), kept == kAllRows ? whole->nodes.size() : 0u);
    }
    // The forged package's rows overlap: a read keeping any is whole.
    if (i == 1) EXPECT_EQ(read_joined_package(packages[i], 1)->rows_left_out, 0u);
  }
}

TEST(ReadPackage, SplitPackageWithoutCompanionReportsExports) {
  const BuiltPackage built = sample(PackageVersions::unreal4(), true);
  for (auto companion : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    auto pkg = read_package(built.uasset, companion);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    // Both exports' data was left out, the script export's too.
    for (const ExportInfo& info : pkg->export_infos) {
      EXPECT_EQ(info.note, "serial range out of file");
      EXPECT_TRUE(info.data_unread);
      EXPECT_EQ(info.serial_size, 0u);
    }
    EXPECT_TRUE(pkg->export_infos[1].payload_only);
    EXPECT_TRUE(pkg->properties.empty());
  }
}

// Every version threshold that changes the layout, through a whole package.
TEST(ReadPackage, VersionBoundaries) {
  const PackageVersions rows[] = {
      {-5, 440, 0},     {-6, 441, 0},     {-7, 458, 0},     {-7, 459, 0},     {-7, 502, 0},
      {-7, 503, 0},     {-7, 504, 0},     {-7, 507, 0},     {-7, 508, 0},     {-7, 509, 0},
      {-6, 506, 0},     {-7, 510, 0},     {-7, 511, 0},     {-7, 515, 0},     {-7, 516, 0},     {-7, 519, 0},     {-7, 520, 0},
      {-8, 522, 1002},  {-8, 522, 1003},  {-8, 522, 1004},  {-8, 522, 1007},  {-8, 522, 1008},
      {-8, 522, 1010},  {-8, 522, 1011},  {-8, 522, 1012},  {-9, 522, 1013},
      // Legacy -8 lasted to UE5 1015: the metadata offset (1014) and the
      // cell tables (1015) come by the UE5 version.
      {-8, 522, 1014},  {-8, 522, 1015},  {-9, 522, 1016},  {-9, 522, 1017},
  };
  for (const auto& v : rows) {
    SCOPED_TRACE(std::to_string(v.legacy) + "/" + std::to_string(v.ue4) + "/" + std::to_string(v.ue5));
    PackageBuilder b(v);
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
    auto s = b.stream();
    s.prop("Loc", test::struct_type("Vector"), v.ue5 >= 1004 ? ByteWriter().f64(1).f64(2).f64(3).bytes()
                                                              : ByteWriter().f32(1).f32(2).f32(3).bytes());
    s.prop("Ref", type("SoftObjectProperty"),
           v.ue5 >= 1007  ? ByteWriter(&b.names()).fname("/Game/A").fname("A").ascii("").bytes()
           : v.ue4 >= 510 ? ByteWriter(&b.names()).fname("/Game/A.A").ascii("").bytes()
                          : ByteWriter().ascii("/Game/A.A").bytes());
    s.prop("Items", test::array_of(type("IntProperty")), ByteWriter().i32(1).i32(7).bytes());
    s.prop("On", type("BoolProperty"), "", true);
    s.none();
    b.add_export(cls, "Thing", s.bytes());
    b.custom_versions = 2;
    const BuiltPackage built = b.build();
    auto pkg = read_package(built.uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->file_version_ue5, v.legacy >= -7 ? 0 : v.ue5);
    EXPECT_EQ(pkg->export_infos[0].note.value_or(""),
              "5 props, " + std::to_string(built.uasset.size() - built.data_at) + "/" +
                  std::to_string(built.uasset.size() - built.data_at) + " serial bytes");
    EXPECT_EQ(pkg->properties, (PropertyRows{{"Thing(Actor)/Items", "<array of IntProperty n=1>"},
                                            {"Thing(Actor)/Items[0]", "7"},
                                            {"Thing(Actor)/Loc", "Vector(1, 2, 3)"},
                                            {"Thing(Actor)/On", "true"},
                                            {"Thing(Actor)/Ref", "/Game/A.A"}}));
  }
}

// From UE5 1008 a package with a soft object path list stores each soft
// reference as an index into it, in every form a reference takes; the rows
// read as the paths they name.
TEST(ReadPackage, SoftReferencesReadThroughTheList) {
  using test::SoftPathDesc;
  const PackageVersions versions[] = {{-8, 522, 1008}, {-8, 522, 1015}, {-9, 522, 1016}, {-9, 522, 1017},
                                      {-9, 522, 1018}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.ue5);
    PackageBuilder b(v);
    b.soft_object_paths = {{"/Game/Maps/Arena", "Arena", ""},
                           {"/Game/Chars/Hero", "Hero_C", ""},
                           {"/Game/Chars/Hero", "Hero", "Mesh.Socket"},
                           {"/Game/Chars/Hero", "Hero", ""}};
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
    auto s = b.stream();
    s.prop("Level", type("SoftObjectProperty"), test::i32_bytes(0));
    s.prop("Pawn", type("SoftClassProperty"), test::i32_bytes(1));
    s.prop("Attach", test::struct_type("SoftObjectPath"), test::i32_bytes(2));
    s.prop("Loadouts", test::array_of(type("SoftObjectProperty")), ByteWriter().i32(2).i32(3).i32(0).bytes());
    s.prop("Broken", type("SoftObjectProperty"), test::i32_bytes(4));
    s.prop("After", type("IntProperty"), test::i32_bytes(9));
    s.none();
    b.add_export(cls, "Thing", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->properties, (PropertyRows{{"Thing(Actor)/After", "9"},
                                            {"Thing(Actor)/Attach", "/Game/Chars/Hero.Hero:Mesh.Socket"},
                                            {"Thing(Actor)/Broken", "<SoftObjectProperty 4B undecoded #" + value_fingerprint(test::i32_bytes(4)) + ">"},
                                            {"Thing(Actor)/Level", "/Game/Maps/Arena.Arena"},
                                            {"Thing(Actor)/Loadouts", "<array of SoftObjectProperty n=2>"},
                                            {"Thing(Actor)/Loadouts[0]", "/Game/Chars/Hero.Hero"},
                                            {"Thing(Actor)/Loadouts[1]", "/Game/Maps/Arena.Arena"},
                                            {"Thing(Actor)/Pawn", "/Game/Chars/Hero.Hero_C"}}));
  }
}

// The list is a table of the header: bounded, and an entry that cannot be
// read fails the package as a bad import would.
TEST(ReadPackage, SoftObjectPathListCorruptions) {
  PackageBuilder b(PackageVersions{-9, 522, 1017});
  b.soft_object_paths = {{"/Game/A", "A", "Sub"}};
  b.add_export(0, "A", "x");
  const BuiltPackage good = b.build();
  const std::size_t count_at = good.soft_path_count_at;
  const std::size_t list_at = good.soft_path_list_at;
  struct Row {
    const char* name;
    std::size_t at;
    std::int32_t value;
    std::string error;
  };
  const Row rows[] = {
      {"count", count_at, 2'000'001, "implausible soft object path count 2000001"},
      {"negative count", count_at, -1, "implausible soft object path count -1"},
      {"negative offset", count_at + 4, -5, "negative soft object path offset -5"},
      {"name index", list_at, 4000, "soft object path entry 0: FName index 4000 out of range (table has " +
                                        std::to_string(b.names().names().size()) + ")"},
      {"sub-path length", list_at + 16, 1'000'001,
       "soft object path entry 0: implausible string length 1000001 at offset " + std::to_string(list_at + 16)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ByteWriter w;
    w.raw(good.uasset);
    w.patch_i32(r.at, r.value);
    auto pkg = read_package(w.bytes(), std::nullopt);
    ASSERT_FALSE(pkg.ok());
    EXPECT_EQ(pkg.error(), r.error);
  }
}

// A state machine's rule graphs are all named "Transition" and hold nodes
// of one name: each graph is named for the states its transition joins
// (read from the transition node's pins), or for the transition node when
// it joins none.
TEST(ReadPackage, TransitionGraphsAreNamedByTheStatesTheyJoin) {
  auto pkg = read_package(test::state_machine_blueprint(), std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  std::vector<std::string> nodes;
  for (const auto& n : pkg->nodes) nodes.push_back(n.graph + "/" + n.name + " " + std::to_string(n.pins.size()));
  EXPECT_EQ(nodes, (std::vector<std::string>{"Transition (Idle to Run)/K2Node_VariableGet_0 1",
                                             "Transition (Run to Idle)/K2Node_VariableGet_0 1",
                                             "Transition (AnimStateTransitionNode_2)/K2Node_VariableGet_0 1"}));
  // The transition nodes stay what they were: no graph nodes, their pins
  // kept as bytes.
  EXPECT_EQ(pkg->export_infos[5].class_name, "AnimStateTransitionNode");
  EXPECT_TRUE(pkg->export_infos[5].parsed);
  EXPECT_GT(pkg->export_infos[5].native_tail_size, 0u);
}

// Before UE4 version 511 an export's serial size and offset are 32-bit
// integers, right after the object flags.
TEST(ReadPackage, ExportSerialFieldsWidenAt511) {
  for (const std::int32_t ue4 : {506, 510, 511}) {
    SCOPED_TRACE(ue4);
    PackageBuilder b(PackageVersions{-7, ue4, 0});
    auto s = b.stream();
    s.prop("Health", type("IntProperty"), test::i32_bytes(100)).none();
    b.add_export(0, "A", s.bytes());
    const BuiltPackage built = b.build();
    // Class, super, template (from 508), outer, name, flags.
    const std::size_t at = built.export_table_at + (ue4 >= 508 ? 28 : 24);
    const std::string_view field(built.uasset.data() + at, ue4 >= 511 ? 16 : 8);
    const std::string want = ue4 >= 511 ? ByteWriter().i64(static_cast<std::int64_t>(built.uasset.size() - built.data_at))
                                              .i64(static_cast<std::int64_t>(built.data_at)).bytes()
                                        : ByteWriter().i32(static_cast<std::int32_t>(built.uasset.size() - built.data_at))
                                              .i32(static_cast<std::int32_t>(built.data_at)).bytes();
    EXPECT_EQ(field, want);
    auto pkg = read_package(built.uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->exports[0].serial_offset, static_cast<std::int64_t>(built.data_at));
    EXPECT_EQ(pkg->properties, (PropertyRows{{"A(UObject/Class)/Health", "100"}}));
  }
}

// Legacy -5 names each custom version after its key and version: read as
// bare 20-byte entries, the name's bytes would be taken for the package
// name's length. The older tables (-4 to -2) stay refused by their number.
TEST(ReadPackage, LegacyCustomVersionTables) {
  struct Row {
    PackageVersions v;
    std::vector<std::string> names;
    std::string error;  // empty: reads
  };
  const Row rows[] = {
      {{-5, 482, 0}, {"FoliageVer"}, ""},
      {{-5, 482, 0}, {"FoliageVer", "Versión de mapa", ""}, ""},
      {{-5, 482, 0}, {}, ""},
      {{-4, 482, 0}, {"FoliageVer"}, "unsupported LegacyFileVersion -4"},
      {{-3, 482, 0}, {"FoliageVer"}, "unsupported LegacyFileVersion -3"},
      {{-2, 482, 0}, {"FoliageVer"}, "unsupported LegacyFileVersion -2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.v.legacy) + " with " + std::to_string(r.names.size()) + " custom versions");
    PackageBuilder b(r.v);
    b.custom_versions = static_cast<std::int32_t>(r.names.size());
    b.custom_version_names = r.names;
    auto s = b.stream();
    s.prop("Health", type("IntProperty"), test::i32_bytes(100)).none();
    b.add_export(0, "A", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    if (!r.error.empty()) {
      ASSERT_FALSE(pkg.ok());
      EXPECT_EQ(pkg.error(), r.error);
      continue;
    }
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->legacy_file_version, -5);
    EXPECT_EQ(pkg->properties, (PropertyRows{{"A(UObject/Class)/Health", "100"}}));
  }
  // A name that does not read fails the package with the string's message.
  PackageBuilder b(PackageVersions{-5, 482, 0});
  b.custom_versions = 1;
  ByteWriter w;
  w.raw(b.build().uasset);
  w.patch_i32(44, 1'000'001);  // after tag, versions, licensee, count, key, version
  auto pkg = read_package(w.bytes(), std::nullopt);
  ASSERT_FALSE(pkg.ok());
  EXPECT_EQ(pkg.error(), "implausible string length 1000001 at offset 44");
}

// A package cooked with its editor data left out keeps its versions but
// has no localisation id in its summary and no package names in its
// imports: read as an editor package, every later field would be shifted.
TEST(ReadPackage, CookedPackagesWithVersionsAreRead) {
  struct Row {
    const char* name;
    PackageVersions v;
    std::uint32_t flags;
    std::string note;  // of the Blueprint export
  };
  const std::uint32_t filtered = PackageBuilder::kFilterEditorOnly;
  const Row rows[] = {
      {"UE4 516, editor data filtered", {-7, 516, 0}, filtered, "1 props, 37/37 serial bytes"},
      {"UE4 522, editor data filtered", {-7, 522, 0}, filtered, "1 props, 37/37 serial bytes"},
      {"UE5 1012, editor data filtered", {-8, 522, 1012}, filtered, "1 props, 38/38 serial bytes"},
      {"the same layout with editor data kept", {-8, 522, 1012}, 0, "1 props, 38/38 serial bytes"},
      // Properties without tags cannot be read as tags: the export is noted
      // and compared by its bytes instead.
      {"properties saved without tags", {-8, 522, 1012}, filtered | PackageBuilder::kUnversionedProperties,
       "properties saved without tags (cooked package), not read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PackageBuilder b(r.v);
    b.package_flags = r.flags;
    b.package_name = "/Game/WeaponsNTools/SMG/ABP_SMG_A";
    b.names().index("/Game/WeaponsNTools/SMG/ABP_SMG_A");
    std::vector<std::int32_t> imports;
    for (int i = 0; i < 19; ++i)
      imports.push_back(b.add_import("/Script/Engine", "Class", "Import" + std::to_string(i)));
    auto s = b.stream();
    s.prop("Speed", type("IntProperty"), test::i32_bytes(7)).none();
    b.add_export(imports[3], "ABP_SMG_A", s.bytes());
    for (int i = 1; i < 4; ++i) b.add_export(imports[18], "Part" + std::to_string(i), "bytes of part");
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->package_flags, r.flags);
    ASSERT_EQ(pkg->imports.size(), 19u);
    EXPECT_EQ(pkg->imports[18].object_name, "Import18");
    ASSERT_EQ(pkg->exports.size(), 4u);
    EXPECT_EQ(pkg->exports[0].object_name, "ABP_SMG_A");
    EXPECT_EQ(pkg->exports[0].class_name, "Import3");
    EXPECT_EQ(pkg->exports[3].class_name, "Import18");
    EXPECT_EQ(pkg->export_infos[0].note, r.note);
    const bool tagged = (r.flags & PackageBuilder::kUnversionedProperties) == 0;
    EXPECT_EQ(pkg->export_infos[0].parsed, tagged);
    // Only bytes whose properties were not read are hashed.
    EXPECT_EQ(pkg->export_infos[0].serial_hash != 0u, !tagged);
    EXPECT_EQ(pkg->properties.size(), tagged ? 1u : 0u);
    EXPECT_EQ(package_flags(b.build().uasset), r.flags);
  }
}

// One mutation per corruption of the header and tables, with its message.
TEST(ReadPackage, HeaderCorruptions) {
  const BuiltPackage good = sample(PackageVersions::unreal4());
  struct Row {
    const char* name;
    std::function<void(ByteWriter&)> mutate;
    std::string error;
  };
  auto at = [](std::size_t offset, std::int32_t v) { return [=](ByteWriter& w) { w.patch_i32(offset, v); }; };
  auto truncate_to = [](std::size_t n) { return [=](ByteWriter& w) { w.bytes().resize(n); }; };
  const std::size_t names = good.name_table_at;
  const Row rows[] = {
      {"shorter than the tag", truncate_to(3), "unexpected end of file at offset 0 (need 4 bytes)"},
      {"bad magic", at(0, 0x12345678), "not a .uasset package (bad magic)"},
      {"legacy -4", at(4, -4), "unsupported LegacyFileVersion -4"},
      {"legacy -10", at(4, -10), "unsupported LegacyFileVersion -10"},
      {"custom versions 1001", at(20, 1001), "implausible custom version count 1001"},
      {"custom versions negative", at(20, -1), "implausible custom version count -1"},
      {"custom versions past the end", at(20, 1000), "unexpected end of file at offset 24 (need 20000 bytes)"},
      {"truncated summary", truncate_to(40), "unexpected end of file at offset 32 (need 11 bytes)"},
      {"truncated name table", truncate_to(good.name_table_at + 6),
       "name table entry 0: unexpected end of file at offset " + std::to_string(good.name_table_at + 4) +
           " (need 15 bytes)"},
      {"name count", at(good.name_count_at, 2'000'001), "implausible name count 2000001"},
      {"negative export count", at(good.export_count_at, -1), "implausible export count -1"},
      {"import count", at(good.import_count_at, INT32_MIN), "implausible import count -2147483648"},
      {"negative name offset", at(good.name_count_at + 4, -3), "negative name offset -3"},
      {"negative export offset", at(good.export_count_at + 4, -1), "negative export offset -1"},
      {"negative import offset", at(good.import_count_at + 4, -1), "negative import offset -1"},
      {"negative depends offset", at(good.depends_offset_at, -1), "negative depends offset -1"},
      {"name entry length", at(names, 1'000'001),
       "name table entry 0: implausible string length 1000001 at offset " + std::to_string(names)},
      {"import name index", at(good.import_table_at + 8, 9999),
       "import table entry 0: FName index 9999 out of range (table has 12)"},
      {"depends before exports", at(good.depends_offset_at, static_cast<std::int32_t>(good.export_table_at)),
       "export table: DependsOffset <= ExportOffset"},
      {"stride too small", at(good.depends_offset_at, static_cast<std::int32_t>(good.export_table_at + 2 * 43)),
       "implausible export table stride 43"},
      {"stride too large", at(good.depends_offset_at, static_cast<std::int32_t>(good.export_table_at + 2 * 4097)),
       "implausible export table stride 4097"},
      {"export name index", at(good.export_table_at + 16, -2), "export table entry 0: negative FName index -2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ByteWriter w;
    w.raw(good.uasset);
    r.mutate(w);
    auto pkg = read_package(w.bytes(), std::nullopt);
    ASSERT_FALSE(pkg.ok());
    EXPECT_EQ(pkg.error(), r.error);
  }
}

TEST(ReadPackage, ExportTableStrides) {
  struct Row {
    std::int32_t ue4;
    std::size_t stride;
    bool ok;
  };
  // 40 bytes is enough without the template index (before 508), 44 with it.
  const Row rows[] = {{507, 40, true}, {508, 44, true}, {522, 45, true}, {522, 4096, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stride);
    PackageBuilder b(PackageVersions{-7, r.ue4, 0});
    auto s = b.stream();
    s.none();
    b.add_export(0, "A", s.bytes());
    b.add_export(0, "B", s.bytes());
    b.stride = r.stride;
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->exports[1].object_name, "B");
    EXPECT_EQ(pkg->exports[0].class_name, "UObject/Class");
    EXPECT_EQ(pkg->export_infos[1].note, "0 props, 8/8 serial bytes");
  }
  // With the template index a 40-byte stride is refused.
  PackageBuilder b(PackageVersions{-7, 508, 0});
  b.add_export(0, "A", "x");
  b.stride = 40;
  EXPECT_EQ(read_package(b.build().uasset, std::nullopt).error(), "implausible export table stride 40");
}

TEST(ReadPackage, EmptyExportTableIgnoresOffsets) {
  PackageBuilder b;
  BuiltPackage built = b.build();
  ByteWriter w;
  w.raw(built.uasset);
  w.patch_i32(built.depends_offset_at, 1);
  auto pkg = read_package(w.bytes(), std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  EXPECT_TRUE(pkg->exports.empty());
}

TEST(ReadPackage, PerExportOutcomes) {
  PackageBuilder b;
  const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
  const std::int32_t data = b.add_import("/Script/Engine", "Class", "AssetImportData");
  auto good = b.stream();
  good.prop("A", type("IntProperty"), test::i32_bytes(1)).none();
  auto broken = b.stream();
  broken.prop("Kept", type("IntProperty"), test::i32_bytes(5)).tag_with_size("Bad", type("IntProperty"), -1);
  b.add_export(actor, "Good", good.bytes());
  b.add_export(actor, "Broken", broken.bytes());
  b.add_export(data, "Import", "native");
  b.add_export_raw(actor, "Empty", 0, 0);
  b.add_export_raw(actor, "Negative", 4, -1);
  b.add_export(-99, "Orphan", good.bytes());
  b.add_export(77, "Dangling", good.bytes());
  b.names().index("Beyond");
  BuiltPackage built = b.build();
  // An export whose range ends one byte past the data (its own table entry
  // makes the next build one stride longer).
  b.add_export_raw(actor, "Beyond", 2, static_cast<std::int64_t>(built.uasset.size() + built.stride) - 1);
  built = b.build();
  auto pkg = read_package(built.uasset, std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  struct Row {
    const char* name;
    const char* class_name;
    std::string note;
    bool parsed;
    bool payload_only;
    std::uint64_t props;
  };
  const Row rows[] = {
      {"Good", "Actor", "1 props, 37/37 serial bytes", true, false, 1},
      {"Broken", "Actor", "negative property size -1 for Broken(Actor)/Bad", false, false, 1},
      {"Import", "AssetImportData", "custom native serialization", false, true, 0},
      {"Empty", "Actor", "no serial data", false, false, 0},
      {"Negative", "Actor", "serial range out of file", false, false, 0},
      {"Orphan", "import#-99", "1 props, 37/37 serial bytes", true, false, 1},
      {"Dangling", "export#77", "1 props, 37/37 serial bytes", true, false, 1},
      {"Beyond", "Actor", "serial range out of file", false, false, 0},
  };
  ASSERT_EQ(pkg->export_infos.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const ExportInfo& e = pkg->export_infos[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(e.name, r.name);
    EXPECT_EQ(e.class_name, r.class_name);
    EXPECT_EQ(e.note.value_or("<none>"), r.note);
    EXPECT_EQ(e.parsed, r.parsed);
    EXPECT_EQ(e.payload_only, r.payload_only);
    EXPECT_EQ(e.property_count, r.props);
    // Declared data the bytes do not hold is unread; no data at all is not.
    EXPECT_EQ(e.data_unread, r.note == "serial range out of file");
  }
  EXPECT_EQ(pkg->properties.at("Broken(Actor)/Kept"), "5");
  EXPECT_EQ(pkg->properties.at("Orphan(import#-99)/A"), "1");
}

TEST(ReadPackage, TextBudgetEndsExportsWithANote) {
  // Every tag names the same long property: the paths would repeat the name
  // hundreds of thousands of times. The package's budget stops it.
  PackageBuilder b;
  auto s = b.stream();
  const std::string long_name(60'000, 'p');
  for (int i = 0; i < 3000; ++i) s.prop(long_name, type("BoolProperty"), "", true);
  s.none();
  b.add_export(0, "A", s.bytes());
  b.add_export(0, "B", s.bytes());
  auto pkg = read_package(b.build().uasset, std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  EXPECT_EQ(pkg->export_infos[0].note, "decoded text budget exceeded");
  EXPECT_EQ(pkg->export_infos[1].note, "decoded text budget exceeded");
  EXPECT_FALSE(pkg->export_infos[0].parsed);
}

TEST(ReadPackage, OverlappingExportsStopAtTheDataBudget) {
  // Every export names the same megabyte: hashing them all would be a
  // thousand times the file. Past the budget exports are not read.
  PackageBuilder b;
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  b.add_export(fn, "Blob", std::string(1 << 20, 'x'));
  for (int i = 0; i < 1000; ++i) b.add_export_raw(fn, "Same" + std::to_string(i), 1 << 20, 0);
  BuiltPackage built = b.build();
  ByteWriter w;
  w.raw(built.uasset);
  // Point the copies (their serial offset field) at the blob, which lies
  // first in the export data.
  const auto blob_at = static_cast<std::int64_t>(built.data_at);
  for (int i = 1; i <= 1000; ++i) w.patch_i64(built.export_table_at + i * built.stride + 36, blob_at);
  auto pkg = read_package(w.bytes(), std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  std::size_t hashed = 0;
  for (const auto& info : pkg->export_infos) {
    if (info.note == "script data (not tagged properties)") {
      EXPECT_EQ(info.serial_hash, pkg->export_infos[0].serial_hash);
      ++hashed;
    } else {
      EXPECT_EQ(info.note, "export data budget exceeded");
      EXPECT_EQ(info.serial_hash, 0u);
      EXPECT_TRUE(info.data_unread);
    }
  }
  EXPECT_GE(hashed, 64u);
  EXPECT_LT(hashed, 100u);
}

// A variable's pin type is read by the package's custom versions: before
// Framework 31 its category and sub-category are counted strings, and so
// they are in packages saved before any custom version.
TEST(ReadPackage, PinTypesFollowTheCustomVersions) {
  struct Row {
    const char* what;
    PackageVersions v;
    std::vector<test::CustomVersionDesc> table;
    bool strings;
  };
  const Row rows[] = {
      {"UE 4.13: no framework version", {-6, 505, 0}, {test::blueprints_version(5), test::editor_version(6)}, true},
      {"UE 4.18: framework 30", {-7, 514, 0}, {test::editor_version(20), test::framework_version(30)}, true},
      {"UE 4.19 on: framework 31", {-7, 516, 0}, {test::framework_version(31)}, false},
      {"no versions listed", PackageVersions::unreal4(), {}, false},
      {"UE 4.7: no versions yet", {-5, 434, 0}, {}, true},
      {"UE 4.9: no versions yet", {-5, 482, 0}, {}, true},
      {"UE 4.11: no versions yet", {-6, 504, 0}, {}, true},
      {"UE 4.12: Blueprints 3 and no framework version", {-6, 504, 0}, {test::blueprints_version(3)}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    PackageBuilder b(r.v);
    b.custom_version_table = r.table;
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
    const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
    auto s = b.stream();
    for (const char* sub : {"", "Engine"}) {
      ByteWriter value(&b.names());
      if (r.strings)
        value.fstring("object").fstring(sub);
      else
        value.fname("object").fname(*sub ? sub : "None");
      // The rest of the struct: container, flags, member reference.
      value.i32(actor).zeros(41);
      s.prop(*sub ? "SubType" : "VarType", test::struct_type("EdGraphPinType"), value.bytes());
    }
    s.prop("After", type("IntProperty"), test::i32_bytes(7));
    s.none();
    b.add_export(cls, "BP", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    EXPECT_EQ(pkg->properties, (PropertyRows{{"BP(Blueprint)/After", "7"},
                                            {"BP(Blueprint)/SubType/PinCategory", "object"},
                                            {"BP(Blueprint)/SubType/PinSubCategory", "Engine"},
                                            {"BP(Blueprint)/SubType/PinSubCategoryObject", "'Actor'"},
                                            {"BP(Blueprint)/VarType/PinCategory", "object"},
                                            {"BP(Blueprint)/VarType/PinSubCategoryObject", "'Actor'"}}));
  }
}

// A Blueprint's variables are an array of structs, each a tagged stream
// holding the variable's pin type. From file version 500 the array begins
// with an inner tag naming the struct; before it the elements follow the
// count directly and the struct's name is not in the file.
TEST(ReadPackage, VariablesOfBlueprintsBeforeAndAfterInnerArrayTags) {
  struct Row {
    PackageVersions v;
    bool inner_tag;
  };
  const Row rows[] = {{{-5, 434, 0}, false}, {{-5, 482, 0}, false}, {{-5, 499, 0}, false},
                      {{-6, 500, 0}, true},  {{-6, 504, 0}, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.v.ue4);
    PackageBuilder b(r.v);
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
    auto variable = b.stream();
    variable.prop("VarName", type("NameProperty"), ByteWriter(&b.names()).fname("Health").bytes());
    ByteWriter pin_type(&b.names());
    pin_type.fstring("float").fstring("").i32(0).i32(0).zeros(12).fname("None").zeros(16);
    if (r.v.ue4 >= 456) pin_type.i32(0);
    variable.prop("VarType", test::struct_type("EdGraphPinType"), pin_type.bytes());
    variable.none();
    ByteWriter array(&b.names());
    array.i32(1);
    if (r.inner_tag) {
      array.fname("NewVariables").fname("StructProperty").i32(static_cast<std::int32_t>(variable.bytes().size()));
      array.i32(0).fname("BPVariableDescription").zeros(16);
      if (r.v.ue4 >= 503) array.u8(0);
    }
    array.raw(variable.bytes());
    auto s = b.stream();
    s.prop("NewVariables", test::array_of(test::struct_type("BPVariableDescription")), array.bytes());
    s.prop("After", type("IntProperty"), test::i32_bytes(7));
    s.none();
    b.add_export(cls, "BP", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    // Without the inner tag the element's struct is not named.
    const std::string element = r.inner_tag ? "<struct BPVariableDescription>" : "<struct >";
    EXPECT_EQ(pkg->properties,
              (PropertyRows{{"BP(Blueprint)/After", "7"},
                           {"BP(Blueprint)/NewVariables", "<array of StructProperty n=1>"},
                           {"BP(Blueprint)/NewVariables[0]", element},
                           {"BP(Blueprint)/NewVariables[0]/VarName", "Health"},
                           {"BP(Blueprint)/NewVariables[0]/VarType/PinCategory", "float"},
                           {"BP(Blueprint)/NewVariables[0]/VarType/PinSubCategoryObject", "None"}}));
  }
}

TEST(ReadPackage, ThousandCustomVersionsAreAccepted) {
  PackageBuilder b;
  b.custom_versions = 1000;
  auto pkg = read_package(b.build().uasset, std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
}

// Structs inside arrays inside structs, past the nesting limit, read on a
// thread with a small stack: the limit and small frames keep it safe where
// command handlers run. AddressSanitizer's frames are several times larger
// (a red zone around every local), so that build gives the same reader a
// stack as many times larger: the nesting limit, not the stack, still ends
// the descent.
TEST(ReadPackage, DeepNestingFitsASmallStack) {
  const std::size_t kStackBytes = (test::address_sanitizer() ? 4 : 1) * 256 * 1024;
  PackageBuilder b(PackageVersions::unreal5(1012));
  std::function<std::string(int)> level = [&](int n) -> std::string {
    auto s = b.stream();
    if (n > 0) {
      ByteWriter items = s.value();
      items.i32(1).raw(level(n - 1));
      s.prop("Items", test::array_of(test::struct_type("Node")), items.bytes());
    }
    s.none();
    return s.bytes();
  };
  b.add_export(0, "Root", level(40));
  const BuiltPackage built = b.build();
  struct Job {
    const BuiltPackage* built;
    bool ok = false;
    std::size_t rows = 0;
  } job{&built};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  auto pkg = read_package(j->built->uasset, std::nullopt);
                  j->ok = pkg.ok();
                  if (pkg.ok()) j->rows = pkg->properties.size();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(job.ok);
  // Each array of structs opens two levels: arrays at depths 0 to 24 give
  // thirteen rows (the last undecoded, its element would be at depth 25),
  // their elements twelve.
  EXPECT_EQ(job.rows, 25u);
}

}  // namespace
}  // namespace tw::uasset
