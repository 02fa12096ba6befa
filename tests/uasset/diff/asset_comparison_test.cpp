#include "uasset/diff/asset_comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/change_rows.hpp"
#include "support/package_writer.hpp"
#include "uasset/parser/export_keys.hpp"

namespace tw::uasset {
namespace {

// A package as the reader would give it, built field by field.
struct ComparedSide {
  UassetPackage pkg;

  // A property-parsed export with its rows (paths relative to its key).
  ComparedSide& object(const std::string& name, const std::string& cls,
               const std::vector<std::pair<std::string, std::string>>& rows, std::int32_t outer = 0) {
    pkg.exports.push_back({cls, name, 100, 0, 0, outer});
    ExportInfo info;
    info.name = name;
    info.class_name = cls;
    info.parsed = true;
    info.serial_size = 100;
    info.property_count = rows.size();
    pkg.export_infos.push_back(info);
    for (const auto& [p, v] : rows) pkg.properties[name + "(" + cls + ")/" + p] = v;
    return *this;
  }
  // An export read only as bytes (script data and the like).
  ComparedSide& payload(const std::string& name, const std::string& cls, std::uint64_t size, std::uint64_t hash,
                std::int32_t outer = 0) {
    pkg.exports.push_back({cls, name, static_cast<std::int64_t>(size), 0, 0, outer});
    ExportInfo info;
    info.name = name;
    info.class_name = cls;
    info.payload_only = true;
    info.serial_size = size;
    info.serial_hash = hash;
    info.note = "script data (not tagged properties)";
    pkg.export_infos.push_back(info);
    return *this;
  }
  ComparedSide& unparsed(const std::string& name, const std::string& note) {
    pkg.exports.push_back({"Thing", name, 10, 0, 0, 0});
    ExportInfo info;
    info.name = name;
    info.class_name = "Thing";
    info.serial_size = 10;
    info.note = note;
    pkg.export_infos.push_back(info);
    return *this;
  }
  ComparedSide& tail(std::uint64_t size, std::uint64_t hash) {
    pkg.export_infos.back().native_tail_size = size;
    pkg.export_infos.back().native_tail_hash = hash;
    return *this;
  }
  ComparedSide& companion(const std::string& ext, std::uint64_t size, std::uint64_t hash) {
    pkg.payloads.push_back({ext, size, hash});
    return *this;
  }
  // Bytes no export covers (bulk data kept in the package).
  ComparedSide& inline_bulk(std::uint64_t size, std::uint64_t hash) {
    pkg.inline_bulk = CompanionPayload{"inline", size, hash};
    return *this;
  }
};

using Row = test::ChangeRow;
using test::rows_of;

TEST(EditorInternalPath, Table) {
  const std::pair<const char*, bool> rows[] = {
      {"Node_1(K2Node_CallFunction)/NodePosX", true}, {"A/NodeGuid[0]/B", true}, {"A/Items[NodeGuid]", false},
      {"A/MyNodePosX", false},  {"EditorX", true},  {"A/editorx", false}, {"", false}, {"A/VarGuid", true},
  };
  for (const auto& [path, expect] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_editor_internal_path(path), expect);
  }
}

TEST(DiffPackages, OldSideAbsentEveryRowIsAdded) {
  ComparedSide next;
  next.object("Hero", "Blueprint", {{"Speed", "3"}, {"NodeGuid", "abc"}})
      .payload("Hero_C", "BlueprintGeneratedClass", 40, 7)
      .payload("Empty", "Function", 0, 0)
      .companion("ubulk", 5, 9)
      .inline_bulk(6, 3);
  const UassetDiff d = diff_packages(std::nullopt, next.pkg, std::string("Hero"), false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"BulkData(.ubulk)", ChangeKind::added, std::nullopt, "payload 5 bytes"},
                            {"BulkData(inline)", ChangeKind::added, std::nullopt, "payload 6 bytes"},
                            {"Hero(Blueprint)/Speed", ChangeKind::added, std::nullopt, "3"},
                            {"Hero_C(BlueprintGeneratedClass)", ChangeKind::added, std::nullopt, "payload 40 bytes"},
                        }));
  EXPECT_EQ(d.stats.added, 4u);
  EXPECT_EQ(d.stats.ignored, 1u);
  EXPECT_EQ(d.stats.unchanged, 0u);
  EXPECT_EQ(d.asset_class, "Blueprint");
  EXPECT_FALSE(d.exports_summary.old_present);
  EXPECT_TRUE(d.exports_summary.new_present);
  EXPECT_EQ(d.exports_summary.old_export_count, 0u);
  EXPECT_EQ(d.exports_summary.new_export_count, 3u);
  EXPECT_EQ(d.exports_summary.new_parsed_clean, 1u);
  EXPECT_EQ(d.exports_summary.new_property_count, 2u);

  // And the other way round.
  const UassetDiff r = diff_packages(next.pkg, std::nullopt, std::nullopt, false);
  EXPECT_EQ(r.stats.removed, 4u);
  EXPECT_EQ(r.stats.ignored, 1u);
  EXPECT_FALSE(r.exports_summary.new_present);
  EXPECT_EQ(r.asset_class, "Blueprint");
  EXPECT_EQ(diff_packages(std::nullopt, std::nullopt, std::nullopt, false).asset_class, "Unknown");
}

TEST(DiffPackages, ValuesAreCutForDisplayButComparedWhole) {
  const std::string head(200, 'v');
  ComparedSide a, b;
  a.object("O", "C", {{"Long", head + "1"}, {"Same", "x"}});
  b.object("O", "C", {{"Long", head + "2"}, {"Same", "x"}});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].kind, ChangeKind::changed);
  EXPECT_EQ(d.changes[0].old_value, head + "\u2026");
  EXPECT_EQ(d.changes[0].new_value, head + "\u2026");
  EXPECT_EQ(d.stats.unchanged, 1u);
}

TEST(DiffPackages, EditorInternalRowsAreCountedApartUnlessAsked) {
  ComparedSide a, b;
  a.object("K2Node_Event_0", "K2Node_Event", {{"NodePosX", "0"}, {"NodePosY", "10"}, {"Title", "x"}});
  b.object("K2Node_Event_0", "K2Node_Event", {{"NodePosX", "64"}, {"NodePosY", "10"}, {"Title", "x"}});
  const UassetDiff hidden = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_TRUE(hidden.changes.empty());
  EXPECT_EQ(hidden.stats.ignored, 1u);
  EXPECT_EQ(hidden.stats.unchanged, 2u);
  const UassetDiff shown = diff_packages(a.pkg, b.pkg, std::nullopt, true);
  EXPECT_EQ(rows_of(shown), (std::vector<Row>{{"K2Node_Event_0(K2Node_Event)/NodePosX", ChangeKind::changed, "0", "64"}}));
  EXPECT_EQ(shown.stats.ignored, 0u);
}

TEST(DiffPackages, PayloadRows) {
  ComparedSide a, b;
  a.payload("F", "Function", 10, 1)
      .payload("Same", "Function", 10, 5)
      .payload("Switched", "Function", 10, 1)
      .object("Tailed", "C", {})
      .tail(8, 1)
      .object("TailGone", "C", {})
      .tail(8, 1)
      .object("TailCame", "C", {})
      .companion("ubulk", 3, 1)
      .companion("uptnl", 3, 1)
      .inline_bulk(16, 1);
  a.pkg.thumbnails = CompanionPayload{"thumbnail", 40, 1};
  a.pkg.asset_registry = CompanionPayload{"assetregistry", 30, 1};
  b.payload("F", "Function", 12, 2)
      .payload("Same", "Function", 10, 5)
      .object("Switched", "Function", {})  // now read as properties: no whole-payload row
      .object("Tailed", "C", {})
      .tail(8, 2)
      .object("TailGone", "C", {})
      .object("TailCame", "C", {})
      .tail(6, 1)
      .companion("ubulk", 3, 2)
      .companion("uptnl", 3, 1)
      .inline_bulk(16, 2);
  // A new picture; the same asset registry data.
  b.pkg.thumbnails = CompanionPayload{"thumbnail", 42, 2};
  b.pkg.asset_registry = CompanionPayload{"assetregistry", 30, 1};
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"BulkData(.ubulk)", ChangeKind::payloadChanged, "payload 3 bytes", "payload 3 bytes"},
                            {"BulkData(inline)", ChangeKind::payloadChanged, "payload 16 bytes", "payload 16 bytes"},
                            {"F(Function)", ChangeKind::payloadChanged, "payload 10 bytes", "payload 12 bytes"},
                            // Native data that only one revision has is a change too.
                            {"TailCame(C)/<native data>", ChangeKind::added, std::nullopt, "payload 6 bytes"},
                            {"TailGone(C)/<native data>", ChangeKind::removed, "payload 8 bytes", std::nullopt},
                            {"Tailed(C)/<native data>", ChangeKind::payloadChanged, "payload 8 bytes",
                             "payload 8 bytes"},
                            {"Thumbnail", ChangeKind::payloadChanged, "payload 40 bytes", "payload 42 bytes"},
                        }));
  EXPECT_EQ(d.stats.payload_changed, 5u);
}

TEST(DiffPackages, ExportsWithoutPropertiesThatCameOrWentAreRows) {
  // A class default object renamed with its class, and a property object
  // of an older engine renamed: neither has a property of its own.
  ComparedSide a, b;
  a.object("Default__Old_C", "Old_C", {}).object("Kept", "Thing", {}).object("Flag", "BoolProperty", {});
  b.object("Default__New_C", "New_C", {}).object("Kept", "Thing", {}).object("Flog", "BoolProperty", {});
  // A pin export's name is given anew on every save: its node tells.
  a.object("Pin_1", "EdGraphPin", {});
  a.pkg.export_infos.back().pin_of_node = true;
  b.object("Pin_2", "EdGraphPin", {});
  b.pkg.export_infos.back().pin_of_node = true;
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"Default__New_C(New_C)", ChangeKind::added, std::nullopt, "payload 100 bytes"},
                            {"Default__Old_C(Old_C)", ChangeKind::removed, "payload 100 bytes", std::nullopt},
                            {"Flag(BoolProperty)", ChangeKind::removed, "payload 100 bytes", std::nullopt},
                            {"Flog(BoolProperty)", ChangeKind::added, std::nullopt, "payload 100 bytes"},
                        }));
  EXPECT_EQ(d.stats.added, 2u);
  EXPECT_EQ(d.stats.removed, 2u);
}

TEST(DiffPackages, ImportsOfOneNameFromAnotherPackageAreARow) {
  // A reference shows the object's name only: the crosshair texture taken
  // from another folder, and the parent class of one name from another
  // module, change no property row.
  const auto side = [](const std::string& folder, const std::string& module, bool extra) {
    ComparedSide s;
    s.object("Hud", "Blueprint", {{"Crosshair", "'Crosshair'"}, {"ParentClass", "'HUD'"}});
    auto& imports = s.pkg.imports;
    imports.push_back({"Package", "/Game/" + folder + "/Crosshair", "/Script/CoreUObject", 0});
    imports.push_back({"Texture2D", "Crosshair", "/Script/Engine", -1});
    imports.push_back({"Package", module, "/Script/CoreUObject", 0});
    imports.push_back({"Class", "HUD", "/Script/CoreUObject", -3});
    // Outers that lead in a circle, or to an export, name what they can.
    imports.push_back({"Thing", "Looped", "/Script/Engine", -6});
    imports.push_back({"Thing", "Loop", "/Script/Engine", -5});
    if (extra) imports.push_back({"Class", "OnlyHere", "/Script/CoreUObject", 1});
    return s;
  };
  const ComparedSide a = side("A", "/Script/Engine", false);
  const ComparedSide b = side("B", "/Script/MyGame", true);
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"Imports/Crosshair(Texture2D)", ChangeKind::changed,
                             "/Script/Engine.Texture2D'/Game/A/Crosshair.Crosshair'",
                             "/Script/Engine.Texture2D'/Game/B/Crosshair.Crosshair'"},
                            {"Imports/HUD(Class)", ChangeKind::changed, "/Script/CoreUObject.Class'/Script/Engine.HUD'",
                             "/Script/CoreUObject.Class'/Script/MyGame.HUD'"},
                        }));
  EXPECT_EQ(d.stats.changed, 2u);
  // The same imports, or a side absent: no row of this kind.
  EXPECT_TRUE(rows_of(diff_packages(a.pkg, a.pkg, std::nullopt, false)).empty());
  EXPECT_EQ(diff_packages(std::nullopt, b.pkg, std::nullopt, false).stats.changed, 0u);
}

TEST(DiffPackages, AnImportedAssetThatBecameAnotherKindIsARow) {
  // The mesh referenced by name, the same path, now a skeletal mesh: its
  // key changed, so the rows by key say nothing.
  const auto side = [](const std::string& cls) {
    ComparedSide s;
    s.object("Prop", "Actor", {{"Mesh", "'Rock'"}});
    s.pkg.imports.push_back({"Package", "/Game/Rock", "/Script/CoreUObject", 0});
    s.pkg.imports.push_back({cls, "Rock", "/Script/Engine", -1});
    return s;
  };
  const UassetDiff d = diff_packages(side("StaticMesh").pkg, side("SkeletalMesh").pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{{"Imports//Game/Rock.Rock/<Class>", ChangeKind::changed,
                                           "/Script/Engine.StaticMesh", "/Script/Engine.SkeletalMesh"}}));
}

TEST(DiffPackages, ExportTableFieldsThatChangedAreRows) {
  // Where an object loads and what it is are no property: a component made
  // server-only, an object marked transactional, a flag word of a value the
  // engine does not write.
  ExportTableFields fields;
  fields.object_flags = 0x1;
  fields.package_guid = std::array<std::uint8_t, 16>{};
  fields.is_asset = 0;
  ComparedSide a, b;
  a.object("Mesh", "StaticMeshComponent", {{"X", "1"}}).object("Gone", "Thing", {});
  b.object("Mesh", "StaticMeshComponent", {{"X", "1"}}).object("Came", "Thing", {});
  a.pkg.exports[0].table_fields = fields;
  a.pkg.exports[1].table_fields = fields;
  fields.object_flags = 0x9;
  fields.not_for_client = 1;
  fields.is_asset = 2;
  fields.package_guid->back() = 0xab;
  b.pkg.exports[0].table_fields = fields;
  b.pkg.exports[1].table_fields = fields;
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  const std::vector<Row> expected = {
      {"Came(Thing)", ChangeKind::added, std::nullopt, "payload 100 bytes"},
      {"Gone(Thing)", ChangeKind::removed, "payload 100 bytes", std::nullopt},
      {"Mesh(StaticMeshComponent)/<ObjectFlags>", ChangeKind::changed, "0x00000001", "0x00000009"},
      {"Mesh(StaticMeshComponent)/<PackageGuid>", ChangeKind::changed, "00000000000000000000000000000000",
       "000000000000000000000000000000ab"},
      {"Mesh(StaticMeshComponent)/<bIsAsset>", ChangeKind::changed, "false", "2"},
      {"Mesh(StaticMeshComponent)/<bNotForClient>", ChangeKind::changed, "false", "true"},
  };
  EXPECT_EQ(rows_of(d), expected);
  // A field one side's version does not hold is no change; nor is an entry
  // not read as its version lays it out, or a pin export, renamed by
  // every save.
  b.pkg.exports[0].table_fields->package_guid.reset();
  b.pkg.exports[0].table_fields->is_asset.reset();
  EXPECT_EQ(rows_of(diff_packages(a.pkg, b.pkg, std::nullopt, false)).size(), expected.size() - 2);
  b.pkg.exports[0].table_fields.reset();
  EXPECT_EQ(rows_of(diff_packages(a.pkg, b.pkg, std::nullopt, false)).size(), 2u);
  b.pkg.exports[0].table_fields = fields;
  a.pkg.export_infos[0].pin_of_node = true;
  b.pkg.export_infos[0].pin_of_node = true;
  EXPECT_EQ(rows_of(diff_packages(a.pkg, b.pkg, std::nullopt, false)).size(), 2u);
}

TEST(DiffPackages, CollidingExportKeysStayApart) {
  // Two function graphs, each with its own script export of one name.
  ComparedSide a, b;
  a.object("FuncA", "EdGraph", {}).object("FuncB", "EdGraph", {});
  b.object("FuncA", "EdGraph", {}).object("FuncB", "EdGraph", {});
  a.payload("Entry", "Function", 10, 1, 1).payload("Entry", "Function", 10, 1, 2);
  b.payload("Entry", "Function", 10, 1, 1).payload("Entry", "Function", 10, 2, 2);
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{{"Entry(Function in FuncB)", ChangeKind::payloadChanged,
                                           "payload 10 bytes", "payload 10 bytes"}}));
}

// An export one side names alone and the other twice takes the joint key on
// both sides, its rows with it, so only the second export shows; a row the
// side already held on a moved row's new path gives way to it.
TEST(DiffPackages, RowsFollowTheirExportToTheJointKey) {
  ComparedSide a, b;
  a.object("FuncA", "EdGraph", {}).object("Entry", "Function", {}, 1);
  b.object("FuncA", "EdGraph", {}).object("FuncB", "EdGraph", {});
  b.object("Entry", "Function", {}, 1).object("Entry", "Function", {}, 2);
  // The rows under the keys the reader gives each side's exports.
  const auto put = [](ComparedSide& side, std::size_t e, const std::string& path, const std::string& value) {
    side.pkg.properties[export_property_keys(side.pkg.exports, side.pkg.imports)[e] + "/" + path] = value;
  };
  put(a, 1, "X", "1");
  put(a, 1, "Y", "2");
  // A row already on the path the joint key gives one of the moved rows.
  a.pkg.properties["Entry(Function in FuncA)/Y"] = "forged";
  put(b, 2, "X", "1");
  put(b, 2, "Y", "2");
  put(b, 3, "X", "5");
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"Entry(Function in FuncB)/X", ChangeKind::added, std::nullopt, "5"},
                            // The new graph has no properties of its own.
                            {"FuncB(EdGraph)", ChangeKind::added, std::nullopt, "payload 100 bytes"},
                        }));
}

// A UE5 package stores a soft reference as an index into its soft object
// path list: pointing it at another asset changes the list, not the index.
TEST(DiffPackages, SoftReferenceChangedInItsListIsAChange) {
  auto revision = [](const std::string& target, const std::string& sub_path) {
    test::PackageBuilder b(test::PackageVersions{-9, 522, 1017});
    b.soft_object_paths = {{"/Game/FX", "Spark", ""}, {"/Game/Maps/" + target, target, sub_path}};
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
    auto s = b.stream();
    s.prop("Effect", test::type("SoftObjectProperty"), test::i32_bytes(0));
    s.prop("NextLevel", test::type("SoftObjectProperty"), test::i32_bytes(1));
    s.none();
    b.add_export(cls, "Portal", s.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    EXPECT_TRUE(pkg.ok()) << pkg.error();
    return *pkg;
  };
  const UassetDiff d =
      diff_packages(revision("Arena", ""), revision("Harbor", "Spawn"), std::string("Portal"), false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{{"Portal(Actor)/NextLevel", ChangeKind::changed, "/Game/Maps/Arena.Arena",
                                           "/Game/Maps/Harbor.Harbor:Spawn"}}));
  EXPECT_EQ(d.stats.unchanged, 1u);
  EXPECT_TRUE(diff_packages(revision("Arena", ""), revision("Arena", ""), std::nullopt, false).changes.empty());
}

TEST(DiffPackages, UnparsedNotesAreBounded) {
  struct Case {
    int old_count, new_count;
    std::size_t old_notes, new_notes;
  };
  const Case cases[] = {{41, 5, 40, 0}, {10, 50, 10, 30}, {40, 0, 40, 0}, {3, 4, 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_count) + "+" + std::to_string(c.new_count));
    ComparedSide a, b;
    for (int i = 0; i < c.old_count; ++i) a.unparsed("E" + std::to_string(i), "bad tag");
    for (int i = 0; i < c.new_count; ++i) b.unparsed("E" + std::to_string(i), "bad tag");
    // Exports without data or marked payload only get no note.
    a.unparsed("NoData", "no serial data");
    a.pkg.export_infos.back().serial_size = 0;
    const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
    const bool omitted = c.old_count + c.new_count > 40;
    ASSERT_EQ(d.unparsed_notes.size(), c.old_notes + c.new_notes + (omitted ? 1 : 0));
    EXPECT_EQ(d.unparsed_notes[0], "old: E0 (Thing): bad tag");
    if (c.new_notes) {
      EXPECT_EQ(d.unparsed_notes[c.old_notes], "new: E0 (Thing): bad tag");
    }
    if (omitted) {
      EXPECT_EQ(d.unparsed_notes.back(), "... (more unparsed exports omitted)");
    }
  }
}

TEST(DiffPackages, RowCapKeepsTheCountersExact) {
  for (std::size_t total : {5000u, 5001u}) {
    SCOPED_TRACE(total);
    ComparedSide a, b;
    std::vector<std::pair<std::string, std::string>> rows;
    char buf[32];
    for (std::size_t i = 0; i < total; ++i) {
      std::snprintf(buf, sizeof buf, "P%05zu", i);
      rows.emplace_back(buf, "1");
    }
    b.object("O", "C", rows);
    a.unparsed("Broken", "bad tag");
    const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
    EXPECT_EQ(d.changes.size(), 5000u);
    EXPECT_EQ(d.stats.added, total);
    EXPECT_EQ(d.changes.back().path, "O(C)/P04999");
    if (total == 5001) {
      EXPECT_EQ(d.unparsed_notes, (std::vector<std::string>{"old: Broken (Thing): bad tag",
                                                             "change list truncated to 5000 of 5001 rows"}));
    } else {
      EXPECT_EQ(d.unparsed_notes.size(), 1u);
    }
  }
}

TEST(DiffPackages, ElementsMatchByIdentityAndMapKeysByKey) {
  ComparedSide a, b;
  a.object("O", "C",
           {{"Vars[0]/VarName", "Health"}, {"Vars[1]/VarName", "Speed"}, {"Vars[1]/Default", "1"},
            {"M", "<map IntProperty -> StrProperty n=1>"}, {"M[5]", "\"a\""}});
  // An element inserted in front; the map entry's key changed, its value not.
  b.object("O", "C",
           {{"Vars[0]/VarName", "Armor"}, {"Vars[1]/VarName", "Health"}, {"Vars[2]/VarName", "Speed"},
            {"Vars[2]/Default", "2"}, {"M", "<map IntProperty -> StrProperty n=1>"}, {"M[6]", "\"a\""}});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{
                            {"O(C)/M[5]", ChangeKind::removed, "\"a\"", std::nullopt},
                            {"O(C)/M[6]", ChangeKind::added, std::nullopt, "\"a\""},
                            {"O(C)/Vars[Armor]/VarName", ChangeKind::added, std::nullopt, "Armor"},
                            {"O(C)/Vars[Speed]/Default", ChangeKind::changed, "1", "2"},
                        }));
}

// A BlendSpace-like asset read from its bytes: two axes, a fixed-size
// array of tagged structs (element 0 is the X axis), and a frame rate the
// package stores as tags, in each tag layout.
TEST(DiffPackages, FixedArrayElementsAndTaggedStructsShowTheirChanges) {
  const test::PackageVersions layouts[] = {test::PackageVersions::unreal4(), test::PackageVersions::unreal5(1011),
                                           test::PackageVersions::unreal5(1012)};
  for (const auto& v : layouts) {
    SCOPED_TRACE(v.ue5);
    auto revision = [&](float x_max, std::int32_t numerator) {
      test::PackageBuilder b(v);
      const std::int32_t cls = b.add_import("/Script/Engine", "Class", "BlendSpace");
      test::TagOptions tagged;
      tagged.binary_struct = false;
      auto s = b.stream();
      for (std::int32_t axis = 0; axis < 2; ++axis) {
        auto fields = b.stream();
        fields.prop("DisplayName", test::type("StrProperty"), test::ByteWriter().fstring(axis ? "Y" : "X").bytes());
        fields.prop("Max", test::type("FloatProperty"), test::f32_bytes(axis ? 1.0f : x_max));
        fields.none();
        test::TagOptions element = tagged;
        element.array_index = axis;
        s.prop("BlendParameters", test::struct_type("BlendParameter"), fields.bytes(), element);
      }
      auto rate = b.stream();
      rate.prop("Numerator", test::type("IntProperty"), test::i32_bytes(numerator));
      rate.prop("Denominator", test::type("IntProperty"), test::i32_bytes(1000));
      rate.none();
      s.prop("CommonTargetFrameRate", test::struct_type("FrameRate"), rate.bytes(), tagged);
      s.none();
      b.add_export(cls, "BS_Walk", s.bytes());
      auto pkg = read_package(b.build().uasset, std::nullopt);
      EXPECT_TRUE(pkg.ok()) << pkg.error();
      return *pkg;
    };
    const UassetDiff d = diff_packages(revision(180, 29999), revision(90, 30000), std::nullopt, false);
    EXPECT_EQ(rows_of(d), (std::vector<Row>{
                              {"BS_Walk(BlendSpace)/BlendParameters[0]/Max", ChangeKind::changed, "180", "90"},
                              {"BS_Walk(BlendSpace)/CommonTargetFrameRate/Numerator", ChangeKind::changed, "29999",
                               "30000"},
                          }));
    // The Y axis stays beside it, unchanged.
    const UassetPackage same = revision(180, 29999);
    EXPECT_EQ(same.properties.at("BS_Walk(BlendSpace)/BlendParameters[1]/DisplayName"), "\"Y\"");
    EXPECT_EQ(same.properties.at("BS_Walk(BlendSpace)/BlendParameters[0]/DisplayName"), "\"X\"");
    EXPECT_TRUE(diff_packages(same, revision(180, 29999), std::nullopt, false).changes.empty());
  }
}

TEST(DiffPackages, PayloadRowsMergeIntoPathOrderBeforeTheCut) {
  ComparedSide a, b;
  std::vector<std::pair<std::string, std::string>> rows;
  char buf[16];
  for (std::size_t i = 0; i < 5000; ++i) {
    std::snprintf(buf, sizeof buf, "P%05zu", i);
    rows.emplace_back(buf, "1");
  }
  b.object("O", "C", rows);
  b.payload("A", "Function", 4, 1).payload("Z", "Function", 4, 1).companion("ubulk", 1, 1);
  // A property row on the very path of a payload row comes first.
  b.pkg.properties["Z(Function)"] = "odd";
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(d.stats.added, 5004u);
  ASSERT_EQ(d.changes.size(), 5000u);
  EXPECT_EQ(d.changes[0].path, "A(Function)");
  EXPECT_EQ(d.changes[1].path, "BulkData(.ubulk)");
  EXPECT_EQ(d.changes[2].path, "O(C)/P00000");
  EXPECT_EQ(d.changes.back().path, "O(C)/P04997");
  EXPECT_EQ(d.unparsed_notes.back(), "change list truncated to 5000 of 5004 rows");

  b.pkg.properties.clear();
  b.pkg.properties["Z(Function)"] = "odd";
  const UassetDiff small = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  const std::vector<Row> all = rows_of(small);
  ASSERT_GE(all.size(), 2u);
  const std::vector<Row> tail(all.end() - 2, all.end());
  EXPECT_EQ(tail, (std::vector<Row>{{"Z(Function)", ChangeKind::added, std::nullopt, "odd"},
                                    {"Z(Function)", ChangeKind::added, std::nullopt, "payload 4 bytes"}}));
}

// Rows enough to be compared in ranges on threads of their own: the
// payload rows still merge into path order before the cut, and every row
// is counted.
TEST(DiffPackages, RowsComparedInRangesMergeAndCutAsOne) {
  ComparedSide a, b;
  std::vector<std::pair<std::string, std::string>> old_rows, new_rows;
  char buf[16];
  for (std::size_t i = 0; i < 40000; ++i) {
    std::snprintf(buf, sizeof buf, "P%05zu", i);
    old_rows.emplace_back(buf, "1");
    new_rows.emplace_back(buf, i % 5 == 0 ? "2" : "1");
  }
  a.object("O", "C", old_rows).payload("A", "Function", 4, 1).payload("Z", "Function", 4, 1);
  b.object("O", "C", new_rows).payload("A", "Function", 4, 2).payload("Z", "Function", 4, 2);
  // Just after a changed row of the first range.
  a.payload("O(C)/P00005x", "Function", 4, 1);
  b.payload("O(C)/P00005x", "Function", 4, 2);
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(d.stats.changed, 8000u);
  EXPECT_EQ(d.stats.payload_changed, 3u);
  EXPECT_EQ(d.stats.unchanged, 32000u);
  ASSERT_EQ(d.changes.size(), kMaxChangeRows);
  EXPECT_EQ(d.changes[0].path, "A(Function)");
  EXPECT_EQ(d.changes[1].path, "O(C)/P00000");
  EXPECT_EQ(d.changes[2].path, "O(C)/P00005");
  EXPECT_EQ(d.changes[3].path, "O(C)/P00005x(Function)");
  for (std::size_t k = 4; k < d.changes.size(); ++k) {
    std::snprintf(buf, sizeof buf, "P%05zu", 5 * (k - 2));
    ASSERT_EQ(d.changes[k].path, "O(C)/" + std::string(buf)) << k;
  }
  EXPECT_EQ(d.unparsed_notes.back(), "change list truncated to 5000 of 8003 rows");
}

TEST(SortChangesByPath, StableAndBytewise) {
  std::vector<PropertyChange> rows = {
      {"b", ChangeKind::added, {}, {}}, {"a", ChangeKind::removed, {}, {}}, {"B", ChangeKind::changed, {}, {}},
      {"a", ChangeKind::payloadChanged, {}, {}}, {"ab", ChangeKind::added, {}, {}}};
  sort_changes_by_path(rows);
  std::vector<std::pair<std::string, ChangeKind>> got;
  for (const auto& r : rows) got.emplace_back(r.path, r.kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, ChangeKind>>{{"B", ChangeKind::changed},
                                                                  {"a", ChangeKind::removed},
                                                                  {"a", ChangeKind::payloadChanged},
                                                                  {"ab", ChangeKind::added},
                                                                  {"b", ChangeKind::added}}));
}

// A pin export's rows leave the comparison (its node shows its pins), but
// not those of a forged export whose key extends the pin export's
// ("<key>/..."), nested or not, wherever they sort among the pin export's.
TEST(DiffPackages, RowsOfExportsWhoseKeysExtendAPinExportsStayTheirOwn) {
  ComparedSide s;
  s.object("P", "EdGraphPin", {{"PinName", "a"}, {"x(C)0", "own"}, {"zz", "own"}});
  s.pkg.export_infos.back().pin_of_node = true;
  s.object("P(EdGraphPin)/x", "C", {{"Value", "1"}});
  s.object("P(EdGraphPin)/x(C)/y", "C", {{"Value", "2"}});
  s.object("P(EdGraphPin)/x!", "C", {{"Value", "3"}});
  const UassetDiff d = diff_packages(std::nullopt, s.pkg, std::nullopt, false);
  EXPECT_EQ(rows_of(d), (std::vector<Row>{{"P(EdGraphPin)/x!(C)/Value", ChangeKind::added, std::nullopt, "3"},
                                          {"P(EdGraphPin)/x(C)/Value", ChangeKind::added, std::nullopt, "1"},
                                          {"P(EdGraphPin)/x(C)/y(C)/Value", ChangeKind::added, std::nullopt, "2"}}));
}

}  // namespace
}  // namespace tw::uasset
