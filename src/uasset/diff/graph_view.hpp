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
#include <unordered_set>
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
// field, each bytewise. The texts are borrowed from the side's node records.
struct EdgeKey {
  std::string_view graph;
  std::string_view from_node;
  std::string_view from_pin;
  std::string_view to_node;
  std::string_view to_pin;
  friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
// Sorted, each wire once (a wire is seen from both of its pins): a forged
// node may hold millions of links, so the set is kept compact.
using EdgeSet = std::vector<EdgeKey>;

// A node and the prefix of its rows (its export's key).
struct ViewNode {
  const GraphNodeRecord* node = nullptr;
  std::string_view key;
};
// (graph name, node name) -> node, in key order, each key once: a later
// node of an equal key wins. The texts are borrowed.
struct NodeEntry {
  std::pair<std::string_view, std::string_view> first;
  ViewNode second;
};
using NodeMap = std::vector<NodeEntry>;

// Matched by the node's row key, so two nodes of one name in two graphs
// (kept apart by their keys) are told apart.
using TouchedNodes = std::set<std::string, std::less<>>;
// (node key, pin key), looked up by views too.
struct PinOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return std::pair<std::string_view, std::string_view>(a.first, a.second) <
           std::pair<std::string_view, std::string_view>(b.first, b.second);
  }
};
using ChangedPins = std::set<std::pair<std::string, std::string>, PinOrder>;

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

// `keys` holds each node's row key, in node order (nodes past its end are
// keyed "<name>(<class>)").
NodeMap node_map(const std::vector<GraphNodeRecord>& nodes, const std::vector<std::string>& keys);
// The map views `keys` (and `nodes`): temporaries would leave it dangling.
NodeMap node_map(const std::vector<GraphNodeRecord>& nodes, std::vector<std::string>&& keys) = delete;
NodeMap node_map(std::vector<GraphNodeRecord>&& nodes, const std::vector<std::string>& keys) = delete;

// Every wire of a package once, seen from either of its pins; borrows the
// package's node records.
EdgeSet collect_graph_edges(const UassetPackage* package);

// The graph sets of a comparison's change rows. A row belongs to the node
// whose row key is its whole path or its path up to a "/" following the
// key's closing ")" (the longest such key, should forged names nest); a
// row "<key>/Pins[<pin key>]", with "/DefaultValue" or "/LinkedTo" after
// it, names a changed pin. Rows of no node (payload and companion rows of
// other exports) touch nothing.
class GraphSets {
 public:
  GraphSets() = default;
  // The keys are borrowed and must outlive the sets' use.
  void add_node_keys(const std::vector<std::string>& keys);
  void note(std::string_view path);

  // Empty sets over these sets' keys (which must outlive them), for rows
  // noted apart; `join` adds what they noted.
  GraphSets piece() const;
  void join(GraphSets&& piece);

  TouchedNodes touched;
  ChangedPins changed;

 private:
  // A piece's are its whole's (`keys_`), others' their own.
  std::unordered_set<std::string_view> own_keys_;
  const std::unordered_set<std::string_view>* keys_ = nullptr;
  std::size_t longest_ = 0;
};

// The three views of a comparison and what their bound left out.
struct GraphViews {
  std::vector<MergedGraph> merged;
  std::vector<BlueprintGraph> old_side;
  std::vector<BlueprintGraph> new_side;
  std::vector<std::string> notes;  // one line per view that was cut
};

// The views hold every node; pins and wires are estimated at their written
// size and held while `budget_bytes` lasts, shared evenly (what one part
// leaves unused passes to the next) by the two views' pins, the merged
// view's wires, then the two views' wires. The old and new parts of one
// kind share alike: each gets half, or what it needs when that is less, so
// the two sides of a self-diff are cut at the same place. A part that runs
// out keeps the pins or wires that came first in key order, and a note per
// cut view tells how many of how many it shows of what was cut (pins,
// wires or both).
GraphViews build_graph_views(const NodeMap& old_nodes, const NodeMap& new_nodes, const EdgeSet& old_edges,
                             const EdgeSet& new_edges, const TouchedNodes& touched, const ChangedPins& changed,
                             std::uint64_t budget_bytes);

// "EventGraph" first, then bytewise (a prefix first).
bool event_graph_first(const std::string& a, const std::string& b);

// JSON forms, keys in the order the interface reads them. The records are
// taken by value: move them in when they are no longer needed.
Json serialize_graph_edges(std::vector<GraphEdge> edges);
void serialize_blueprint_graphs(Json& out, const std::string& key, std::vector<BlueprintGraph> graphs);
Json merged_graphs_json(std::vector<MergedGraph> graphs);

}  // namespace tw::uasset
