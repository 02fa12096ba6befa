// Pins kept as exports of their own (packages saved before UE 4.13), read
// through read_package from bytes the package writer makes.
#include "uasset/parser/graph_pin_exports.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::PackageBuilder;
using test::PackageVersions;
using test::PropertyStream;
using test::type;

UassetPackage read_pin_exports(const std::string& bytes) {
  auto pkg = read_package(bytes, std::nullopt);
  EXPECT_TRUE(pkg.ok()) << pkg.error();
  return pkg.ok() ? std::move(*pkg) : UassetPackage{};
}

// "name dir default [links]" of each pin, in order.
std::vector<std::string> export_pins_of(const GraphNodeRecord& node) {
  std::vector<std::string> out;
  for (const auto& p : node.pins) {
    std::string s = std::string(p.name) + (p.direction == kPinOutput ? " out" : " in");
    if (!p.default_value.empty()) s += " =" + std::string(p.default_value);
    for (const auto& l : p.links) s += " >" + std::string(l.node) + "." + std::string(l.pin);
    out.push_back(s);
  }
  return out;
}

TEST(GraphPinExports, NodesTakeTheirPinsInListOrderWithTheirWires) {
  const UassetPackage pkg = read_pin_exports(test::pin_export_blueprint());
  ASSERT_EQ(pkg.nodes.size(), 2u);
  EXPECT_EQ(pkg.nodes[0].name, "Begin_0");
  EXPECT_EQ(export_pins_of(pkg.nodes[0]), (std::vector<std::string>{"then out >Print_0.execute"}));
  EXPECT_EQ(pkg.nodes[1].name, "Print_0");
  EXPECT_EQ(export_pins_of(pkg.nodes[1]),
            (std::vector<std::string>{"execute in >Begin_0.then", "InString in =Hello", "then out"}));
  for (const auto& node : pkg.nodes) {
    EXPECT_TRUE(node.pins_from_exports);
    EXPECT_EQ(node.graph, "EventGraph");
  }
  // Every pin export went to its node; nothing else is marked.
  for (const auto& info : pkg.export_infos) EXPECT_EQ(info.pin_of_node, info.class_name == "EdGraphPin") << info.name;
  // The rows as read are kept: only the comparison leaves them out.
  EXPECT_EQ(pkg.properties.at("EdGraphPin_104(EdGraphPin)/PinName"), "\"InString\"");
}

// One node of one pin export written by `write`, beside a second pin export
// (Other) of the same node and a third owned by the graph.
struct Case {
  const char* name = "";
  std::function<void(PropertyStream&)> write{};  // the pin's properties but its name
  std::string default_value{};
  std::string display_name{};
  std::vector<std::string> links{};  // "node.pin"
  bool hidden = false, advanced = false, has_sub_pins = false, has_parent_pin = false;
};

// A state machine saved before UE 4.13: its states and transition are no
// graph nodes, yet their pin exports are theirs, and the transition's tell
// the states that name its rule graph.
TEST(GraphPinExports, StateMachineNodesTakeTheirPinsAndNameTheirTransitions) {
  const UassetPackage pkg = read_pin_exports(test::pin_export_state_machine_blueprint());
  ASSERT_EQ(pkg.nodes.size(), 1u);
  EXPECT_EQ(pkg.nodes[0].graph, "Transition (Idle to Run)");
  ASSERT_EQ(pkg.pin_owners.size(), 3u);
  EXPECT_EQ(pkg.pin_owners[0].name, "AnimStateNode_1");
  EXPECT_EQ(export_pins_of(pkg.pin_owners[0]), (std::vector<std::string>{"In in", "Out out >AnimStateTransitionNode_0.In"}));
  EXPECT_EQ(export_pins_of(pkg.pin_owners[2]),
            (std::vector<std::string>{"In in >AnimStateNode_1.Out", "Out out >AnimStateNode_2.In"}));
  for (const auto& info : pkg.export_infos) EXPECT_EQ(info.pin_of_node, info.class_name == "EdGraphPin") << info.name;
}

TEST(GraphPinExports, FieldsOfOnePin) {
  constexpr std::int32_t kGraph = 1, kNode = 2, kPin = 3, kOther = 4, kGraphPin = 5;
  auto ref = [](std::int32_t index) { return test::i32_bytes(index); };
  auto refs = [](std::vector<std::int32_t> indices) {
    ByteWriter w;
    w.i32(static_cast<std::int32_t>(indices.size()));
    for (auto i : indices) w.i32(i);
    return w.bytes();
  };
  auto str = [](const std::string& s) { return ByteWriter().ascii(s).bytes(); };
  const auto text = [](const std::string& s) { return ByteWriter().text_base(s).bytes(); };
  const Case cases[] = {
      {"a default string", [&](PropertyStream& s) { s.prop("DefaultValue", type("StrProperty"), str("7")); },
       "7"},
      {"a default object when the string is empty",
       [&](PropertyStream& s) {
         s.prop("DefaultValue", type("StrProperty"), str(""));
         s.prop("DefaultObject", type("ObjectProperty"), ref(-1));
       },
       "Actor"},
      {"the string before the object",
       [&](PropertyStream& s) {
         s.prop("DefaultValue", type("StrProperty"), str("x"));
         s.prop("DefaultObject", type("ObjectProperty"), ref(-1));
       },
       "x"},
      {"a default text, quoted",
       [&](PropertyStream& s) { s.prop("DefaultTextValue", type("TextProperty"), text("Hi")); },
       "\"Hi\""},
      {"a friendly name",
       [&](PropertyStream& s) { s.prop("PinFriendlyName", type("TextProperty"), text("Target")); }, "",
       "Target"},
      {"hidden and advanced",
       [&](PropertyStream& s) {
         s.prop("bHidden", type("BoolProperty"), "", true);
         s.prop("bAdvancedView", type("BoolProperty"), "", true);
       },
       "", "", {}, true, true},
      {"sub-pins hide the pin; a parent pin is noted",
       [&](PropertyStream& s) {
         s.prop("SubPins", test::array_of(type("ObjectProperty")), refs({kOther}));
         s.prop("ParentPin", type("ObjectProperty"), ref(kOther));
       },
       "", "", {}, true, false, true, true},
      {"links to pins of nodes only: not to another object, nor to a pin of no node",
       [&](PropertyStream& s) {
         s.prop("LinkedTo", test::array_of(type("ObjectProperty")), refs({kOther, kGraph, kGraphPin, 0, kOther}));
       },
       "", "", {"Node_0.Other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder b(PackageVersions{-6, 504, 0});
    b.add_import("/Script/Engine", "Class", "Actor");  // -1, a default object
    const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
    const std::int32_t node_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
    const std::int32_t pin_class = b.add_import("/Script/Engine", "Class", "EdGraphPin");
    auto none = b.stream();
    none.none();
    b.add_export(graph_class, "EventGraph", none.bytes());
    auto node = b.stream();
    node.prop("Pins", test::array_of(type("ObjectProperty")), refs({kPin, kOther})).none();
    b.add_export(node_class, "Node_0", node.bytes(), kGraph);
    auto pin = b.stream();
    pin.prop("PinName", type("StrProperty"), str("Value"));
    c.write(pin);
    pin.none();
    b.add_export(pin_class, "EdGraphPin_1", pin.bytes(), kNode);
    auto other = b.stream();
    other.prop("PinName", type("StrProperty"), str("Other")).none();
    b.add_export(pin_class, "EdGraphPin_2", other.bytes(), kNode);
    auto stray = b.stream();
    stray.prop("PinName", type("StrProperty"), str("Stray")).none();
    b.add_export(pin_class, "EdGraphPin_3", stray.bytes(), kGraph);
    const UassetPackage pkg = read_pin_exports(b.build().uasset);
    ASSERT_EQ(pkg.nodes.size(), 1u);
    const GraphNodeRecord& n = pkg.nodes[0];
    ASSERT_EQ(n.pins.size(), 2u);
    const GraphPinRecord& p = n.pins[0];
    EXPECT_EQ(p.name, "Value");
    EXPECT_EQ(p.default_value, c.default_value);
    EXPECT_EQ(p.display_name, c.display_name);
    std::vector<std::string> links;
    for (const auto& l : p.links) links.push_back(std::string(l.node) + "." + std::string(l.pin));
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(p.hidden, c.hidden);
    EXPECT_EQ(p.advanced, c.advanced);
    EXPECT_EQ(p.has_sub_pins, c.has_sub_pins);
    EXPECT_EQ(p.has_parent_pin, c.has_parent_pin);
    EXPECT_EQ(p.id, "");
    EXPECT_EQ(n.pins[1].name, "Other");
    // The pin of the graph is no node's: it keeps its rows as any export.
    EXPECT_FALSE(pkg.export_infos[kGraphPin - 1].pin_of_node);
    EXPECT_TRUE(pkg.export_infos[kPin - 1].pin_of_node);
  }
}

// Packages of UE 4.0 to 4.12 by the era that saved them. Up to UE 4.11 the
// custom version table is empty, and a key a table leaves out is at its
// first version: either way the pin types' category and sub-category are
// counted strings and, before file version 456, there is no const flag.
// A re-save numbers the pin exports anew and may order the name table
// anew; neither is a change.
TEST(GraphPinExports, PinTypesAsEachEraWroteThem) {
  // A part whose versions no reader asks for, as a real -5 map lists one.
  test::CustomVersionDesc foliage;
  foliage.key[0] = 0x430C4D19u;
  foliage.version = 1;
  struct Row {
    const char* era;
    PackageVersions v;
    std::vector<test::CustomVersionDesc> table;
    bool strings, const_flag;
  };
  const Row rows[] = {
      {"file version 434, an empty table: no const flag", {-5, 434, 0}, {}, true, false},
      {"file version 434, one unrelated part listed", {-5, 434, 0}, {foliage}, true, false},
      {"file version 482, an empty table", {-5, 482, 0}, {}, true, true},
      {"file version 482, one unrelated part listed", {-5, 482, 0}, {foliage}, true, true},
      {"file version 504, an empty table", {-6, 504, 0}, {}, true, true},
      {"file version 504, Blueprints 3 as UE 4.12 lists it", {-6, 504, 0}, {test::blueprints_version(3)}, true,
       true},
      {"file version 516, Framework 31: names", {-7, 516, 0}, {test::framework_version(31)}, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.era);
    test::PinExportBlueprint saved{.versions = r.v,
                                   .custom_versions = r.table,
                                   .type_names_as_strings = r.strings,
                                   .type_const_flag = r.const_flag};
    const UassetPackage pkg = read_pin_exports(test::pin_export_blueprint(saved));
    ASSERT_EQ(pkg.nodes.size(), 2u);
    std::vector<std::string> categories;
    for (const auto& node : pkg.nodes)
      for (const auto& pin : node.pins) categories.push_back(std::string(pin.name) + ":" + std::string(pin.category));
    EXPECT_EQ(categories, (std::vector<std::string>{"then:exec", "execute:exec", "InString:string", "then:exec"}));
    auto row = [&](const std::string& path) {
      auto it = pkg.properties.find(path);
      return it == pkg.properties.end() ? std::string("(absent)") : std::string(it->second);
    };
    EXPECT_EQ(row("EdGraphPin_104(EdGraphPin)/PinType/PinCategory"), "string");
    EXPECT_EQ(row("EdGraphPin_104(EdGraphPin)/PinType/PinSubCategoryObject"), "None");
    for (const auto& [path, value] : pkg.properties) EXPECT_EQ(value.find("undecoded"), std::string::npos) << path;

    test::PinExportBlueprint resaved = saved;
    resaved.first_pin = 104300;
    resaved.leading_names = {"DefaultSceneRoot", "SceneComponent", "bVisualizeComponent"};
    const UassetDiff diff =
        diff_packages(pkg, read_pin_exports(test::pin_export_blueprint(resaved)), std::string("BP"), false);
    for (const auto& change : diff.changes) ADD_FAILURE() << "changed: " << change.path;
  }
}

}  // namespace
}  // namespace tw::uasset
