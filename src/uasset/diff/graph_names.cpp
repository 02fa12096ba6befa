#include "uasset/diff/graph_names.hpp"

#include <map>
#include <set>
#include <string_view>

namespace tw::uasset {

namespace {

bool complete(const GraphNamingSide& s) { return s.nodes && s.exports && s.keys; }

bool is_graph_export(const GraphNamingSide& s, std::int32_t index) {
  return index > 0 && static_cast<std::size_t>(index) <= s.exports->size() &&
         static_cast<std::size_t>(index) <= s.keys->size();
}

// What tells the graph apart, from its key "<name>(<class>[ in <outers>][ #n])":
// its outers and number when the key has them, else its class.
std::string qualifier(const GraphNamingSide& s, std::int32_t index) {
  const auto at = static_cast<std::size_t>(index) - 1;
  const std::string& name = (*s.exports)[at].object_name;
  std::string_view key = (*s.keys)[at];
  if (key.size() < name.size() + 2 || key.substr(0, name.size()) != name || key[name.size()] != '(' ||
      key.back() != ')')
    return std::string(key);
  const std::string_view inner = key.substr(name.size() + 1, key.size() - name.size() - 2);
  for (std::string_view mark : {std::string_view(" in "), std::string_view(" #")}) {
    const std::size_t from = inner.find(mark);
    if (from != std::string_view::npos) return std::string(inner.substr(from + 1));
  }
  return std::string(inner);
}

// A graph object both sides hold (one joint key) whose shown name differs
// between them, a transition whose state was renamed, takes the new side's
// name on the old side too, so that it pairs with itself.
void align_names_of_kept_graphs(const GraphNamingSide& old_side, const GraphNamingSide& new_side) {
  if (!complete(old_side) || !complete(new_side)) return;
  std::map<std::string_view, std::string_view> new_names;  // by joint key
  for (const auto& node : *new_side.nodes)
    if (is_graph_export(new_side, node.graph_index))
      new_names.try_emplace((*new_side.keys)[static_cast<std::size_t>(node.graph_index) - 1], node.graph);
  for (auto& node : *old_side.nodes) {
    if (!is_graph_export(old_side, node.graph_index)) continue;
    auto it = new_names.find((*old_side.keys)[static_cast<std::size_t>(node.graph_index) - 1]);
    if (it != new_names.end() && it->second != node.graph) node.graph = std::string(it->second);
  }
}

}  // namespace

void name_shared_graphs_apart(const GraphNamingSide& old_side, const GraphNamingSide& new_side) {
  // First, so that a name the old side now holds twice is told apart below.
  align_names_of_kept_graphs(old_side, new_side);
  const GraphNamingSide* sides[2] = {&old_side, &new_side};
  // Graph objects by name, each side apart.
  std::map<std::string, std::set<std::int32_t>, std::less<>> graphs[2];
  for (std::size_t s = 0; s < 2; ++s) {
    if (!complete(*sides[s])) continue;
    for (const auto& node : *sides[s]->nodes)
      if (is_graph_export(*sides[s], node.graph_index)) graphs[s][node.graph].insert(node.graph_index);
  }
  std::set<std::string, std::less<>> shared;
  for (const auto& side : graphs)
    for (const auto& [name, objects] : side)
      if (objects.size() > 1) shared.insert(name);
  if (shared.empty()) return;
  for (std::size_t s = 0; s < 2; ++s) {
    if (!complete(*sides[s])) continue;
    std::map<std::int32_t, std::string> renamed;
    for (auto& node : *sides[s]->nodes) {
      if (!is_graph_export(*sides[s], node.graph_index) || !shared.contains(node.graph)) continue;
      auto [it, fresh] = renamed.try_emplace(node.graph_index);
      if (fresh) it->second = node.graph + " (" + qualifier(*sides[s], node.graph_index) + ")";
      node.graph = it->second;
    }
  }
}

}  // namespace tw::uasset
