#pragma once
// The Blueprint graph views of a comparison: the merged view (one list of
// graphs covering both sides, every node and wire with its status) and the
// per-side views (every node field and pin of one side, marked against the
// other side), with their JSON forms. Built from data already in memory.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "uasset/diff/change_rows.hpp"
#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

enum class DiffStatus { added, removed, unchanged, modified };
std::string_view diff_status_text(DiffStatus status);

// One wire, always from the output pin to the input pin; ordered field by
// field, each bytewise.
struct EdgeKey {
  std::string graph;
  std::string from_node;
  std::string from_pin;
  std::string to_node;
  std::string to_pin;
  friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
using EdgeSet = std::set<EdgeKey>;

// (graph name, node name) -> node; a later node of an equal key wins.
using NodeMap = std::map<std::pair<std::string, std::string>, const GraphNodeRecord*>;

using TouchedNodes = std::set<std::string, std::less<>>;  // looked up by views too
using ChangedPins = std::set<std::pair<std::string, std::string>>;  // (node name, pin key)

struct GraphPin {
  std::string name;  // the pin's key, not its name
  bool output = false;
  std::string category;
  bool is_connected = false;
  std::optional<DiffStatus> status;
  std::optional<std::string> default_value;
  std::optional<std::string> sub_object;
  std::optional<std::string> container;
  std::optional<std::string> display_name;
  bool hidden = false;
  bool advanced = false;
};

struct GraphEdge {
  std::string from_node;
  std::string from_pin;
  std::string to_node;
  std::string to_pin;
  DiffStatus status = DiffStatus::unchanged;
};

struct GraphNode {
  std::string name;
  std::string class_name;
  std::int32_t pos_x = 0;
  std::int32_t pos_y = 0;
  std::optional<std::string> title;
  DiffStatus status = DiffStatus::unchanged;
  std::vector<GraphPin> pins;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::optional<std::string> comment_color;
  std::optional<std::string> enabled_state;
  bool pure = false;
  std::optional<std::string> comment;
  bool comment_bubble_visible = false;
  bool advanced_pins_expanded = false;
};

struct BlueprintGraph {
  std::string name;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
};

struct MergedGraphNode {
  std::string name;
  std::string class_name;
  std::int32_t pos_x = 0;
  std::int32_t pos_y = 0;
  std::optional<std::string> title;
  DiffStatus status = DiffStatus::unchanged;
};

struct MergedGraph {
  std::string name;
  std::vector<MergedGraphNode> nodes;
  std::vector<GraphEdge> edges;
};

NodeMap node_map(const std::vector<GraphNodeRecord>& nodes);

// Every wire of a package once, seen from either of its pins.
EdgeSet collect_graph_edges(const UassetPackage* package);

// From the row paths of the full, sorted change list: the text before each
// path's first "(" is touched; "/Pins[<key>]" names a changed pin.
void note_touched_path(std::string_view path, TouchedNodes& touched, ChangedPins& changed);
void touched_nodes_and_changed_pins(const std::vector<PropertyChange>& changes, TouchedNodes& touched,
                                    ChangedPins& changed);

std::vector<MergedGraph> build_merged_view(const NodeMap& old_nodes, const NodeMap& new_nodes,
                                           const EdgeSet& old_edges, const EdgeSet& new_edges,
                                           const TouchedNodes& touched);

// One side's view; `only_here` is removed for the old side, added for the new.
std::vector<BlueprintGraph> build_graph_view(const NodeMap& this_nodes, const NodeMap& other_nodes,
                                             const EdgeSet& this_edges, const EdgeSet& other_edges,
                                             const TouchedNodes& touched, const ChangedPins& changed,
                                             DiffStatus only_here);

// "EventGraph" first, then bytewise (a prefix first).
bool event_graph_first(const std::string& a, const std::string& b);

// JSON forms, keys in the order the interface reads them. The records are
// taken by value: move them in when they are no longer needed.
Json serialize_graph_edges(std::vector<GraphEdge> edges);
void serialize_blueprint_graphs(Json& out, const std::string& key, std::vector<BlueprintGraph> graphs);
Json merged_graphs_json(std::vector<MergedGraph> graphs);

}  // namespace tw::uasset
