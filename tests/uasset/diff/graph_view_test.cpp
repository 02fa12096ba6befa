/*
 * Builds small Blueprint packages in memory, runs them through diff_packages, and checks the
 * change rows, node, pin and wire statuses, graph names and JSON that come out. A Side gathers
 * export, info, node and property records in step; the helpers below it flatten the resulting
 * graphs into short strings, so that an expectation compares whole lists, order included. Pin
 * texts and link arrays live in one shared arena, so records can be copied freely between sides.
 * Two tests take other routes: one parses a state machine fixture with read_package, and the last
 * calls build_graph_views directly to sweep its budget.
 */
#include "uasset/diff/graph_view.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "uasset/diff/asset_comparison.hpp"
#include "uasset/diff/diff_json.hpp"

#include "support/blueprint_fixture.hpp"

namespace tw::uasset {
namespace {

// Pins made here keep their texts in one arena that lives as long as the
// tests, as a package's records do in the package's.
TextArena& kept() {
  // A function-local static is built on first use and destroyed at program exit, so texts kept by
  // one test stay valid in the others. Nothing is released in between: the arena grows over the
  // run.
  static TextArena arena;
  return arena;
}

// Copies in two stages: first the node and pin text of each link, then the array of links itself.
// The second copy is needed because the local vector dies on return, and the returned span would
// otherwise point into freed memory.
std::span<PinLink> links_of(const std::vector<PinLink>& links) {
  std::vector<PinLink> out;
  for (const auto& l : links) out.push_back({kept().keep(l.node), kept().keep(l.pin)});
  return kept().keep_array(std::span<const PinLink>(out));
}

// Makes a pin whose name, category and links are all in the arena, so temporary strings may be
// passed in. Each link is written as {node, pin} and names the far end. Fields not given here,
// such as the default value and container type, keep the record's defaults until a test sets them.
GraphPinRecord pin(const std::string& name, std::uint8_t direction, const std::vector<PinLink>& links = {},
                   const std::string& category = "exec") {
  GraphPinRecord p;
  p.name = kept().keep(name);
  p.direction = direction;
  p.category = kept().keep(category);
  p.links = links_of(links);
  return p;
}

// A Blueprint side: nodes with their exports and position rows.
struct Side {
  // Tests edit this directly once the nodes are added, finding nodes by the order of the node()
  // calls.
  UassetPackage pkg;
  // Appends one entry each to exports, export_infos and nodes. A test that pushes further exports
  // by hand has to resize export_infos to match before calling this again, or the two lists no
  // longer line up by index.
  Side& node(const std::string& name, const std::string& cls, const std::string& graph,
             std::vector<GraphPinRecord> pins, std::int32_t x = 0) {
    pkg.exports.push_back({cls, name, 10, 0, 0, 0});
    ExportInfo info;
    info.name = name;
    info.class_name = cls;
    info.parsed = true;
    info.serial_size = 10;
    pkg.export_infos.push_back(info);
    GraphNodeRecord n;
    n.name = name;
    n.class_name = cls;
    n.graph = graph;
    n.pins = std::move(pins);
    n.pos_x = x;
    pkg.nodes.push_back(n);
    // The row's path starts with the node's key, name(class), the same prefix its pin rows get.
    // Two nodes of one name and class write the same row here, and the later x wins.
    pkg.properties[name + "(" + cls + ")/NodePosX"] = std::to_string(x);
    // Returning the side itself lets calls be chained, but a reference to an earlier node in
    // pkg.nodes may dangle after the next call, since the vector can reallocate.
    return *this;
  }
};

constexpr auto in = kPinInput;
constexpr auto out = kPinOutput;

// "name:status" of every node of every graph, graphs in order.
std::vector<std::string> merged_nodes(const std::vector<MergedGraph>& graphs) {
  std::vector<std::string> v;
  for (const auto& g : graphs)
    for (const auto& n : g.nodes) v.push_back(g.name + "/" + n.name + ":" + std::string(diff_status_text(n.status)));
  return v;
}
std::vector<std::string> side_nodes(const std::vector<BlueprintGraph>& graphs) {
  std::vector<std::string> v;
  for (const auto& g : graphs)
    for (const auto& n : g.nodes) v.push_back(g.name + "/" + n.name + ":" + std::string(diff_status_text(n.status)));
  return v;
}
template <class Graph>
std::vector<std::string> edges_of(const std::vector<Graph>& graphs) {
  // A template because merged graphs and one-side graphs are different types whose edges have the
  // same fields. An edge reads from>to, for example "Event_0.then>Print_0.execute:added".
  std::vector<std::string> v;
  for (const auto& g : graphs)
    for (const auto& e : g.edges)
      v.push_back(e.from_node + "." + e.from_pin + ">" + e.to_node + "." + e.to_pin + ":" +
                  std::string(diff_status_text(e.status)));
  return v;
}
std::vector<std::string> pins_of(const std::vector<BlueprintGraph>& graphs, const std::string& node) {
  // A pin without a status gives its bare name, so "then" and "then:modified" tell an untouched
  // pin from a changed one. All graphs are searched: nodes of the same name in two graphs give
  // their pins one after the other, in graph order.
  std::vector<std::string> v;
  for (const auto& g : graphs)
    for (const auto& n : g.nodes)
      if (n.name == node)
        for (const auto& p : n.pins) v.push_back(p.name + (p.status ? ":" + std::string(diff_status_text(*p.status)) : ""));
  return v;
}

// Each change row as "path=new value".
std::vector<std::string> new_rows(const UassetDiff& d) {
  // A row without a new value, as when a value was removed, comes out as "path=" with nothing
  // after it, the same as a row whose new value is empty.
  std::vector<std::string> v;
  for (const auto& c : d.changes) v.push_back(c.path + "=" + c.new_value.value_or(""));
  return v;
}

// The wire is recorded at both ends, as a link on Event_0's "then" and on Print_0's "execute".
// Later tests count on the layout: nodes[0] is the event, nodes[1] the call, and pins[1] of the
// call is its unlinked "then".
Side event_then_print() {
  Side s;
  s.node("Event_0", "K2Node_Event", "EventGraph", {pin("then", out, {{"Print_0", "execute"}})})
      .node("Print_0", "K2Node_CallFunction", "EventGraph",
            {pin("execute", in, {{"Event_0", "then"}}), pin("then", out)});
  return s;
}

TEST(GraphView, OldSideAbsentEverythingIsAdded) {
  Side s = event_then_print();
  const UassetDiff d = diff_packages(std::nullopt, s.pkg, std::nullopt, false);
  EXPECT_TRUE(d.graphs_old.empty());
  EXPECT_EQ(merged_nodes(d.graphs), (std::vector<std::string>{"EventGraph/Event_0:added", "EventGraph/Print_0:added"}));
  EXPECT_EQ(side_nodes(d.graphs_new), (std::vector<std::string>{"EventGraph/Event_0:added", "EventGraph/Print_0:added"}));
  // Two link records, one at each end, must give a single wire, running from the output pin to the
  // input pin.
  EXPECT_EQ(edges_of(d.graphs), (std::vector<std::string>{"Event_0.then>Print_0.execute:added"}));
  EXPECT_EQ(edges_of(d.graphs_new), (std::vector<std::string>{"Event_0.then>Print_0.execute:added"}));
  // In a node that is itself added, the pins carry no status of their own.
  EXPECT_EQ(pins_of(d.graphs_new, "Print_0"), (std::vector<std::string>{"execute", "then"}));
  // Pin rows: type and direction, and the links.
  EXPECT_EQ(new_rows(d), (std::vector<std::string>{
                       "Event_0(K2Node_Event)/Pins[then]=exec out",
                       "Event_0(K2Node_Event)/Pins[then]/LinkedTo=Print_0.execute",
                       "Print_0(K2Node_CallFunction)/Pins[execute]=exec in",
                       "Print_0(K2Node_CallFunction)/Pins[execute]/LinkedTo=Event_0.then",
                       "Print_0(K2Node_CallFunction)/Pins[then]=exec out",
                   }));
}

// A pin named "x#2" and the second "x" get one key: of their rows the later
// pin's win, whatever order the rows are placed in.
TEST(GraphView, PinRowsOfMeetingKeysTakeTheLaterPin) {
  Side s;
  GraphPinRecord named = pin("x#2", in, {{"A_0", "then"}}, "float");
  named.default_value = "1";
  GraphPinRecord first = pin("x", in, {}, "int");
  GraphPinRecord second = pin("x", out, {{"B_0", "execute"}}, "string");
  second.default_value = "2";
  s.node("N_0", "K2Node_CallFunction", "EventGraph", {named, first, second});
  const UassetDiff d = diff_packages(std::nullopt, s.pkg, std::nullopt, false);
  // All three rows of the pin named "x#2" (float in, default 1, link to A_0.then) give way to
  // those of the second "x" (string out, default 2, link to B_0.execute). The first "x" has
  // neither default nor link and so gives its type row alone.
  EXPECT_EQ(new_rows(d), (std::vector<std::string>{
                       "N_0(K2Node_CallFunction)/Pins[x#2]=string out",
                       "N_0(K2Node_CallFunction)/Pins[x#2]/DefaultValue=2",
                       "N_0(K2Node_CallFunction)/Pins[x#2]/LinkedTo=B_0.execute",
                       "N_0(K2Node_CallFunction)/Pins[x]=int in",
                   }));
}

// The sides differ in one value, Event_0's x of 0 against 300. With the flag false that row is
// left out and must not mark the node; with it true the same pair of packages gives a modified
// node. Print_0 stays unchanged either way.
TEST(GraphView, MovedNodeIsModifiedOnlyWhenEditorInternalRowsAreShown) {
  Side a = event_then_print();
  Side b;
  b.node("Event_0", "K2Node_Event", "EventGraph", {pin("then", out, {{"Print_0", "execute"}})}, 300)
      .node("Print_0", "K2Node_CallFunction", "EventGraph",
            {pin("execute", in, {{"Event_0", "then"}}), pin("then", out)});
  const UassetDiff hidden = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(merged_nodes(hidden.graphs),
            (std::vector<std::string>{"EventGraph/Event_0:unchanged", "EventGraph/Print_0:unchanged"}));
  EXPECT_EQ(hidden.graphs[0].nodes[0].pos_x, 300);  // the new side's node is shown
  const UassetDiff shown = diff_packages(a.pkg, b.pkg, std::nullopt, true);
  EXPECT_EQ(merged_nodes(shown.graphs),
            (std::vector<std::string>{"EventGraph/Event_0:modified", "EventGraph/Print_0:unchanged"}));
  // The old side's view shows the same status as the merged one: a modified node is marked on both
  // sides.
  EXPECT_EQ(side_nodes(shown.graphs_old),
            (std::vector<std::string>{"EventGraph/Event_0:modified", "EventGraph/Print_0:unchanged"}));
}

// Event_0's "then" is moved from A_0 to B_0, with the links updated at both ends, while A_0 also
// swaps its pin "old" for "fresh". The wires, nodes and pins must each tell that story from their
// own side.
TEST(GraphView, RewiredPinAndPinsOnOneSide) {
  Side a, b;
  a.node("Event_0", "K2Node_Event", "EventGraph", {pin("then", out, {{"A_0", "execute"}})})
      .node("A_0", "K2Node_CallFunction", "EventGraph", {pin("execute", in, {{"Event_0", "then"}}), pin("old", in)})
      .node("B_0", "K2Node_CallFunction", "EventGraph", {pin("execute", in)});
  b.node("Event_0", "K2Node_Event", "EventGraph", {pin("then", out, {{"B_0", "execute"}})})
      .node("A_0", "K2Node_CallFunction", "EventGraph", {pin("execute", in), pin("fresh", in)})
      .node("B_0", "K2Node_CallFunction", "EventGraph", {pin("execute", in, {{"Event_0", "then"}})});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  // The merged view holds the wires of both sides, the lost one as removed and the gained one as
  // added. The one-side views below hold just the wire that their own package has.
  EXPECT_EQ(edges_of(d.graphs), (std::vector<std::string>{"Event_0.then>A_0.execute:removed",
                                                          "Event_0.then>B_0.execute:added"}));
  EXPECT_EQ(edges_of(d.graphs_old), (std::vector<std::string>{"Event_0.then>A_0.execute:removed"}));
  EXPECT_EQ(edges_of(d.graphs_new), (std::vector<std::string>{"Event_0.then>B_0.execute:added"}));
  // Only links changed: the nodes are modified, and so are the pins.
  EXPECT_EQ(merged_nodes(d.graphs), (std::vector<std::string>{"EventGraph/A_0:modified", "EventGraph/B_0:modified",
                                                              "EventGraph/Event_0:modified"}));
  // "execute" is on both sides and lost its link, so it is modified in both views. "old" and
  // "fresh" exist on one side each, so each appears in that side's view alone, as removed or
  // added.
  EXPECT_EQ(pins_of(d.graphs_old, "A_0"), (std::vector<std::string>{"execute:modified", "old:removed"}));
  EXPECT_EQ(pins_of(d.graphs_new, "A_0"), (std::vector<std::string>{"execute:modified", "fresh:added"}));
  EXPECT_EQ(pins_of(d.graphs_new, "Event_0"), (std::vector<std::string>{"then:modified"}));
}

// A wire's status comes from whether both sides hold it, not from the nodes at its ends. The Extra
// rows sit under each node's key and make both nodes modified, yet the wire stays unchanged and
// the pins get no status.
TEST(GraphView, WireKeptWhileBothNodesChange) {
  Side a = event_then_print();
  Side b = event_then_print();
  b.pkg.properties["Event_0(K2Node_Event)/Extra"] = "1";
  b.pkg.properties["Print_0(K2Node_CallFunction)/Extra"] = "1";
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(merged_nodes(d.graphs),
            (std::vector<std::string>{"EventGraph/Event_0:modified", "EventGraph/Print_0:modified"}));
  EXPECT_EQ(edges_of(d.graphs), (std::vector<std::string>{"Event_0.then>Print_0.execute:unchanged"}));
  EXPECT_EQ(edges_of(d.graphs_old), (std::vector<std::string>{"Event_0.then>Print_0.execute:unchanged"}));
  EXPECT_EQ(pins_of(d.graphs_old, "Print_0"), (std::vector<std::string>{"execute", "then"}));

  // The same asset on both sides: nothing changed anywhere.
  const UassetDiff same = diff_packages(a.pkg, a.pkg, std::nullopt, true);
  // The flag is true here, so even the editor-internal rows are compared and must come out equal.
  EXPECT_TRUE(same.changes.empty());
  EXPECT_EQ(merged_nodes(same.graphs),
            (std::vector<std::string>{"EventGraph/Event_0:unchanged", "EventGraph/Print_0:unchanged"}));
  EXPECT_EQ(edges_of(same.graphs_new), (std::vector<std::string>{"Event_0.then>Print_0.execute:unchanged"}));
}

// Name and class are the same on both sides and just the graph differs. The node is not paired
// across graphs: it counts as removed from one and added to the other, and each side's view has
// its own graph alone.
TEST(GraphView, NodeMovedToAnotherGraph) {
  Side a, b;
  a.node("Helper_0", "K2Node_CallFunction", "EventGraph", {pin("execute", in)});
  b.node("Helper_0", "K2Node_CallFunction", "MyFunction", {pin("execute", in)});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(merged_nodes(d.graphs),
            (std::vector<std::string>{"EventGraph/Helper_0:removed", "MyFunction/Helper_0:added"}));
  EXPECT_EQ(side_nodes(d.graphs_old), (std::vector<std::string>{"EventGraph/Helper_0:removed"}));
  EXPECT_EQ(side_nodes(d.graphs_new), (std::vector<std::string>{"MyFunction/Helper_0:added"}));
}

// Nodes whose pins both sides hold alike: their pin rows are counted
// unchanged, and still stand in for a property row of their path on either
// side, whatever the two sides hold besides.
TEST(GraphView, PinRowsAlikeOnBothSidesAreCountedUnchanged) {
  struct Case {
    const char* name;
    // Changes the two freshly built sides in place before they are compared.
    std::function<void(Side&, Side&)> edit;
    std::uint64_t unchanged;
    std::vector<std::string> changes;  // "path=new value"
  };
  // The base count of 7 is the five pin rows of event_then_print (three types, two links) plus a
  // NodePosX row for each of its two nodes. A default value held alike by both sides adds one,
  // giving 8. A rewired pin adds a changed row and takes nothing from the 7, since the old side
  // had no link there. A node listed again in pin_owners must not be counted twice.
  const std::vector<Case> cases = {
      {"alike", [](Side&, Side&) {}, 7, {}},
      {"a property row on a pin's path, one side",
       [](Side&, Side& b) { b.pkg.properties["Print_0(K2Node_CallFunction)/Pins[then]"] = "shadowed"; }, 7, {}},
      {"a property row under a pin's path, one side",
       [](Side&, Side& b) { b.pkg.properties["Print_0(K2Node_CallFunction)/Pins[then]/Extra"] = "own"; }, 7,
       {"Print_0(K2Node_CallFunction)/Pins[then]/Extra=own"}},
      {"a default value shown as a fingerprint",
       [](Side& a, Side& b) {
         a.pkg.nodes[1].pins[1].default_value = kept().keep("<struct 4 B #0000abcd>");
         b.pkg.nodes[1].pins[1].default_value = kept().keep("<struct 4 B #0000abcd>");
       },
       8, {}},
      {"one pin rewired",
       [](Side&, Side& b) { b.pkg.nodes[1].pins[1].links = links_of({{"Event_0", "then"}}); }, 7,
       {"Print_0(K2Node_CallFunction)/Pins[then]/LinkedTo=Event_0.then"}},
      {"one node twice on a side",
       [](Side&, Side& b) { b.pkg.pin_owners.push_back(b.pkg.nodes[0]); }, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because the edits would otherwise pile up from one case to the
    // next.
    Side a = event_then_print(), b = event_then_print();
    c.edit(a, b);
    const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
    EXPECT_EQ(d.stats.unchanged, c.unchanged);
    EXPECT_EQ(new_rows(d), c.changes);
  }
}

// The first pin of a name keeps it bare and later ones are numbered by position: then, then#2,
// then#3. Just the middle pin gains a link, so one row changes, and the pins before and after it
// must not be marked.
TEST(GraphView, RepeatedPinNamesAreKeyed) {
  Side a, b;
  a.node("Seq_0", "K2Node_ExecutionSequence", "EventGraph", {pin("then", out), pin("then", out), pin("then", out)});
  b.node("Seq_0", "K2Node_ExecutionSequence", "EventGraph",
         {pin("then", out), pin("then", out, {{"X_0", "execute"}}), pin("then", out)});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  // Stops the test on a wrong count, since the next line reads changes[0].
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].path, "Seq_0(K2Node_ExecutionSequence)/Pins[then#2]/LinkedTo");
  EXPECT_EQ(pins_of(d.graphs_new, "Seq_0"), (std::vector<std::string>{"then", "then#2:modified", "then#3"}));
  EXPECT_EQ(pins_of(d.graphs_old, "Seq_0"), (std::vector<std::string>{"then", "then#2:modified", "then#3"}));
}

// EventGraph comes first and the rest follow by name. "AEventGraph" would sort ahead of
// "EventGraph" in plain name order, so it shows that the exact name is what gets the first place.
TEST(GraphView, GraphOrderAndCommentSizes) {
  Side s;
  s.node("C_0", "EdGraphNode_Comment", "Zeta", {})
      .node("C_1", "EdGraphNode_Comment", "AEventGraph", {})
      .node("N_0", "K2Node_CallFunction", "EventGraph", {})
      .node("M_0", "MaterialExpressionComment", "Alpha", {});
  // The nodes are indexed in the order they were added, the JSON graphs in sorted order: nodes[0]
  // is in g[3], nodes[1] in g[1], nodes[2] in g[0] and nodes[3] in g[2].
  s.pkg.nodes[0].width = 400;
  s.pkg.nodes[0].height = 0;
  s.pkg.nodes[1].width = 0;
  s.pkg.nodes[2].width = 500;
  s.pkg.nodes[2].height = 300;
  s.pkg.nodes[3].width = 10;
  s.pkg.nodes[3].height = 20;
  const UassetDiff d = diff_packages(std::nullopt, s.pkg, std::nullopt, false);
  std::vector<std::string> names;
  for (const auto& g : d.graphs_new) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"EventGraph", "AEventGraph", "Alpha", "Zeta"}));
  names.clear();
  for (const auto& g : d.graphs) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"EventGraph", "AEventGraph", "Alpha", "Zeta"}));
  Json j = Json::object();
  serialize_blueprint_graphs(j, "graphsNew", d.graphs_new);
  const Json& g = j["graphsNew"];
  EXPECT_FALSE(g[0]["nodes"][0].contains("width"));  // not a comment
  EXPECT_FALSE(g[1]["nodes"][0].contains("width"));  // width 0
  // A material comment counts as a comment node just as EdGraphNode_Comment does, so its size is
  // written.
  EXPECT_EQ(g[2]["nodes"][0]["width"], 10);
  EXPECT_EQ(g[2]["nodes"][0]["height"], 20);
  EXPECT_EQ(g[3]["nodes"][0]["width"], 400);
  // Width and height are judged separately: a height of 0 is left out while the width of 400
  // beside it is still written.
  EXPECT_FALSE(g[3]["nodes"][0].contains("height"));
}

// Compares dumped text, so the order of the JSON keys is part of what is checked, as well as which
// keys are left out. Pin "self" leaves the optional fields unset and "Value" sets them, which
// shows both shapes side by side.
TEST(GraphView, JsonShapes) {
  Side a, b;
  a.node("N_0", "K2Node_CallFunction", "EventGraph", {pin("self", in)});
  GraphPinRecord full = pin("Value", in, {{"Get_0", "Out"}}, "object");
  full.default_value = "5";
  full.sub_category_object = "Actor";
  full.container_type = 1;
  full.display_name = "Shown";
  full.hidden = true;
  full.advanced = true;
  b.node("N_0", "K2Node_CallFunction", "EventGraph", {pin("self", in), full});
  // The reference stays valid because no node is added to b after this.
  GraphNodeRecord& n = b.pkg.nodes.back();
  n.title = "Print String";
  n.comment_color = "#ff0000";
  n.enabled_state = "disabled";
  n.comment = "note";
  n.pure = true;
  n.comment_bubble_visible = true;
  n.advanced_pins_expanded = true;
  n.pos_y = -20;
  const Json j = uasset_diff_json(diff_packages(a.pkg, b.pkg, std::nullopt, false));
  // Get_0 is in neither package, yet the wire to it is listed and "Value" counts as connected: the
  // link record alone is enough. As "Value" is an input, Get_0 becomes the from end.
  EXPECT_EQ(j["graphsNew"].dump(),
            R"([{"name":"EventGraph","nodes":[{"name":"N_0","class":"K2Node_CallFunction","posX":0,"posY":-20,)"
            R"("title":"Print String","status":"modified","pins":[)"
            R"({"name":"self","direction":"input","category":"exec","isConnected":false},)"
            R"({"name":"Value","direction":"input","category":"object","isConnected":true,"status":"added",)"
            R"("defaultValue":"5","subObject":"Actor","container":"array","displayName":"Shown","hidden":true,)"
            R"("advanced":true}],"commentColor":"#ff0000","enabledState":"disabled","pure":true,"comment":"note",)"
            R"("commentBubbleVisible":true,"advancedPinsExpanded":true}],"edges":[)"
            R"({"fromNode":"Get_0","fromPin":"Out","toNode":"N_0","toPin":"Value","status":"added"}]}])");
  // The merged view gives the node's position, title and status but no pins, colour, comment or
  // other flags. Those are left to the one-side views.
  EXPECT_EQ(j["graphs"].dump(),
            R"([{"name":"EventGraph","nodes":[{"name":"N_0","class":"K2Node_CallFunction","posX":0,"posY":-20,)"
            R"("title":"Print String","status":"modified"}],"edges":[)"
            R"({"fromNode":"Get_0","fromPin":"Out","toNode":"N_0","toPin":"Value","status":"added"}]}])");
  // Pin rows of a full pin: type with its object, container, default
  // value, links.
  EXPECT_EQ(new_rows(diff_packages(std::nullopt, b.pkg, std::nullopt, false)),
            (std::vector<std::string>{"N_0(K2Node_CallFunction)/Pins[Value]=object Actor in",
                                      "N_0(K2Node_CallFunction)/Pins[Value]/Container=array",
                                      "N_0(K2Node_CallFunction)/Pins[Value]/DefaultValue=5",
                                      "N_0(K2Node_CallFunction)/Pins[Value]/LinkedTo=Get_0.Out",
                                      "N_0(K2Node_CallFunction)/Pins[self]=exec in"}));
}

// The pins differ in container type alone. A single value has no Container row, so the change
// appears as an added row rather than a modified one, while the pin and its node, which both sides
// have, are modified.
TEST(GraphView, APinThatBecameAnArrayIsAChangedPin) {
  Side a, b;
  GraphPinRecord single = pin("Value", in, {}, "int");
  GraphPinRecord many = single;
  many.container_type = 1;
  a.node("Set_0", "K2Node_VariableSet", "EventGraph", {single});
  b.node("Set_0", "K2Node_VariableSet", "EventGraph", {many});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].path, "Set_0(K2Node_VariableSet)/Pins[Value]/Container");
  EXPECT_EQ(d.changes[0].kind, ChangeKind::added);
  const Json j = uasset_diff_json(d);
  EXPECT_EQ(j["graphsNew"][0]["nodes"][0]["status"], "modified");
  EXPECT_EQ(j["graphsNew"][0]["nodes"][0]["pins"][0]["status"], "modified");
}

// With equal names and classes, the node key needs the graph to tell the entries apart. Both nodes
// write the same NodePosX path, which gives no change because x is 0 throughout.
TEST(GraphView, CollidingNodeExportsKeepTheirOwnRows) {
  // Two function graphs, each with an entry node of the same name and class.
  Side a, b;
  for (Side* s : {&a, &b}) {
    s->pkg.exports.push_back({"EdGraph", "FuncA", 10, 0, 0, 0});
    s->pkg.exports.push_back({"EdGraph", "FuncB", 10, 0, 0, 0});
    // Brings export_infos level with the two graph exports just pushed, so that the entries node()
    // appends keep the same index in both lists.
    s->pkg.export_infos.resize(2);
    s->node("Entry_0", "K2Node_FunctionEntry", "FuncA", {pin("then", out)});
    // The export is the one node() has just appended. Outer indexes count from 1: 1 is FuncA and 2
    // is FuncB.
    s->pkg.exports.back().outer_index = 1;
    s->node("Entry_0", "K2Node_FunctionEntry", "FuncB", {pin("then", out)});
    s->pkg.exports.back().outer_index = 2;
  }
  b.pkg.nodes.back().pins[0].links = links_of({{"Call_0", "execute"}});
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].path, "Entry_0(K2Node_FunctionEntry in FuncB)/Pins[then]/LinkedTo");
  // Only FuncB's entry changed: the rows are matched by key, not by name.
  EXPECT_EQ(pins_of(d.graphs_new, "Entry_0"), (std::vector<std::string>{"then", "then:modified"}));
  EXPECT_EQ(side_nodes(d.graphs_new), (std::vector<std::string>{"FuncA/Entry_0:unchanged", "FuncB/Entry_0:modified"}));
}

// An Anim Blueprint's rule graphs, all named "Transition", each holding a
// K2Node_VariableGet_0: every graph and node is shown, a save-only revision
// gives no rows, and a change to one rule marks only its own node.
TEST(GraphView, TransitionGraphsStayApartAndPairBetweenRevisions) {
  // Reads the fixture afresh on each call, so the two sides of a diff share no package. EXPECT is
  // used because gtest's ASSERT macros return void, which a lambda returning a value cannot do.
  auto read = [](const std::array<std::int32_t, 3>& flags) {
    auto pkg = read_package(test::state_machine_blueprint(flags), std::nullopt);
    EXPECT_TRUE(pkg.ok()) << pkg.error();
    return *pkg;
  };
  const UassetDiff same = diff_packages(read({1, 2, 3}), read({1, 2, 3}), std::nullopt, false);
  EXPECT_TRUE(same.changes.empty());
  EXPECT_EQ(merged_nodes(same.graphs),
            (std::vector<std::string>{"Transition (AnimStateTransitionNode_2)/K2Node_VariableGet_0:unchanged",
                                      "Transition (Idle to Run)/K2Node_VariableGet_0:unchanged",
                                      "Transition (Run to Idle)/K2Node_VariableGet_0:unchanged"}));
  EXPECT_EQ(side_nodes(same.graphs_old), merged_nodes(same.graphs));

  // Changes the middle flag from 2 to 7. The row names the graph by its transition node,
  // AnimStateTransitionNode_1, while the view names that same graph by the states it joins, "Run
  // to Idle".
  const UassetDiff d = diff_packages(read({1, 2, 3}), read({1, 7, 3}), std::nullopt, false);
  EXPECT_EQ(new_rows(d), (std::vector<std::string>{
                             "K2Node_VariableGet_0(K2Node_VariableGet in AnimStateTransitionNode_1.Transition)/"
                             "ExtraFlags=7"}));
  EXPECT_EQ(merged_nodes(d.graphs),
            (std::vector<std::string>{"Transition (AnimStateTransitionNode_2)/K2Node_VariableGet_0:unchanged",
                                      "Transition (Idle to Run)/K2Node_VariableGet_0:unchanged",
                                      "Transition (Run to Idle)/K2Node_VariableGet_0:modified"}));

  // A renamed state renames the transitions it joins, which are the same
  // graphs all the same: their nodes pair, under the new names.
  auto renamed = read_package(test::state_machine_blueprint({1, 2, 3}, "Sprint"), std::nullopt);
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  const UassetDiff r = diff_packages(read({1, 2, 3}), *renamed, std::nullopt, false);
  const std::vector<std::string> after = {"Transition (AnimStateTransitionNode_2)/K2Node_VariableGet_0:unchanged",
                                          "Transition (Idle to Sprint)/K2Node_VariableGet_0:unchanged",
                                          "Transition (Sprint to Idle)/K2Node_VariableGet_0:unchanged"};
  EXPECT_EQ(merged_nodes(r.graphs), after);
  // The old package still calls the state Run, but its view is expected under the new side's
  // names, so that paired graphs read alike in both views.
  EXPECT_EQ(side_nodes(r.graphs_old), after);
  EXPECT_EQ(side_nodes(r.graphs_new), after);
}

// Two states named Idle in two state machines: a graph name that two graph
// objects hold on either side is qualified on both sides, so the Idle both
// revisions have still pairs with itself.
TEST(GraphView, GraphsOfOneNameAreNamedApartOnBothSides) {
  // Export numbers count from 1. Both sides get 1 Walk, 2 Idle inside Walk and 3 the node; b alone
  // goes on with 4 Swim, 5 a second Idle inside Swim and 6 its node.
  Side a, b;
  for (Side* s : {&a, &b}) {
    s->pkg.exports.push_back({"AnimationStateMachineGraph", "Walk", 10, 0, 0, 0});
    s->pkg.exports.push_back({"AnimationStateGraph", "Idle", 10, 0, 0, 1});
    s->pkg.export_infos.resize(2);
    s->node("K2Node_VariableGet_0", "K2Node_VariableGet", "Idle", {pin("Value", out)});
    s->pkg.exports.back().outer_index = 2;
    // The graph's name no longer says which graph is meant once b has two called Idle, so the node
    // also points at its graph's export by number.
    s->pkg.nodes.back().graph_index = 2;
  }
  b.pkg.exports.push_back({"AnimationStateMachineGraph", "Swim", 10, 0, 0, 0});
  b.pkg.exports.push_back({"AnimationStateGraph", "Idle", 10, 0, 0, 4});
  // Three entries are there already; the two graphs just pushed bring the exports to five, and the
  // infos must match before node() appends the sixth.
  b.pkg.export_infos.resize(5);
  b.node("K2Node_VariableGet_0", "K2Node_VariableGet", "Idle", {pin("Value", out)});
  b.pkg.exports.back().outer_index = 5;
  b.pkg.nodes.back().graph_index = 5;
  const UassetDiff d = diff_packages(a.pkg, b.pkg, std::nullopt, false);
  EXPECT_EQ(merged_nodes(d.graphs), (std::vector<std::string>{"Idle (in Swim)/K2Node_VariableGet_0:added",
                                                              "Idle (in Walk)/K2Node_VariableGet_0:unchanged"}));
  // The old side has a single Idle, yet it is qualified too because the new side has two. Left
  // bare, it would not match "Idle (in Walk)" on the other side.
  EXPECT_EQ(side_nodes(d.graphs_old), (std::vector<std::string>{"Idle (in Walk)/K2Node_VariableGet_0:unchanged"}));
  // Alone on both sides, the graph keeps its own name.
  EXPECT_EQ(merged_nodes(diff_packages(a.pkg, a.pkg, std::nullopt, false).graphs),
            (std::vector<std::string>{"Idle/K2Node_VariableGet_0:unchanged"}));
}

// A self-diff under budgets from nothing to plenty: both views are cut at
// the same pin and wire, each note names only what its view left out, and
// its counts are what the view holds.
TEST(GraphView, SelfDiffCutsBothSidesAlikeAndNotesOnlyWhatWasCut) {
  Side s;
  std::vector<GraphPinRecord> pins;
  for (int p = 0; p < 4; ++p) {
    std::vector<PinLink> links;
    // The far ends are numbered p * 30 + l, from 0 to 119, so no two links are alike and 4 pins of
    // 30 links give exactly 120 wires. No Spoke node exists; the wires are collected from the
    // hub's pins alone.
    for (int l = 0; l < 30; ++l) links.push_back({kept().keep("Spoke_" + std::to_string(p * 30 + l)), "execute"});
    pins.push_back(pin("Out" + std::to_string(p), out, links));
  }
  s.node("Hub_0", "K2Node_CallFunction", "EventGraph", std::move(pins));
  // The map views its keys, so they must outlive it.
  const std::vector<std::string> keys{"Hub_0(K2Node_CallFunction)"};
  const NodeMap nodes = node_map(s.pkg.nodes, keys);
  const EdgeSet edges = collect_graph_edges(&s.pkg);
  // The totals of 4 pins and 120 wires are written into the checks below, so the test stops here
  // if the fixture gives another number.
  ASSERT_EQ(edges.size(), 120u);

  // Counts what a view really holds, as a pair of pins first and wires second.
  auto held = [](const std::vector<BlueprintGraph>& graphs) {
    std::pair<std::size_t, std::size_t> n{0, 0};
    for (const auto& g : graphs) {
      n.second += g.edges.size();
      for (const auto& node : g.nodes) n.first += node.pins.size();
    }
    return n;
  };
  // Builds the note a view should carry from its own counts. With all 4 pins and 50 wires kept,
  // the old side gives "old graph view truncated to 50 of 120 wires"; with 2 pins and no wires, "2
  // of 4 pins and 0 of 120 wires". A full view gives an empty string, returned before parts[0] is
  // read.
  auto expected_note = [](const char* label, std::pair<std::size_t, std::size_t> kept) {
    std::vector<std::string> parts;
    if (kept.first < 4) parts.push_back(std::to_string(kept.first) + " of 4 pins");
    if (kept.second < 120) parts.push_back(std::to_string(kept.second) + " of 120 wires");
    if (parts.empty()) return std::string();
    return std::string(label) + " graph view truncated to " + parts[0] + (parts.size() > 1 ? " and " + parts[1] : "");
  };
  bool wires_only = false, pins_and_wires = false;
  // Runs 61 budgets, from 0 to 59820. The odd step makes the cut fall at varied places instead of
  // on round numbers.
  for (std::uint64_t budget = 0; budget <= 60'000; budget += 997) {
    SCOPED_TRACE(budget);
    const GraphViews v = build_graph_views(nodes, nodes, edges, edges, {}, {}, budget);
    const auto old_held = held(v.old_side);
    EXPECT_EQ(old_held, held(v.new_side));
    std::vector<std::string> want;
    for (const auto& [label, kept] : {std::pair{"old", old_held}, std::pair{"new", old_held}})
      if (auto note = expected_note(label, kept); !note.empty()) want.push_back(note);
    std::vector<std::string> side_notes;
    // Notes on the merged view are set aside, since the counts here cover the two sides alone.
    // Calling rfind with position 0 can match at the very start only, which makes it a prefix
    // test.
    for (const auto& n : v.notes)
      if (n.rfind("merged ", 0) != 0) side_notes.push_back(n);
    EXPECT_EQ(side_notes, want);
    // Both flags gather over the whole sweep. Without them the loop would also pass if no budget
    // happened to cut wires while keeping all pins, or to cut a pin.
    wires_only |= old_held.first == 4 && old_held.second < 120;
    pins_and_wires |= old_held.first < 4;
  }
  // The sweep passed through both kinds of cut, and plenty cuts nothing.
  EXPECT_TRUE(wires_only);
  EXPECT_TRUE(pins_and_wires);
  // At a budget of 1048576 the whole list of notes must be empty, those on the merged view
  // included.
  EXPECT_TRUE(build_graph_views(nodes, nodes, edges, edges, {}, {}, 1u << 20).notes.empty());
}

}  // namespace
}  // namespace tw::uasset
