// Comparisons of generated packages where the rows' texts alone would
// mislead: undecoded values whose bytes change at the same size, arrays
// whose elements only change places, and bytes that a save rewrote only
// by reordering the name and import tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/change_rows.hpp"
#include "support/package_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"
#include "uasset/parser/value_fingerprint.hpp"

namespace tw::uasset {
namespace {

using test::array_of;
using test::ByteWriter;
using test::PackageBuilder;
using test::struct_type;
using test::type;

using BytesRow = test::ChangeRow;
using test::rows_of;

UassetPackage read_built(PackageBuilder& b) {
  auto pkg = read_package(b.build().uasset, std::nullopt);
  EXPECT_TRUE(pkg.ok()) << pkg.error();
  return pkg.ok() ? std::move(*pkg) : UassetPackage{};
}

// The names every package below writes, entered first in this order or
// reversed: the same names, another table.
void enter_names(PackageBuilder& b, bool reversed) {
  std::vector<std::string> names = {"None",  "Alpha", "Beta",       "Thing", "Fire",  "Actor", "Function",
                                    "Class", "S",     "IntProperty", "After", "StructProperty",
                                    "ScalarMaterialInput", "/Script/Engine", "/Script/CoreUObject"};
  if (reversed) std::reverse(names.begin(), names.end());
  for (const auto& n : names) b.names().index(n);
}

// An Actor export whose struct value the reader cannot decode (a material
// input with an unknown mask form) and whose constant is `constant`.
UassetPackage undecoded_struct(float constant, bool reversed) {
  PackageBuilder b;
  enter_names(b, reversed);
  const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
  auto s = b.stream();
  ByteWriter v = s.value();
  v.i32(0).i32(0).fname("None").zeros(20).i32(2).f32(constant);
  s.prop("S", struct_type("ScalarMaterialInput"), v.bytes()).prop("After", type("IntProperty"), test::i32_bytes(1));
  s.none();
  b.add_export(actor, "Thing", s.bytes());
  return read_built(b);
}

TEST(DiffPackageBytes, UndecodedValueWhoseBytesChangeAtTheSameSize) {
  const UassetPackage old_side = undecoded_struct(1.0f, false);
  ASSERT_EQ(old_side.properties.count("Thing(Actor)/S"), 1u);
  const std::string old_text = old_side.properties.at("Thing(Actor)/S");
  EXPECT_EQ(old_text.rfind("<StructProperty 44B undecoded #", 0), 0u) << old_text;

  const UassetPackage changed = undecoded_struct(2.0f, false);
  const std::string new_text = changed.properties.at("Thing(Actor)/S");
  const UassetDiff d = diff_packages(old_side, changed, std::nullopt, false);
  EXPECT_NE(old_text, new_text);
  EXPECT_EQ(rows_of(d), (std::vector<BytesRow>{{"Thing(Actor)/S", ChangeKind::changed, old_text, new_text}}));
  EXPECT_EQ(d.stats.changed, 1u);

  // The same bytes under a reordered name table (the value holds a name):
  // no change, though the fingerprints differ.
  const UassetPackage renamed = undecoded_struct(1.0f, true);
  EXPECT_NE(renamed.properties.at("Thing(Actor)/S"), old_text);
  const UassetDiff same = diff_packages(old_side, renamed, std::nullopt, false);
  EXPECT_EQ(rows_of(same), std::vector<BytesRow>{});
  EXPECT_EQ(same.stats.changed, 0u);
  EXPECT_EQ(same.stats.unchanged, 2u);
}

// An Actor whose one property `name` of `t` holds `value`.
UassetPackage one_property(const std::string& name, const test::TypeDesc& t, const std::string& value) {
  PackageBuilder b;
  const std::int32_t actor = b.add_import("/Script/Engine", "Class", "Actor");
  auto s = b.stream();
  s.prop(name, t, value).none();
  b.add_export(actor, "Thing", s.bytes());
  return read_built(b);
}

// Elements that get no rows of their own (past a cap, or of a type whose
// elements are not decoded) still show a change to their bytes.
TEST(DiffPackageBytes, ElementsWithoutRowsOfTheirOwn) {
  auto ints = [](int changed_at) {
    ByteWriter w;
    w.i32(5000);
    for (int i = 0; i < 5000; ++i) w.i32(i == changed_at ? -1 : i);
    return w.bytes();
  };
  auto nested = [](std::int32_t inner) { return ByteWriter().i32(1).i32(1).i32(inner).bytes(); };
  struct Case {
    const char* what;
    UassetPackage old_side, new_side;
    std::string path;
  };
  const test::TypeDesc int_array = array_of(type("IntProperty"));
  Case cases[] = {
      {"an int past the row cap", one_property("Big", int_array, ints(-1)), one_property("Big", int_array, ints(4500)),
       "Thing(Actor)/Big[4096+]"},
      {"an array of arrays", one_property("Grid", array_of(int_array), nested(3)),
       one_property("Grid", array_of(int_array), nested(4)), "Thing(Actor)/Grid"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UassetDiff d = diff_packages(c.old_side, c.new_side, std::nullopt, false);
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0].path, c.path);
    EXPECT_EQ(d.changes[0].kind, ChangeKind::changed);
    EXPECT_NE(d.changes[0].old_value, d.changes[0].new_value);
    EXPECT_TRUE(rows_of(diff_packages(c.old_side, c.old_side, std::nullopt, false)).empty());
  }
}

// Two eight-byte values of one fingerprint, found by counting: the
// fingerprint is short, so other bytes can meet it.
std::pair<std::string, std::string> fingerprint_collision() {
  std::unordered_map<std::string, std::string> seen;
  for (std::uint64_t i = 0;; ++i) {
    std::string bytes = ByteWriter().u64(i).bytes();
    auto [at, fresh] = seen.try_emplace(value_fingerprint(bytes), bytes);
    if (!fresh) return {at->second, bytes};
  }
}

TEST(DiffPackageBytes, ValuesOfOneFingerprintWhoseBytesDiffer) {
  const auto [a, b] = fingerprint_collision();
  ASSERT_NE(a, b);
  const UassetPackage old_side = one_property("Odd", type("OddProperty"), a);
  const UassetPackage new_side = one_property("Odd", type("OddProperty"), b);
  const std::string text = old_side.properties.at("Thing(Actor)/Odd");
  ASSERT_EQ(text, new_side.properties.at("Thing(Actor)/Odd"));
  EXPECT_EQ(rows_of(diff_packages(old_side, new_side, std::nullopt, false)),
            (std::vector<BytesRow>{{"Thing(Actor)/Odd", ChangeKind::changed, text, text}}));
  EXPECT_EQ(rows_of(diff_packages(old_side, old_side, std::nullopt, false)), std::vector<BytesRow>{});
}

// A Function export (compared by its bytes) and an Actor with native data
// after its properties, both holding names and an import; the tables are
// entered in either order, and `marker` is a byte that is no reference.
UassetPackage function_package(bool reversed, std::uint8_t marker) {
  PackageBuilder b;
  enter_names(b, reversed);
  std::int32_t function = 0, actor = 0;
  if (reversed) {
    actor = b.add_import("/Script/Engine", "Class", "Actor");
    function = b.add_import("/Script/CoreUObject", "Class", "Function");
  } else {
    function = b.add_import("/Script/CoreUObject", "Class", "Function");
    actor = b.add_import("/Script/Engine", "Class", "Actor");
  }
  // Three bytes first: the names inside lie off the range's word grid.
  ByteWriter payload(&b.names());
  payload.u8(1).u8(2).u8(3).fname("Alpha").fname("Beta", 2).i32(actor).zeros(5).u8(marker).i32(100);
  b.add_export(function, "Fire", payload.bytes());
  auto s = b.stream();
  s.prop("After", type("IntProperty"), test::i32_bytes(1)).none();
  ByteWriter tail(&b.names());
  tail.fname("Beta").i32(function).u8(marker);
  b.add_export(actor, "Thing", s.bytes() + tail.bytes());
  return read_built(b);
}

TEST(DiffPackageBytes, ReorderedNameTableIsNoPayloadChange) {
  const UassetPackage old_side = function_package(false, 7);
  const UassetPackage reordered = function_package(true, 7);
  // The tables did change, so the bytes did.
  ASSERT_EQ(old_side.export_infos.size(), 2u);
  ASSERT_EQ(reordered.export_infos.size(), 2u);
  EXPECT_TRUE(old_side.export_infos[0].payload_only);
  EXPECT_NE(old_side.export_infos[0].serial_hash, reordered.export_infos[0].serial_hash);
  EXPECT_NE(old_side.export_infos[1].native_tail_size, 0u);
  EXPECT_NE(old_side.export_infos[1].native_tail_hash, reordered.export_infos[1].native_tail_hash);

  const UassetDiff same = diff_packages(old_side, reordered, std::nullopt, false);
  EXPECT_EQ(rows_of(same), std::vector<BytesRow>{});
  EXPECT_EQ(same.stats.payload_changed, 0u);

  // One byte that is no reference differs: both ranges are changed.
  const UassetDiff changed = diff_packages(old_side, function_package(true, 8), std::nullopt, false);
  EXPECT_EQ(rows_of(changed), (std::vector<BytesRow>{
                                  {"Fire(Function)", ChangeKind::payloadChanged, "payload 33 bytes", "payload 33 bytes"},
                                  {"Thing(Actor)/<native data>", ChangeKind::payloadChanged, "payload 13 bytes",
                                   "payload 13 bytes"},
                              }));
}

// An export of `cls` whose array `name` lists `elements` (names, or
// imports of those names when `objects`).
UassetPackage array_package(const std::string& cls, const std::string& name, const std::vector<std::string>& elements,
                            bool objects) {
  PackageBuilder b;
  const std::int32_t owner = b.add_import("/Script/Engine", "Class", cls);
  std::vector<std::int32_t> imports;
  if (objects)
    for (const auto& e : elements) imports.push_back(b.add_import("/Script/BlueprintGraph", "Class", e));
  auto s = b.stream();
  ByteWriter v = s.value();
  v.i32(static_cast<std::int32_t>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (objects) v.i32(imports[i]);
    else v.fname(elements[i]);
  }
  s.prop(name, array_of(type(objects ? "ObjectProperty" : "NameProperty")), v.bytes()).none();
  b.add_export(owner, "Owner", s.bytes());
  return read_built(b);
}

TEST(DiffPackageBytes, ArrayWhoseElementsChangedPlaces) {
  const UassetPackage old_side = array_package("Actor", "SpawnActorArray", {"Armour", "Ammo", "Repair"}, false);
  const UassetPackage new_side = array_package("Actor", "SpawnActorArray", {"Ammo", "Armour", "Repair"}, false);
  for (const bool include_editor_internal : {false, true}) {
    SCOPED_TRACE(include_editor_internal);
    const UassetDiff d = diff_packages(old_side, new_side, std::nullopt, include_editor_internal);
    EXPECT_EQ(rows_of(d), (std::vector<BytesRow>{{"Owner(Actor)/SpawnActorArray", ChangeKind::changed,
                                             "<order [=Armour], [=Ammo], [=Repair]>",
                                             "<order [=Ammo], [=Armour], [=Repair]>"}}));
    EXPECT_EQ(d.stats.changed, 1u);
    EXPECT_EQ(d.stats.unchanged, 3u);  // the three elements
  }

  // Same order: nothing. An element replaced: its rows, no order row.
  EXPECT_EQ(rows_of(diff_packages(old_side, old_side, std::nullopt, true)), std::vector<BytesRow>{});
  const UassetDiff replaced = diff_packages(
      old_side, array_package("Actor", "SpawnActorArray", {"Armour", "Ammo", "Shield"}, false), std::nullopt, true);
  EXPECT_EQ(rows_of(replaced), (std::vector<BytesRow>{
                                   {"Owner(Actor)/SpawnActorArray[=Repair]", ChangeKind::removed, "Repair", std::nullopt},
                                   {"Owner(Actor)/SpawnActorArray[=Shield]", ChangeKind::added, std::nullopt, "Shield"},
                               }));
  // An element replaced or added while the kept ones changed places: the
  // move is shown too, by the two orders.
  const UassetDiff swapped_and_replaced = diff_packages(
      old_side, array_package("Actor", "SpawnActorArray", {"Ammo", "Armour", "Shield"}, false), std::nullopt, true);
  EXPECT_EQ(rows_of(swapped_and_replaced),
            (std::vector<BytesRow>{
                {"Owner(Actor)/SpawnActorArray", ChangeKind::changed, "<order [=Armour], [=Ammo], [=Repair]>",
                 "<order [=Ammo], [=Armour], [=Shield]>"},
                {"Owner(Actor)/SpawnActorArray[=Repair]", ChangeKind::removed, "Repair", std::nullopt},
                {"Owner(Actor)/SpawnActorArray[=Shield]", ChangeKind::added, std::nullopt, "Shield"},
            }));
  const UassetDiff swapped_and_added = diff_packages(
      old_side, array_package("Actor", "SpawnActorArray", {"Repair", "Armour", "Ammo", "Shield"}, false),
      std::nullopt, true);
  EXPECT_EQ(rows_of(swapped_and_added),
            (std::vector<BytesRow>{
                {"Owner(Actor)/SpawnActorArray", ChangeKind::changed, "<order [=Armour], [=Ammo], [=Repair]>",
                 "<order [=Repair], [=Armour], [=Ammo], [=Shield]>"},
                {"Owner(Actor)/SpawnActorArray[=Shield]", ChangeKind::added, std::nullopt, "Shield"},
            }));
  // One added at the front, the rest in their order: the count alone.
  const UassetDiff added = diff_packages(
      old_side, array_package("Actor", "SpawnActorArray", {"Shield", "Armour", "Ammo", "Repair"}, false),
      std::nullopt, true);
  EXPECT_EQ(rows_of(added), (std::vector<BytesRow>{
                                {"Owner(Actor)/SpawnActorArray", ChangeKind::changed, "<array of NameProperty n=3>",
                                 "<array of NameProperty n=4>"},
                                {"Owner(Actor)/SpawnActorArray[=Shield]", ChangeKind::added, std::nullopt, "Shield"},
                            }));
}

TEST(DiffPackageBytes, GraphNodeOrderIsEditorBookkeeping) {
  const UassetPackage old_side = array_package("EdGraph", "Nodes", {"K2Node_A", "K2Node_B"}, true);
  const UassetPackage new_side = array_package("EdGraph", "Nodes", {"K2Node_B", "K2Node_A"}, true);
  const UassetDiff hidden = diff_packages(old_side, new_side, std::nullopt, false);
  EXPECT_EQ(rows_of(hidden), std::vector<BytesRow>{});
  EXPECT_EQ(hidden.stats.ignored, 1u);
  // A node added as well: the count change shows, the order stays hidden.
  const UassetDiff grown = diff_packages(
      old_side, array_package("EdGraph", "Nodes", {"K2Node_B", "K2Node_A", "K2Node_C"}, true), std::nullopt, false);
  ASSERT_FALSE(grown.changes.empty());
  EXPECT_EQ(rows_of(grown).front(), (BytesRow{"Owner(EdGraph)/Nodes", ChangeKind::changed, "<array of ObjectProperty n=2>",
                                         "<array of ObjectProperty n=3>"}));
  const UassetDiff shown = diff_packages(old_side, new_side, std::nullopt, true);
  EXPECT_EQ(rows_of(shown), (std::vector<BytesRow>{{"Owner(EdGraph)/Nodes", ChangeKind::changed,
                                               "<order [='K2Node_A'], [='K2Node_B']>",
                                               "<order [='K2Node_B'], [='K2Node_A']>"}}));
}

TEST(EditorOrderedArray, Table) {
  const std::pair<const char*, bool> rows[] = {
      {"EventGraph(EdGraph)/Nodes", true},
      {"AnimGraph(AnimationGraph in ABP_Hero)/Nodes", true},
      {"SimpleConstructionScript_0(SimpleConstructionScript)/AllNodes", true},
      {"WidgetTree(WidgetTree)/AllWidgets", true},
      {"Thing(Actor)/Nodes", false},
      {"EventGraph(EdGraph)/Inner/Nodes", false},
      {"EventGraph(EdGraph)/Items", false},
      {"Thing(Actor)/AllWidgets", false},
      {"Nodes", false},
  };
  for (const auto& [path, expect] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_editor_ordered_array(path), expect);
  }
}

}  // namespace
}  // namespace tw::uasset
