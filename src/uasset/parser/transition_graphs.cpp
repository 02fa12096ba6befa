/*
 * Works out which two states each transition node joins and writes them into the graph name of the
 * nodes inside that transition's graph. The ends come from a node's own pins and links, or from
 * pin exports matched by object name; both ways fill a TransitionEnds in which 0 means not yet
 * known. The naming step runs last, since it reads the finished map of ends, keyed by the
 * transition node's package index.
 */
#include "uasset/parser/transition_graphs.hpp"

#include <optional>
#include <string>

namespace tw::uasset {

namespace {

// Package indexes count exports from 1, so index 1 is exports[0]; zero, negative and too large
// indexes give null.
const PackageExport* export_at(const std::vector<PackageExport>& exports, std::int32_t index) {
  if (index <= 0 || static_cast<std::size_t>(index) > exports.size()) return nullptr;
  return &exports[static_cast<std::size_t>(index) - 1];
}

// A state's name: its bound graph's, else its node's.
std::optional<std::string> state_name(const std::vector<PackageExport>& exports, const std::vector<std::string>& keys,
                                      const PropertyRows& properties, std::int32_t index) {
  const PackageExport* state = export_at(exports, index);
  if (!state) return std::nullopt;
  const auto at = static_cast<std::size_t>(index) - 1;
  if (at < keys.size()) {
    auto it = properties.find(keys[at] + "/BoundGraph");
    if (it != properties.end()) {
      std::string_view v = it->second;
      // Strips the quotes around the row's value: 'Idle' with its quotes is 6 characters, and
      // substr(1, 4) leaves Idle. A value not quoted on both sides falls through to the node's
      // object name.
      if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
    }
  }
  return state->object_name;
}

}  // namespace

TransitionEnds transition_ends(const PinsRead& pins, const PinIds& ids) {
  TransitionEnds ends;
  for (const auto& link : ids.links) {
    // A link whose pin number lies outside the pins read is skipped, as it has no direction to go
    // by.
    if (link.pin >= pins.pins.size()) continue;
    std::int32_t& end = pins.pins[link.pin].direction == kPinOutput ? ends.to : ends.from;
    // The first link in each direction wins; later ones find the end set.
    if (end == 0) end = link.owner;
  }
  return ends;
}

void add_transition_ends_from_pin_exports(const std::vector<PinExport>& pins,
                                          const std::vector<PackageExport>& exports,
                                          std::unordered_map<std::int32_t, TransitionEnds>& ends) {
  auto is_transition = [&](std::int32_t index) {
    const PackageExport* e = export_at(exports, index);
    return e && e->class_name == kTransitionNodeClass;
  };
  // The owner of each pin export by object name (of a repeated name the
  // first, as when pins are given to their nodes).
  std::unordered_map<std::string_view, std::int32_t> owner_by_name;
  bool any = false;
  for (const PinExport& p : pins) {
    owner_by_name.try_emplace(p.object_name, p.outer_index);
    any = any || is_transition(p.outer_index);
  }
  // Without a pin owned by a transition node the map is left untouched.
  if (!any) return;
  for (const PinExport& p : pins) {
    if (!is_transition(p.outer_index)) continue;
    // This creates the entry even if no link resolves; its zero ends then give no state name, and
    // the transition node's own name is used.
    TransitionEnds& known = ends[p.outer_index];
    std::int32_t& end = p.direction == kPinOutput ? known.to : known.from;
    for (const auto& linked : p.linked_to) {
      if (end != 0) break;
      // A link back to a pin of the same node names no state, so the search goes on to the next
      // link.
      if (auto it = owner_by_name.find(linked); it != owner_by_name.end() && it->second != p.outer_index)
        end = it->second;
    }
  }
}

void name_transition_graphs(std::vector<GraphNodeRecord>& nodes, const std::vector<PackageExport>& exports,
                            const std::vector<std::string>& keys, const PropertyRows& properties,
                            const std::unordered_map<std::int32_t, TransitionEnds>& ends) {
  std::unordered_map<std::int32_t, std::optional<std::string>> names;  // by graph
  for (auto& node : nodes) {
    // The result is cached per graph, also when it is nullopt, so the other nodes of an ordinary
    // graph skip the lookups and keep their names.
    auto [it, fresh] = names.try_emplace(node.graph_index);
    if (fresh) {
      const PackageExport* graph = export_at(exports, node.graph_index);
      const PackageExport* transition = graph ? export_at(exports, graph->outer_index) : nullptr;
      if (!transition || transition->class_name != kTransitionNodeClass) continue;
      std::optional<std::string> from, to;
      if (auto e = ends.find(graph->outer_index); e != ends.end()) {
        from = state_name(exports, keys, properties, e->second.from);
        to = state_name(exports, keys, properties, e->second.to);
      }
      it->second = graph->object_name + " (" +
                   (from && to ? *from + " to " + *to : transition->object_name) + ")";
    }
    if (it->second) node.graph = *it->second;
  }
}

}  // namespace tw::uasset
