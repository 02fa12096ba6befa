/*
 * Checks how exports get the keys that lead their property rows when several share a name and
 * class. The first two tests hand made-up export tables to the key functions and compare the whole
 * key list, in table order; the last builds a package in memory, reads it back and looks for the
 * same keys in front of the property paths. A plain key is name(class); colliding ones gain the
 * path of their outers, and a number where even that is equal. An outer of 0 is none, n is the nth
 * export and -n the nth import.
 */
#include "uasset/parser/export_keys.hpp"

#include <gtest/gtest.h>

#include "support/package_writer.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {
namespace {

TEST(ExportPropertyKeys, CollidingKeysAreQualifiedByTheirOuters) {
  const std::vector<PackageImport> imports = {{"Class", "Function"}};
  struct Case {
    const char* name;
    std::vector<PackageExport> exports;
    std::vector<std::string> keys;
  };
  // The last value of each export is its outer. In the growing case the two Seq_0 have outers 3
  // and 4, both named Idle, so one step up still collides; the next step reaches exports 1 and 2
  // and gives A.Idle and B.Idle. In the numbered case two X have no outer at all, so the second
  // takes #2, while outer -1 names the import Function. Two exports that are each other's outer
  // must still get a path of bounded length.
  const Case cases[] = {
      {"unique keys stay as they are",
       {{"EdGraph", "FuncA", 1, 0, 0, 0}, {"K2Node_FunctionEntry", "Entry_0", 1, 0, 0, 1}},
       {"FuncA(EdGraph)", "Entry_0(K2Node_FunctionEntry)"}},
      {"one outer each",
       {{"EdGraph", "FuncA", 1, 0, 0, 0},
        {"EdGraph", "FuncB", 1, 0, 0, 0},
        {"K2Node_FunctionEntry", "Entry_0", 1, 0, 0, 1},
        {"K2Node_FunctionEntry", "Entry_0", 1, 0, 0, 2}},
       {"FuncA(EdGraph)", "FuncB(EdGraph)", "Entry_0(K2Node_FunctionEntry in FuncA)",
        "Entry_0(K2Node_FunctionEntry in FuncB)"}},
      {"outers of one name: the outer path grows",
       {{"StateMachine", "A", 1, 0, 0, 0},
        {"StateMachine", "B", 1, 0, 0, 0},
        {"AnimGraph", "Idle", 1, 0, 0, 1},
        {"AnimGraph", "Idle", 1, 0, 0, 2},
        {"AnimGraphNode_Seq", "Seq_0", 1, 0, 0, 3},
        {"AnimGraphNode_Seq", "Seq_0", 1, 0, 0, 4}},
       {"A(StateMachine)", "B(StateMachine)", "Idle(AnimGraph in A)", "Idle(AnimGraph in B)",
        "Seq_0(AnimGraphNode_Seq in A.Idle)", "Seq_0(AnimGraphNode_Seq in B.Idle)"}},
      {"nothing tells them apart: numbered",
       {{"Thing", "X", 1, 0, 0, 0}, {"Thing", "X", 1, 0, 0, 0}, {"Thing", "X", 1, 0, 0, -1}},
       {"X(Thing)", "X(Thing #2)", "X(Thing in Function)"}},
      {"an outer loop ends", {{"Thing", "X", 1, 0, 0, 2}, {"Thing", "X", 1, 0, 0, 1}},
       {"X(Thing in X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X)",
        "X(Thing in X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X #2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_property_keys(c.exports, imports), c.keys);
  }
}

// Two revisions keyed together: a key that collides on either side is
// qualified on both, so an export that did not change keeps its key.
TEST(JointExportPropertyKeys, CollisionOnEitherSideQualifiesBoth) {
  // No outer below is negative, so an empty import table is enough.
  const std::vector<PackageImport> imports;
  using Exports = std::vector<PackageExport>;
  const PackageExport aim{"EdGraph", "Aim", 1, 0, 0, 0};
  const PackageExport move{"EdGraph", "Move", 1, 0, 0, 0};
  // An outer of 1 means aim and 2 means move, which holds only while those two lead the table in
  // that order.
  auto entry = [](const char* name, std::int32_t outer) { return PackageExport{"K2Node_FunctionEntry", name, 1, 0, 0, outer}; };
  struct Case {
    const char* name;
    Exports old_exports, new_exports;
    std::vector<std::string> old_keys, new_keys;
  };
  // In the first case Entry_0 is unique on the new side, yet it keeps "in Aim" because the old
  // side has two; Entry_1 collides nowhere and stays plain. In the last case the old side alone
  // would need no outer for Seq_0, but the new side needs two steps, so both write A.Idle.
  const Case cases[] = {
      {"renamed on the new side only",
       {aim, move, entry("Entry_0", 1), entry("Entry_0", 2)},
       {aim, move, entry("Entry_0", 1), entry("Entry_1", 2)},
       {"Aim(EdGraph)", "Move(EdGraph)", "Entry_0(K2Node_FunctionEntry in Aim)", "Entry_0(K2Node_FunctionEntry in Move)"},
       {"Aim(EdGraph)", "Move(EdGraph)", "Entry_0(K2Node_FunctionEntry in Aim)", "Entry_1(K2Node_FunctionEntry)"}},
      {"renamed on the old side only",
       {aim, move, entry("Entry_0", 1), entry("Entry_1", 2)},
       {aim, move, entry("Entry_0", 1), entry("Entry_0", 2)},
       {"Aim(EdGraph)", "Move(EdGraph)", "Entry_0(K2Node_FunctionEntry in Aim)", "Entry_1(K2Node_FunctionEntry)"},
       {"Aim(EdGraph)", "Move(EdGraph)", "Entry_0(K2Node_FunctionEntry in Aim)", "Entry_0(K2Node_FunctionEntry in Move)"}},
      {"one side absent: its own collisions only",
       {aim, move, entry("Entry_0", 1), entry("Entry_0", 2)},
       {},
       {"Aim(EdGraph)", "Move(EdGraph)", "Entry_0(K2Node_FunctionEntry in Aim)", "Entry_0(K2Node_FunctionEntry in Move)"},
       {}},
      {"the deeper side sets the depth for both",
       {{"StateMachine", "A", 1, 0, 0, 0}, {"AnimGraph", "Idle", 1, 0, 0, 1}, {"AnimGraphNode_Seq", "Seq_0", 1, 0, 0, 2}},
       {{"StateMachine", "A", 1, 0, 0, 0},
        {"StateMachine", "B", 1, 0, 0, 0},
        {"AnimGraph", "Idle", 1, 0, 0, 1},
        {"AnimGraph", "Idle", 1, 0, 0, 2},
        {"AnimGraphNode_Seq", "Seq_0", 1, 0, 0, 3},
        {"AnimGraphNode_Seq", "Seq_0", 1, 0, 0, 4}},
       {"A(StateMachine)", "Idle(AnimGraph in A)", "Seq_0(AnimGraphNode_Seq in A.Idle)"},
       {"A(StateMachine)", "B(StateMachine)", "Idle(AnimGraph in A)", "Idle(AnimGraph in B)",
        "Seq_0(AnimGraphNode_Seq in A.Idle)", "Seq_0(AnimGraphNode_Seq in B.Idle)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty new_exports stands for a side that does not exist, passed as tables without an
    // export or import list rather than as a list of no exports.
    const ExportTables no_tables{};
    const auto [old_keys, new_keys] = joint_export_property_keys(
        {&c.old_exports, &imports}, c.new_exports.empty() ? no_tables : ExportTables{&c.new_exports, &imports});
    EXPECT_EQ(old_keys, c.old_keys);
    EXPECT_EQ(new_keys, c.new_keys);
  }
}

// Two function graphs, each with an entry node of one name and class: both
// nodes' rows are kept, each under its own key.
TEST(ReadPackage, CollidingExportsKeepTheirOwnRows) {
  test::PackageBuilder b;
  const std::int32_t graph = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t entry = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_FunctionEntry");
  // A property list without properties still needs its closing none; the two graphs share these
  // bytes and add no rows.
  auto none = b.stream();
  none.none();
  const std::int32_t func_a = b.add_export(graph, "FuncA", none.bytes());
  const std::int32_t func_b = b.add_export(graph, "FuncB", none.bytes());
  // The index add_export returned for each graph becomes the outer of its node. The positions
  // differ, 10 and 20, so that a swapped or overwritten row shows.
  for (auto [outer, x] : {std::pair{func_a, 10}, std::pair{func_b, 20}}) {
    auto s = b.stream();
    s.prop("NodePosX", test::type("IntProperty"), test::i32_bytes(x)).none();
    b.add_export(entry, "K2Node_FunctionEntry_0", s.bytes(), outer);
  }
  auto pkg = read_package(b.build().uasset, std::nullopt);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  // Two rows in all, one per node: a shared key could not hold both positions.
  EXPECT_EQ(pkg->properties.size(), 2u);
  EXPECT_EQ(pkg->properties.at("K2Node_FunctionEntry_0(K2Node_FunctionEntry in FuncA)/NodePosX"), "10");
  EXPECT_EQ(pkg->properties.at("K2Node_FunctionEntry_0(K2Node_FunctionEntry in FuncB)/NodePosX"), "20");
}

}  // namespace
}  // namespace tw::uasset
