#pragma once
// A state machine keeps each transition's rule in a graph of its own, always
// named "Transition", whose outer is the transition node: the graphs' names
// do not tell them apart, the states a transition joins do, as the editor
// titles it ("Idle to Run"). The graph nodes of such graphs are named for
// their graph "<graph name> (<from state> to <to state>)".

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "uasset/parser/graph_pin_exports.hpp"
#include "uasset/parser/graph_pins.hpp"
#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

inline constexpr std::string_view kTransitionNodeClass = "AnimStateTransitionNode";

// The nodes a transition node's pins link to (package indexes; 0 when a pin
// has no link): its input comes from the state it leaves, its output goes
// to the state it enters.
struct TransitionEnds {
  std::int32_t from = 0;
  std::int32_t to = 0;
};

TransitionEnds transition_ends(const PinsRead& pins, const PinIds& ids);

// The ends of the transition nodes whose pins are exports of their own
// (packages saved before UE 4.13): a pin export of a transition node links
// to a pin export of the state. Ends already known are kept.
void add_transition_ends_from_pin_exports(const std::vector<PinExport>& pins,
                                          const std::vector<PackageExport>& exports,
                                          std::unordered_map<std::int32_t, TransitionEnds>& ends);

// Gives each node of a graph whose outer is a transition node the graph's
// name as above, a state named by its bound graph (the name the user gave
// it). When an end is not known the transition node's own name stands for
// both. `keys` are the exports' property keys, `ends` the transition nodes'
// ends by package index.
void name_transition_graphs(std::vector<GraphNodeRecord>& nodes, const std::vector<PackageExport>& exports,
                            const std::vector<std::string>& keys, const PropertyRows& properties,
                            const std::unordered_map<std::int32_t, TransitionEnds>& ends);

}  // namespace tw::uasset
