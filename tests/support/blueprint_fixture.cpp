/*
 * Builds small packages in memory for tests: event graphs, function graphs and state machines,
 * with pins either packed after a node's properties or stored as exports of their own, and one
 * plain package. Each builder registers imports, adds exports and returns the .uasset bytes of
 * build. Exports are numbered from 1 in the order they are added, and links, outers and object
 * properties use those numbers, often before the export exists. The constants and the order of the
 * add_export calls therefore have to change together.
 */
#include "support/blueprint_fixture.hpp"

#include <tuple>
#include <utility>
#include <vector>

#include "support/package_writer.hpp"

namespace tw::test {

std::string two_node_blueprint(const std::string& greeting, std::int32_t print_x, bool broken) {
  PackageBuilder b;
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  // The graph is export 1, so the nodes added below become 2 and 3. The pins need these numbers
  // before the nodes are added.
  constexpr std::int32_t kBegin = 2, kPrint = 3;
  auto props = [&](std::int32_t x) {
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(x)).none();
    return s.bytes();
  };
  PinDesc then;
  then.id = pin_id(1);
  then.name = "then";
  then.direction = 1;
  // A link is written at both ends: Begin's then names pin 2 of node 3, and Print's execute names
  // pin 1 of node 2.
  then.linked_to = {PinRefDesc{kPrint, pin_id(2)}};
  PinDesc execute;
  execute.id = pin_id(2);
  execute.name = "execute";
  execute.linked_to = {PinRefDesc{kBegin, pin_id(1)}};
  PinDesc text;
  text.id = pin_id(3);
  text.name = "InString";
  text.category = "string";
  text.default_value = greeting;
  const std::string begin_pins = PinBlockWriter(b.names(), kBegin).pin(then).bytes();
  const std::string print_pins = PinBlockWriter(b.names(), kPrint).pin(execute).pin(text).bytes();
  b.add_export(call_class, "Begin_0", props(0) + begin_pins, graph);
  b.add_export(call_class, "Print_0", props(print_x) + print_pins, graph);
  // The length is given because the literal holds zero bytes, and without it the string would end
  // after the first byte. Added last, the node becomes export 4 and moves no other number.
  if (broken) b.add_export(call_class, "Broken_0", std::string("\x07\x00\x00\x00\xff\xff", 6), graph);
  return b.build().uasset;
}

}  // namespace tw::test

namespace tw::test {

std::string two_function_blueprint(const TwoFunctionBlueprint& options) {
  PackageBuilder b;
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t entry_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_FunctionEntry");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  auto none = b.stream();
  none.none();
  const std::int32_t aim = b.add_export(graph_class, "Aim", none.bytes());
  const std::int32_t move = b.add_export(graph_class, "Move", none.bytes());
  auto props = [&](std::int32_t x, std::int32_t flags) {
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(x));
    s.prop("ExtraFlags", type("IntProperty"), i32_bytes(flags)).none();
    return s.bytes();
  };
  // Exports 3 and 4 are Aim's entry and call node, 5 and 6 Move's.
  struct Graph {
    std::int32_t outer, entry, call;
    std::string entry_name;
    bool wired;
  };
  // Move is wired in either case, so with aim_entry_wired false the package holds one connected
  // and one unconnected function.
  const Graph graphs[] = {{aim, 3, 4, "K2Node_FunctionEntry_0", options.aim_entry_wired},
                          {move, 5, 6, options.move_entry_name, true}};
  for (const Graph& g : graphs) {
    // Ten times the entry number keeps the pin ids of the two graphs apart: 30 and 31 for Aim, 50
    // and 51 for Move.
    const auto seed = static_cast<std::uint32_t>(g.entry * 10);
    PinDesc then;
    then.id = pin_id(seed);
    then.name = "then";
    then.direction = 1;
    PinDesc execute;
    execute.id = pin_id(seed + 1);
    execute.name = "execute";
    if (g.wired) {
      then.linked_to = {PinRefDesc{g.call, execute.id}};
      execute.linked_to = {PinRefDesc{g.entry, then.id}};
    }
    // ExtraFlags repeats the export's own number, 3 to 6, so a node can be told by its flags even
    // where names are the same, as with the two K2Node_CallFunction_0.
    b.add_export(entry_class, g.entry_name, props(0, g.entry) + PinBlockWriter(b.names(), g.entry).pin(then).bytes(),
                 g.outer);
    b.add_export(call_class, "K2Node_CallFunction_0",
                 props(200, g.call) + PinBlockWriter(b.names(), g.call).pin(execute).bytes(), g.outer);
  }
  return b.build().uasset;
}

namespace {

// The classes of a state machine's exports, imported in this order.
struct StateMachineClasses {
  // Six fields of one type, unpacked by position in the functions below: reordering them here
  // alone would compile and hand out the wrong classes.
  std::int32_t machine, state, state_graph, transition, rule_graph, variable_get;
};

StateMachineClasses state_machine_classes(PackageBuilder& b) {
  auto cls = [&](const std::string& name) { return b.add_import("/Script/AnimGraph", "Class", name); };
  StateMachineClasses c{};
  c.machine = cls("AnimationStateMachineGraph");
  c.state = cls("AnimStateNode");
  c.state_graph = cls("AnimationStateGraph");
  c.transition = cls("AnimStateTransitionNode");
  c.rule_graph = cls("AnimationTransitionGraph");
  c.variable_get = cls("K2Node_VariableGet");
  return c;
}

}  // namespace

// rule_flags[t] ends up in the ExtraFlags of the rule node of transition t, and run_state names
// the second state's graph, not its node, which stays AnimStateNode_2.
std::string state_machine_blueprint(const std::array<std::int32_t, 3>& rule_flags, const std::string& run_state) {
  PackageBuilder b;
  const auto [machine_class, state_class, state_graph_class, transition_class, rule_graph_class, get_class] =
      state_machine_classes(b);
  auto none = b.stream();
  none.none();
  // Exports: 1 the machine, 2 and 3 the states, 4 and 5 their graphs, 6 to
  // 8 the transitions, 9 to 11 their rule graphs, 12 to 14 the rule nodes.
  const std::int32_t machine = b.add_export(machine_class, "Default", none.bytes());
  // Fixed ahead because each state's BoundGraph points to a graph that is added after both states.
  const std::int32_t idle = 2, run = 3, idle_graph = 4, run_graph = 5;
  for (const auto& [name, graph] : {std::pair{"AnimStateNode_1", idle_graph}, std::pair{"AnimStateNode_2", run_graph}}) {
    auto s = b.stream();
    s.prop("BoundGraph", type("ObjectProperty"), i32_bytes(graph)).none();
    b.add_export(state_class, name, s.bytes(), machine);
  }
  b.add_export(state_graph_class, "Idle", none.bytes(), idle);
  b.add_export(state_graph_class, run_state, none.bytes(), run);
  // Source and target state of each transition; 0 means no link, so the third transition has two
  // unconnected pins.
  const std::pair<std::int32_t, std::int32_t> ends[] = {{idle, run}, {run, idle}, {0, 0}};
  for (std::int32_t t = 0; t < 3; ++t) {
    const std::int32_t index = 6 + t;
    // Gives ids 100 and 101, 110 and 111, 120 and 121; the rule pins start at 200, so they do not
    // collide.
    const auto seed = static_cast<std::uint32_t>(100 + 10 * t);
    PinDesc in;
    in.id = pin_id(seed);
    in.name = "In";
    in.category = "Transition";
    // Copied before in gets its links, so out starts without any and keeps just the category from
    // it.
    PinDesc out = in;
    out.id = pin_id(seed + 1);
    out.name = "Out";
    out.direction = 1;
    const auto [from, to] = ends[t];
    // The state exports write no pin block, so the link identifies the state by its node number;
    // the pin id repeats that number, as in node 2 with pin id 2.
    if (from != 0) in.linked_to = {PinRefDesc{from, pin_id(static_cast<std::uint32_t>(from))}};
    if (to != 0) out.linked_to = {PinRefDesc{to, pin_id(static_cast<std::uint32_t>(to))}};
    b.add_export(transition_class, "AnimStateTransitionNode_" + std::to_string(t),
                 none.bytes() + PinBlockWriter(b.names(), index).pin(in).pin(out).bytes(), machine);
  }
  // Outer 6 + t puts each rule graph inside its transition, and the rule node below goes into
  // graph 9 + t: for t = 1, transition 7 holds graph 10, which holds node 13.
  for (std::int32_t t = 0; t < 3; ++t) b.add_export(rule_graph_class, "Transition", none.bytes(), 6 + t);
  for (std::int32_t t = 0; t < 3; ++t) {
    const std::int32_t index = 12 + t;
    PinDesc value;
    value.id = pin_id(static_cast<std::uint32_t>(200 + t));
    value.name = "bIsInAir";
    value.category = "bool";
    value.direction = 1;
    auto s = b.stream();
    s.prop("ExtraFlags", type("IntProperty"), i32_bytes(rule_flags[static_cast<std::size_t>(t)])).none();
    b.add_export(get_class, "K2Node_VariableGet_0", s.bytes() + PinBlockWriter(b.names(), index).pin(value).bytes(),
                 9 + t);
  }
  return b.build().uasset;
}

std::string pin_export_state_machine_blueprint(const PinExportStateMachine& options) {
  PackageBuilder b(PackageVersions{-6, 504, 0});
  const auto [machine_class, state_class, state_graph_class, transition_class, rule_graph_class, get_class] =
      state_machine_classes(b);
  const std::int32_t pin_class = b.add_import("/Script/Engine", "Class", "EdGraphPin");
  auto none = b.stream();
  none.none();
  // Exports: 1 the machine, 2 and 3 the states, 4 and 5 their graphs, 6 the
  // transition, 7 its rule graph, 8 the rule node, 9 to 14 the pins.
  constexpr std::int32_t kIdle = 2, kRun = 3, kTransition = 6, kRule = 7;
  constexpr std::int32_t kIdleIn = 9, kIdleOut = 10, kRunIn = 11, kRunOut = 12, kFrom = 13, kTo = 14;
  auto refs = [](const std::vector<std::int32_t>& indices) {
    ByteWriter w;
    w.i32(static_cast<std::int32_t>(indices.size()));
    for (std::int32_t i : indices) w.i32(i);
    return w.bytes();
  };
  const std::int32_t machine = b.add_export(machine_class, "Default", none.bytes());
  for (const auto& [name, graph, pins] : {std::tuple{"AnimStateNode_1", 4, std::vector<std::int32_t>{kIdleIn, kIdleOut}},
                                          std::tuple{"AnimStateNode_2", 5, std::vector<std::int32_t>{kRunIn, kRunOut}}}) {
    auto s = b.stream();
    s.prop("BoundGraph", type("ObjectProperty"), i32_bytes(graph));
    s.prop("Pins", array_of(type("ObjectProperty")), refs(pins)).none();
    b.add_export(state_class, name, s.bytes(), machine);
  }
  b.add_export(state_graph_class, "Idle", none.bytes(), kIdle);
  b.add_export(state_graph_class, "Run", none.bytes(), kRun);
  auto transition = b.stream();
  transition.prop("Pins", array_of(type("ObjectProperty")), refs({kFrom, kTo})).none();
  b.add_export(transition_class, "AnimStateTransitionNode_0", transition.bytes(), machine);
  b.add_export(rule_graph_class, "Transition", none.bytes(), kTransition);
  auto rule = b.stream();
  rule.prop("NodePosX", type("IntProperty"), i32_bytes(0)).none();
  b.add_export(get_class, "K2Node_VariableGet_0", rule.bytes(), kRule);
  // Decides which state the transition leads to; without to_run it leads from Idle back to Idle
  // itself.
  const std::int32_t enters = options.to_run ? kRunIn : kIdleIn;
  auto pin = [&](std::int32_t index, const std::string& name, bool output, std::vector<std::int32_t> linked,
                 std::int32_t owner) {
    PropertyStream s = b.stream();
    s.prop("PinName", type("StrProperty"), ByteWriter().ascii(name).bytes());
    // Direction is written for outputs alone; an input carries no such property.
    if (output)
      s.prop("Direction", type("ByteProperty", {type("EEdGraphPinDirection")}),
             ByteWriter(&b.names()).fname("EGPD_Output").bytes());
    if (!linked.empty()) s.prop("LinkedTo", array_of(type("ObjectProperty")), refs(linked));
    s.none();
    // The index goes into the object's name only; the export's number comes from the order of the
    // calls below, which therefore have to run from 9 to 14. With first_pin 100, export 9 is named
    // EdGraphPin_109.
    b.add_export(pin_class, "EdGraphPin_" + std::to_string(options.first_pin + index), s.bytes() + i32_bytes(0),
                 owner);
  };
  // A state's In pin gets a link back only if the transition enters that state, so both ends of
  // each link agree.
  pin(kIdleIn, "In", false, enters == kIdleIn ? std::vector<std::int32_t>{kTo} : std::vector<std::int32_t>{}, kIdle);
  pin(kIdleOut, "Out", true, {kFrom}, kIdle);
  pin(kRunIn, "In", false, enters == kRunIn ? std::vector<std::int32_t>{kTo} : std::vector<std::int32_t>{}, kRun);
  pin(kRunOut, "Out", true, {}, kRun);
  pin(kFrom, "In", false, {kIdleOut}, kTransition);
  pin(kTo, "Out", true, {enters}, kTransition);
  return b.build().uasset;
}

std::string many_links_blueprint(std::int32_t pins, std::int32_t links, std::uint32_t seed) {
  PackageBuilder b;
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  constexpr std::int32_t kHub = 2, kSpoke = 3;
  auto props = b.stream();
  props.none();
  PinBlockWriter hub(b.names(), kHub);
  // The seed fills the top byte, so packages with different seeds below 256 link to different ids:
  // seed 0 starts at 1000, seed 1 at 16778216. More than 2^24 links in one package would reach
  // into the next seed's range.
  std::uint32_t next_id = seed * 0x01000000u + 1000;
  for (std::int32_t p = 0; p < pins; ++p) {
    PinDesc pin;
    pin.id = pin_id(static_cast<std::uint32_t>(p + 1));
    pin.name = "Out" + std::to_string(p);
    pin.direction = 1;
    pin.linked_to.reserve(static_cast<std::size_t>(links));
    // Each link takes a new id, so 3 pins of 4 links use 12 of them. Spoke's one pin has id 1 and
    // links nowhere, so the links exist on the hub's side alone.
    for (std::int32_t l = 0; l < links; ++l) pin.linked_to.push_back(PinRefDesc{kSpoke, pin_id(next_id++)});
    hub.pin(pin);
  }
  b.add_export(call_class, "Hub_0", props.bytes() + hub.bytes(), graph);
  PinDesc execute;
  execute.id = pin_id(1);
  b.add_export(call_class, "Spoke_0", props.bytes() + PinBlockWriter(b.names(), kSpoke).pin(execute).bytes(), graph);
  return b.build().uasset;
}

std::string pin_export_blueprint(const PinExportBlueprint& options) {
  PackageBuilder b(options.versions);
  b.custom_version_table = options.custom_versions;
  // Registered before the imports and exports bring in theirs, so these names come ahead of them
  // in the table.
  for (const auto& name : options.leading_names) b.names().index(name);
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  const std::int32_t pin_class = b.add_import("/Script/Engine", "Class", "EdGraphPin");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  // The pins come before their nodes in the table, as the editor saves them.
  constexpr std::int32_t kThen = 2, kPrintThen = 3, kInString = 4, kExecute = 5, kBegin = 6, kPrint = 7;
  auto object_refs = [&](const std::vector<std::int32_t>& refs) {
    ByteWriter w;
    w.i32(static_cast<std::int32_t>(refs.size()));
    for (std::int32_t r : refs) w.i32(r);
    return w.bytes();
  };
  // The pin type as the era wrote it: category, sub-category, its object,
  // the array flag (or container type), the reference and weak pointer
  // flags, the sub-category member (parent, name, GUID), the const flag.
  auto pin_type = [&](const std::string& category) {
    ByteWriter w(&b.names());
    // Both branches write the same four fields in different forms: text instead of table names,
    // and a four-byte array flag instead of a one-byte container type.
    if (options.type_names_as_strings) {
      w.fstring(category).fstring("").i32(0).i32(0);
    } else {
      w.fname(category).fname("None").i32(0).u8(0);
    }
    w.i32(0).i32(0).i32(0).fname("None").zeros(16);
    if (options.type_const_flag) w.i32(0);
    return w.bytes();
  };
  auto pin = [&](std::int32_t index, const std::string& name, bool output, const std::string& default_value,
                 const std::vector<std::int32_t>& linked, std::int32_t node) {
    PropertyStream s = b.stream();
    s.prop("PinName", type("StrProperty"), ByteWriter().ascii(name).bytes());
    if (output)
      s.prop("Direction", type("ByteProperty", {type("EEdGraphPinDirection")}),
             ByteWriter(&b.names()).fname("EGPD_Output").bytes());
    // The category follows from the pin's name: InString is a string, the others carry execution.
    s.prop("PinType", struct_type("EdGraphPinType"), pin_type(name == "InString" ? "string" : "exec"));
    if (!default_value.empty()) s.prop("DefaultValue", type("StrProperty"), ByteWriter().ascii(default_value).bytes());
    if (!linked.empty()) s.prop("LinkedTo", array_of(type("ObjectProperty")), object_refs(linked));
    s.none();
    const std::string object = "EdGraphPin_" + std::to_string(options.first_pin + index);
    b.add_export(pin_class, object, s.bytes() + i32_bytes(0), node);
  };
  // Pins name nodes 6 and 7 as their outers before those are added, and the calls go in the order
  // of the constants, 2 to 5. Unwired, neither end gets a LinkedTo property.
  pin(kThen, "then", true, "", options.wired ? std::vector<std::int32_t>{kExecute} : std::vector<std::int32_t>{},
      kBegin);
  pin(kPrintThen, "then", true, "", {}, kPrint);
  pin(kInString, "InString", false, options.greeting, {}, kPrint);
  pin(kExecute, "execute", false, "", options.wired ? std::vector<std::int32_t>{kThen} : std::vector<std::int32_t>{},
      kPrint);
  auto node = [&](const std::string& name, std::int32_t x, const std::vector<std::int32_t>& pins) {
    PropertyStream s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(x));
    s.prop("Pins", array_of(type("ObjectProperty")), object_refs(pins));
    s.none();
    b.add_export(call_class, name, s.bytes(), graph);
  };
  // Begin_0 becomes 6 and Print_0 7, matching the outers the pins were given. Print's list is 5,
  // 4, 3: the order in Pins differs from the order of the exports.
  node("Begin_0", 0, {kThen});
  node("Print_0", 300, {kExecute, kInString, kPrintThen});
  return b.build().uasset;
}

std::string unversioned_package(const std::string& name) {
  PackageBuilder b(PackageVersions{-8, 0, 0});
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMesh");
  auto s = b.stream();
  // The name serves as the Title text and as the export's name, so packages built with different
  // names differ in both.
  s.prop("Title", type("StrProperty"), ByteWriter().ascii(name).bytes()).none();
  b.add_export(cls, name, s.bytes());
  return b.build().uasset;
}

}  // namespace tw::test
