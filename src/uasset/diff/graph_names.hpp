#pragma once
// Graphs that share a name (two states "Idle" in two state machines, two
// transitions between the same states) would merge into one graph of the
// views, their nodes of equal names overwriting each other. A name that
// more than one graph object holds on either side is qualified on both
// sides by the graph's export key ("Idle (in Locomotion.AnimStateNode_1)"),
// decided for both sides together as the keys are, so that a graph that
// did not change keeps its name and pairs with itself. A graph object both
// sides hold under names of its own making that differ (a transition "Idle
// to Run" whose state became "Sprint") is shown under the new side's name
// on both, for the same reason.

#include <string>
#include <vector>

#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// One side's nodes, with its exports and their joint property keys (in
// table order); any pointer may be null for an absent side.
struct GraphNamingSide {
  std::vector<GraphNodeRecord>* nodes = nullptr;
  const std::vector<PackageExport>* exports = nullptr;
  const std::vector<std::string>* keys = nullptr;
};

void name_shared_graphs_apart(const GraphNamingSide& old_side, const GraphNamingSide& new_side);

}  // namespace tw::uasset
