/*
 * Checks how a graph node's title, fields and colour are worked out from flat property rows. Each
 * row's path is the node's key, a slash and the property name, so one list can hold several nodes.
 * Values are read either by node_property, which looks through the list, or by NodeProperties,
 * which indexes it first, and the tests hold the two to the same answers. Titles and whole node
 * records are then checked on top of such lists, and the parsing of integers, colours and class
 * names on its own.
 */
#include "uasset/parser/graph_nodes.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tw::uasset {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of props and any repeated name, which matters because the first row of a name
// wins.
EntryList entries_of(const std::string& key, const Props& props) {
  EntryList list;
  for (const auto& [name, value] : props) list.push_back({key + "/" + name, value});
  return list;
}

std::optional<std::string> title_of(const std::string& cls, const Props& props) {
  const std::string key = "N(" + cls + ")";
  const EntryList list = entries_of(key, props);
  return node_title(cls, NodeProperties(key, list));
}

// The class picks the property and wording of a title; a class property that is absent falls back
// to the function reference, then the variable reference. Absent and empty differ: an empty
// CustomFunctionName or function name ends the search with no title, even if a later reference has
// a name.
TEST(GraphNodes, Titles) {
  struct Row {
    std::string cls;
    Props props;
    std::optional<std::string> title;
  };
  // "Receive" is dropped only where a capital follows in these rows, so Received, Receive and
  // Receive_Hit stay whole. Casts lose the quotes and each trailing _C, hence BP_Door from
  // 'BP_Door_C_C'. A component alone makes no title: without a delegate name the references are
  // tried. For a function entry, SignatureName counts only when the function reference is missing.
  const Row rows[] = {
      {"K2Node_CallFunction", {{"FunctionReference/MemberName", "PrintString"}}, "PrintString"},
      {"K2Node_Event", {{"EventReference/MemberName", "ReceiveBeginPlay"}}, "Event BeginPlay"},
      {"K2Node_Event", {{"EventReference/MemberName", "Received"}}, "Event Received"},
      {"K2Node_Event", {{"EventReference/MemberName", "Receive"}}, "Event Receive"},
      {"K2Node_Event", {{"EventReference/MemberName", "Receive_Hit"}}, "Event Receive_Hit"},
      // A present but empty name keeps the prefix and its blank.
      {"K2Node_Event", {{"EventReference/MemberName", ""}}, "Event "},
      {"K2Node_Event", {{"FunctionReference/MemberName", "Tick"}}, "Tick"},
      {"K2Node_DynamicCast", {{"TargetType", "'BP_Door_C'"}}, "Cast to BP_Door"},
      {"K2Node_ClassDynamicCast", {{"TargetType", "'BP_Door_C_C'"}}, "Cast to BP_Door"},
      {"K2Node_ComponentBoundEvent",
       {{"DelegatePropertyName", "OnComponentHit"}, {"ComponentPropertyName", "Box"}},
       "OnComponentHit (Box)"},
      {"K2Node_ComponentBoundEvent", {{"DelegatePropertyName", "OnComponentHit"}}, "OnComponentHit"},
      {"K2Node_ComponentBoundEvent",
       {{"ComponentPropertyName", "Box"}, {"FunctionReference/MemberName", "F"}, {"VariableReference/MemberName", "V"}},
       "F"},
      {"K2Node_ComponentBoundEvent", {{"ComponentPropertyName", "Box"}, {"VariableReference/MemberName", "V"}}, "V"},
      {"K2Node_ComponentBoundEvent", {{"ComponentPropertyName", "Box"}}, std::nullopt},
      {"EdGraphNode_Comment", {{"NodeComment", "\"Setup\""}}, "Setup"},
      // An empty class title is no title and does not fall back.
      {"K2Node_CustomEvent", {{"CustomFunctionName", ""}, {"FunctionReference/MemberName", "F"}}, std::nullopt},
      {"K2Node_CustomEvent", {{"CustomFunctionName", "OnOpen"}}, "OnOpen"},
      {"K2Node_InputAxisEvent", {{"InputAxisName", "MoveForward"}}, "InputAxis MoveForward"},
      {"K2Node_InputAction", {{"InputActionName", "Jump"}}, "InputAction Jump"},
      {"K2Node_Composite", {{"BoundGraph", "'Collapsed'"}}, "Collapsed"},
      {"K2Node_MacroInstance", {{"MacroGraphReference/MacroGraph", "'ForEachLoop'"}}, "ForEachLoop"},
      {"K2Node_FunctionEntry", {{"SignatureName", "Sig"}}, "Sig"},
      {"K2Node_FunctionEntry", {{"SignatureName", "Sig"}, {"FunctionReference/MemberName", "Fn"}}, "Fn"},
      {"K2Node_MakeStruct", {{"StructType", "'Vector'"}}, "Make Vector"},
      {"K2Node_SetFieldsInStruct", {{"StructType", "'Hit'"}}, "Set members in Hit"},
      {"K2Node_SwitchEnum", {{"Enum", "'EColor'"}}, "Switch on EColor"},
      {"K2Node_RemoveDelegate", {{"DelegateReference/MemberName", "OnDied"}}, "Unbind Event from OnDied"},
      {"K2Node_ClearDelegate", {{"DelegateReference/MemberName", "OnDied"}}, "Unbind All Events from OnDied"},
      {"K2Node_CreateDelegate", {{"SelectedFunctionName", "Handle"}}, "Create Event: Handle"},
      {"K2Node_GetSubsystemFromPC", {{"CustomClass", "'InventorySubsystem'"}}, "Get InventorySubsystem"},
      {"AnimGraphNode_SequencePlayer", {{"Node/Sequence", "'Run'"}}, "Play Run"},
      {"K2Node_VariableGet", {{"VariableReference/MemberName", "Health"}}, "Health"},
      {"K2Node_VariableGet", {{"FunctionReference/MemberName", ""}, {"VariableReference/MemberName", "H"}},
       std::nullopt},
      {"K2Node_Knot", {}, std::nullopt},
  };
  for (const auto& r : rows) {
    // A node without properties has no first value to show, so the empty case must be tested
    // before props[0].
    SCOPED_TRACE(r.cls + " " + (r.props.empty() ? "" : r.props[0].second));
    EXPECT_EQ(title_of(r.cls, r.props), r.title);
  }
}

TEST(GraphNodes, PropertyValuesAreTrimmedAndUnquotedOnce) {
  // A is listed twice to show that the first wins, and E belongs to another node's key. A lone
  // quote is no pair, and neither are two different quotes, so both stay as written.
  const EntryList list = {{"N(C)/A", "  'x'  "}, {"N(C)/B", "\"\"y\"\""}, {"N(C)/C", "'"}, {"N(C)/A", "second"},
                          {"N(C)/D", "'z\""},  {"M(C)/E", "other node"}};
  EXPECT_EQ(node_property("N(C)", list, "A"), "x");
  EXPECT_EQ(node_property("N(C)", list, "B"), "\"y\"");
  EXPECT_EQ(node_property("N(C)", list, "C"), "'");
  EXPECT_EQ(node_property("N(C)", list, "D"), "'z\"");
  EXPECT_EQ(node_property("N(C)", list, "E"), std::nullopt);
  const NodeProperties p("N(C)", list);
  for (const char* name : {"A", "B", "C", "D", "E"}) EXPECT_EQ(p.get(name), node_property("N(C)", list, name)) << name;
}

// The literal before the 5 is split on purpose: a hex escape takes in every hex digit that
// follows, so the 5 would otherwise become part of it.
TEST(GraphNodes, IndexedValuesReadAsTheFullScanDoes) {
  // Values at both ends plain, spaced, quoted or not ASCII, in nodes of few
  // fields and of many (looked through, then sorted), repeated names
  // included: every answer is the full scan's.
  const std::vector<std::string> values = {"x", "12", "-3", " 7", "7 ", "\t9\n", "'q'", "\"q\"", "'", "\"",
                                           "", "a b", "\xC2\xA0" "5", "5\xC2\xA0", "\x7f", "\xC3\xA9t\xC3\xA9",
                                           "\xE3\x80\x80" "w", "'mixed\"", "~z~"};
  // The modulo sends the last entry back to F0: with 3 fields the names are F0, F1, F0, with 40
  // they are F0 to F38 and F0 again. The 40 entries also go through all 19 values, which 3 cannot.
  for (const std::size_t fields : {std::size_t{3}, std::size_t{40}}) {
    EntryList list;
    for (std::size_t i = 0; i < fields; ++i)
      list.push_back({"N(C)/F" + std::to_string(i % (fields - 1)), values[i % values.size()]});
    const NodeProperties all("N(C)", list);
    // Indexes the two-character names F0 to F9 only; among 40 fields, F10 and up must be found
    // without the index.
    const NodeProperties some("N(C)", list, [](std::string_view name) { return name.size() == 2; });
    // Runs past the last name in use, so absent names are compared too: F39 and F40 in the larger
    // list.
    for (std::size_t i = 0; i <= fields; ++i) {
      const std::string name = "F" + std::to_string(i);
      SCOPED_TRACE(std::to_string(fields) + " fields, " + name);
      EXPECT_EQ(all.get(name), node_property("N(C)", list, name));
      EXPECT_EQ(some.get(name), node_property("N(C)", list, name));
      EXPECT_EQ(all.get_int(name), node_property_int("N(C)", list, name));
      EXPECT_EQ(some.get_int(name), node_property_int("N(C)", list, name));
    }
  }
}

TEST(GraphNodes, PropertiesIndexedInPartAnswerEveryName) {
  // Indexing only some names must not change an answer: the others are
  // looked for in the entries, the first of a name still winning.
  const EntryList list = {{"N(C)/A", "1"}, {"N(C)/B", "2"}, {"N(C)/A", "3"}, {"N(C)/B", "4"}, {"N(C)/Z", "5"}};
  // The reference indexes every name; the other indexes A only, leaving B and Z to the entries and
  // Y to be found nowhere.
  const NodeProperties all("N(C)", list);
  const NodeProperties some("N(C)", list, [](std::string_view name) { return name == "A"; });
  for (const char* name : {"A", "B", "Z", "Y"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(some.get(name), all.get(name));
    EXPECT_EQ(some.get(name), node_property("N(C)", list, name));
  }
  // A fixed value, since the comparisons above would also hold if all ways agreed on the later
  // "4".
  EXPECT_EQ(some.get("B"), "2");
}

// The whole trimmed text must be one decimal integer that fits 32 bits. 2147483647 is kept and
// 2147483648, one more, gives 0 rather than wrapping or stopping at the limit.
TEST(GraphNodes, IntegersOutsideTheRangeOrNotWholeGiveZero) {
  const std::pair<std::string, std::int32_t> rows[] = {
      {"-1200", -1200},       {"+7", 7},   {" 42 ", 42}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", 0},      {"12.5", 0}, {"", 0},      {"1e3", 0},                 {"--1", 0},
      {"99999999999999", 0},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(node_property_int("N(C)", {{"N(C)/NodePosX", text}}, "NodePosX"), want);
  }
  // A missing property gives 0 as well, so callers cannot tell it from a stored 0.
  EXPECT_EQ(node_property_int("N(C)", {}, "NodePosX"), 0);
}

// Each channel is clamped to 0..1, raised to 1/2.2 and scaled to 255: 0.5 gives 186.08, or ba, and
// 0.25 gives 135.8, rounded to 88. NaN counts as 0, and infinities or an overflowing 1e999 are
// clamped like other numbers. Three channels are enough and a fourth leaves no trace in the
// result; fewer, an empty one, a hex number or a missing bracket give no colour.
TEST(GraphNodes, CommentColours) {
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"LinearColor(1, 0.5, 0, 1)", "#ffba00"},
      {"LinearColor(2, -1, 0.25, 1)", "#ff0088"},
      {"  LinearColor( 1e0 , +0.5 , 0 )  ", "#ffba00"},
      {"LinearColor(nan, INF, -Infinity, 1)", "#00ff00"},
      {"LinearColor(NaN, 1e999, 0)", "#00ff00"},
      {"LinearColor(1, 0.5)", std::nullopt},
      {"LinearColor(1, x, 0, 1)", std::nullopt},
      {"LinearColor(1, , 0, 1)", std::nullopt},
      {"LinearColor(0x1, 0, 0)", std::nullopt},
      {"LinearColor()", std::nullopt},
      {"Color(r1 g2 b3 a4)", std::nullopt},
      {"LinearColor(1, 0, 0", std::nullopt},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(comment_color_from_text(text), want);
  }
}

TEST(GraphNodes, NodeFieldsFromProperties) {
  PackageContext ctx;
  // Outers count from 1, so the outer 1 passed below is EventGraph, the first name here.
  ctx.export_names = {"EventGraph", "K2Node_CallFunction_0"};
  const std::string key = "K2Node_CallFunction_0(K2Node_CallFunction)";
  const EntryList list = entries_of(key, {{"NodePosX", "-1200"},
                                          {"NodePosY", "300"},
                                          {"NodeWidth", "2147483648"},
                                          {"NodeHeight", "12.5"},
                                          {"EnabledState", "ENodeEnabledState::DevelopmentOnly"},
                                          {"NodeComment", "\"Check\""},
                                          {"CommentColor", "LinearColor(1, 0.5, 0, 1)"},
                                          {"bIsPureFunc", "true"},
                                          {"bCommentBubbleVisible", "True"},
                                          {"AdvancedPinDisplay", "ENodeAdvancedPins::Shown"},
                                          {"FunctionReference/MemberName", "PrintString"}});
  const GraphNodeRecord n =
      node_record_from_properties(ctx, key, "K2Node_CallFunction_0", "K2Node_CallFunction", 1, list);
  EXPECT_EQ(n.name, "K2Node_CallFunction_0");
  EXPECT_EQ(n.class_name, "K2Node_CallFunction");
  EXPECT_EQ(n.graph, "EventGraph");
  EXPECT_EQ(n.title, "PrintString");
  EXPECT_EQ(n.comment_color, "#ffba00");
  EXPECT_EQ(n.enabled_state, "developmentOnly");
  EXPECT_EQ(n.comment, "Check");
  EXPECT_EQ(n.pos_x, -1200);
  EXPECT_EQ(n.pos_y, 300);
  // Sizes go through the same integer rule as positions: one past the 32-bit range and a fraction
  // both become 0, without spoiling the other fields.
  EXPECT_EQ(n.width, 0);
  EXPECT_EQ(n.height, 0);
  EXPECT_TRUE(n.pure);
  // The value was "True"; only the lower-case "true", as in bIsPureFunc, sets a flag.
  EXPECT_FALSE(n.comment_bubble_visible);
  EXPECT_TRUE(n.advanced_pins_expanded);
  // Property rows alone bring no pins.
  EXPECT_TRUE(n.pins.empty());

  // A comment node's text is its title and never its comment; no outer, no graph.
  const EntryList comment = entries_of("C(EdGraphNode_Comment)", {{"NodeComment", "\"Setup\""},
                                                                  {"EnabledState", "ENodeEnabledState::Disabled"}});
  const GraphNodeRecord c =
      node_record_from_properties(ctx, "C(EdGraphNode_Comment)", "C", "EdGraphNode_Comment", 0, comment);
  EXPECT_EQ(c.title, "Setup");
  EXPECT_EQ(c.comment, std::nullopt);
  EXPECT_EQ(c.graph, "");
  EXPECT_EQ(c.enabled_state, "disabled");
  EXPECT_EQ(c.comment_color, std::nullopt);
}

// The accepted names start with K2Node or contain GraphNode, whatever stands before or after it.
// Case counts, so k2node_x is refused, and so is the cut-off GraphNod.
TEST(GraphNodes, NodeClasses) {
  for (const char* c : {"K2Node_CallFunction", "K2Node", "EdGraphNode_Comment", "AnimGraphNode_Base",
                        "MaterialGraphNode", "SoundCueGraphNode_Root"})
    EXPECT_TRUE(is_graph_node_class(c)) << c;
  for (const char* c : {"EdGraph", "MaterialExpressionAdd", "Blueprint", "k2node_x", "GraphNod"})
    EXPECT_FALSE(is_graph_node_class(c)) << c;
}

}  // namespace
}  // namespace tw::uasset
