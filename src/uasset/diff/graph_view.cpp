#include "uasset/diff/graph_view.hpp"

#include <algorithm>

#include "uasset/diff/pin_keys.hpp"

namespace tw::uasset {
namespace {

bool is_comment_class(const std::string& cls) {
  return cls == "EdGraphNode_Comment" || cls == "MaterialExpressionComment";
}

std::optional<std::string> non_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> container_text(std::uint8_t type) {
  switch (type) {
    case 1: return "array";
    case 2: return "set";
    case 3: return "map";
    default: return std::nullopt;
  }
}

GraphPin pin_view(const std::string& key, const GraphPinRecord& pin, std::optional<DiffStatus> status) {
  GraphPin p;
  p.name = key;
  p.output = pin.direction == kPinOutput;
  p.category = pin.category;
  p.is_connected = !pin.links.empty();
  p.status = status;
  p.default_value = non_empty(pin.default_value);
  p.sub_object = non_empty(pin.sub_category_object);
  p.container = container_text(pin.container_type);
  p.display_name = non_empty(pin.display_name);
  p.hidden = pin.hidden;
  p.advanced = pin.advanced;
  return p;
}

GraphNode node_view(const GraphNodeRecord& n, DiffStatus status, std::vector<GraphPin> pins) {
  GraphNode g;
  g.name = n.name;
  g.class_name = n.class_name;
  g.pos_x = n.pos_x;
  g.pos_y = n.pos_y;
  g.title = n.title;
  g.status = status;
  g.pins = std::move(pins);
  if (is_comment_class(n.class_name)) {
    if (n.width > 0) g.width = n.width;
    if (n.height > 0) g.height = n.height;
  }
  g.comment_color = n.comment_color;
  g.enabled_state = n.enabled_state;
  g.pure = n.pure;
  g.comment = n.comment;
  g.comment_bubble_visible = n.comment_bubble_visible;
  g.advanced_pins_expanded = n.advanced_pins_expanded;
  return g;
}

GraphEdge edge_view(const EdgeKey& k, DiffStatus status) {
  return GraphEdge{k.from_node, k.from_pin, k.to_node, k.to_pin, status};
}

// The graph of that name, created at its first use; names arrive mostly in
// order, so the last graph is tried first.
template <class Graph>
Graph& graph_named(std::vector<Graph>& graphs, std::map<std::string, std::size_t>& index, const std::string& name) {
  auto [it, fresh] = index.try_emplace(name, graphs.size());
  if (fresh) {
    graphs.emplace_back();
    graphs.back().name = name;
  }
  return graphs[it->second];
}

template <class Graph>
void order_graphs(std::vector<Graph>& graphs) {
  std::stable_sort(graphs.begin(), graphs.end(),
                   [](const Graph& a, const Graph& b) { return event_graph_first(a.name, b.name); });
}

// An object with room for its keys (ordered objects are vectors: without
// the room each grows through several copies).
Json object_with(std::size_t keys) {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(keys);
  return j;
}

// An array with room for its elements.
Json array_with(std::size_t n) {
  Json j = Json::array();
  j.get_ref<Json::array_t&>().reserve(n);
  return j;
}

// The writers take their records by value: a caller that is done with them
// moves them in and no text is copied.
Json pin_json(GraphPin p) {
  Json j = object_with(11);
  j["name"] = std::move(p.name);
  j["direction"] = p.output ? "output" : "input";
  j["category"] = std::move(p.category);
  j["isConnected"] = p.is_connected;
  if (p.status) j["status"] = std::string(diff_status_text(*p.status));
  if (p.default_value) j["defaultValue"] = std::move(*p.default_value);
  if (p.sub_object) j["subObject"] = std::move(*p.sub_object);
  if (p.container) j["container"] = std::move(*p.container);
  if (p.display_name) j["displayName"] = std::move(*p.display_name);
  if (p.hidden) j["hidden"] = true;
  if (p.advanced) j["advanced"] = true;
  return j;
}

// The fields a graph node and a merged-view node share, in the order the
// page reads them.
template <typename Node>
Json node_head_json(Node& n, std::size_t fields) {
  Json j = object_with(fields);
  j["name"] = std::move(n.name);
  j["class"] = std::move(n.class_name);
  j["posX"] = n.pos_x;
  j["posY"] = n.pos_y;
  if (n.title) j["title"] = std::move(*n.title);
  j["status"] = std::string(diff_status_text(n.status));
  return j;
}

Json node_json(GraphNode n) {
  Json j = node_head_json(n, 15);
  Json pins = array_with(n.pins.size());
  for (auto& p : n.pins) pins.push_back(pin_json(std::move(p)));
  j["pins"] = std::move(pins);
  if (n.width) j["width"] = *n.width;
  if (n.height) j["height"] = *n.height;
  if (n.comment_color) j["commentColor"] = std::move(*n.comment_color);
  if (n.enabled_state) j["enabledState"] = std::move(*n.enabled_state);
  if (n.pure) j["pure"] = true;
  if (n.comment) j["comment"] = std::move(*n.comment);
  if (n.comment_bubble_visible) j["commentBubbleVisible"] = true;
  if (n.advanced_pins_expanded) j["advancedPinsExpanded"] = true;
  return j;
}

Json merged_node_json(MergedGraphNode n) { return node_head_json(n, 6); }

}  // namespace

std::string_view diff_status_text(DiffStatus status) {
  switch (status) {
    case DiffStatus::added: return "added";
    case DiffStatus::removed: return "removed";
    case DiffStatus::unchanged: return "unchanged";
    case DiffStatus::modified: return "modified";
  }
  return "unchanged";
}

NodeMap node_map(const std::vector<GraphNodeRecord>& nodes) {
  NodeMap m;
  for (const auto& n : nodes) m[{n.graph, n.name}] = &n;
  return m;
}

EdgeSet collect_graph_edges(const UassetPackage* package) {
  EdgeSet edges;
  if (!package) return edges;
  for (const auto& node : package->nodes)
    for (const auto& pin : node.pins)
      for (const auto& link : pin.links) {
        if (pin.direction == kPinOutput)
          edges.insert({node.graph, node.name, pin.name, link.node, link.pin});
        else
          edges.insert({node.graph, link.node, link.pin, node.name, pin.name});
      }
  return edges;
}

void note_touched_path(std::string_view path, TouchedNodes& touched, ChangedPins& changed) {
  static constexpr std::string_view kPins = "/Pins[";
  const std::string_view node = path.substr(0, path.find('('));
  const std::size_t at = path.find(kPins);
  if (at != std::string_view::npos) {
    const std::size_t start = at + kPins.size();
    const std::size_t end = path.find(']', start);
    if (end != std::string_view::npos) changed.emplace(std::string(node), std::string(path.substr(start, end - start)));
  }
  if (touched.find(node) == touched.end()) touched.emplace(node);
}

void touched_nodes_and_changed_pins(const std::vector<PropertyChange>& changes, TouchedNodes& touched,
                                    ChangedPins& changed) {
  for (const auto& row : changes) note_touched_path(row.path, touched, changed);
}

std::vector<MergedGraph> build_merged_view(const NodeMap& old_nodes, const NodeMap& new_nodes,
                                           const EdgeSet& old_edges, const EdgeSet& new_edges,
                                           const TouchedNodes& touched) {
  std::vector<MergedGraph> graphs;
  if (old_nodes.empty() && new_nodes.empty()) return graphs;
  std::map<std::string, std::size_t> index;
  auto o = old_nodes.begin();
  auto n = new_nodes.begin();
  while (o != old_nodes.end() || n != new_nodes.end()) {
    const bool only_old = n == new_nodes.end() || (o != old_nodes.end() && o->first < n->first);
    const bool only_new = o == old_nodes.end() || (n != new_nodes.end() && n->first < o->first);
    DiffStatus status;
    const GraphNodeRecord* shown;
    if (only_old) {
      status = DiffStatus::removed;
      shown = o->second;
      ++o;
    } else if (only_new) {
      status = DiffStatus::added;
      shown = n->second;
      ++n;
    } else {
      shown = n->second;
      status = touched.count(shown->name) ? DiffStatus::modified : DiffStatus::unchanged;
      ++o;
      ++n;
    }
    graph_named(graphs, index, shown->graph)
        .nodes.push_back({shown->name, shown->class_name, shown->pos_x, shown->pos_y, shown->title, status});
  }
  auto a = old_edges.begin();
  auto b = new_edges.begin();
  while (a != old_edges.end() || b != new_edges.end()) {
    const bool only_old = b == new_edges.end() || (a != old_edges.end() && *a < *b);
    const bool only_new = a == old_edges.end() || (b != new_edges.end() && *b < *a);
    const EdgeKey& key = only_old ? *a : *b;
    const DiffStatus status = only_old ? DiffStatus::removed : only_new ? DiffStatus::added : DiffStatus::unchanged;
    graph_named(graphs, index, key.graph).edges.push_back(edge_view(key, status));
    if (!only_new) ++a;
    if (!only_old) ++b;
  }
  order_graphs(graphs);
  return graphs;
}

std::vector<BlueprintGraph> build_graph_view(const NodeMap& this_nodes, const NodeMap& other_nodes,
                                             const EdgeSet& this_edges, const EdgeSet& other_edges,
                                             const TouchedNodes& touched, const ChangedPins& changed,
                                             DiffStatus only_here) {
  std::vector<BlueprintGraph> graphs;
  if (this_nodes.empty()) return graphs;
  std::map<std::string, std::size_t> index;
  for (const auto& [key, node] : this_nodes) {
    auto other = other_nodes.find(key);
    const bool both = other != other_nodes.end();
    const DiffStatus status =
        both ? (touched.count(node->name) ? DiffStatus::modified : DiffStatus::unchanged) : only_here;
    std::set<std::string> other_keys;
    if (both)
      for (auto& [k, p] : unique_pin_keys(other->second->pins)) other_keys.insert(std::move(k));
    std::vector<GraphPin> pins;
    for (const auto& [k, pin] : unique_pin_keys(node->pins)) {
      std::optional<DiffStatus> pin_status;
      if (both) {
        if (!other_keys.count(k)) pin_status = only_here;
        else if (changed.count({node->name, k})) pin_status = DiffStatus::modified;
      }
      pins.push_back(pin_view(k, *pin, pin_status));
    }
    graph_named(graphs, index, node->graph).nodes.push_back(node_view(*node, status, std::move(pins)));
  }
  for (const auto& key : this_edges) {
    const DiffStatus status = other_edges.count(key) ? DiffStatus::unchanged : only_here;
    graph_named(graphs, index, key.graph).edges.push_back(edge_view(key, status));
  }
  order_graphs(graphs);
  return graphs;
}

bool event_graph_first(const std::string& a, const std::string& b) {
  const bool a_event = a == "EventGraph";
  const bool b_event = b == "EventGraph";
  if (a_event != b_event) return a_event;
  return a < b;
}

Json serialize_graph_edges(std::vector<GraphEdge> edges) {
  Json out = array_with(edges.size());
  for (auto& e : edges) {
    Json j = object_with(5);
    j["fromNode"] = std::move(e.from_node);
    j["fromPin"] = std::move(e.from_pin);
    j["toNode"] = std::move(e.to_node);
    j["toPin"] = std::move(e.to_pin);
    j["status"] = std::string(diff_status_text(e.status));
    out.push_back(std::move(j));
  }
  return out;
}

namespace {

// One side's graphs and the merged view are written alike; only the node
// records differ.
template <typename Graph, typename NodeWriter>
Json graphs_json(std::vector<Graph> graphs, NodeWriter write_node) {
  Json list = Json::array();
  for (auto& g : graphs) {
    Json j;
    j["name"] = std::move(g.name);
    Json nodes = array_with(g.nodes.size());
    for (auto& n : g.nodes) nodes.push_back(write_node(std::move(n)));
    j["nodes"] = std::move(nodes);
    j["edges"] = serialize_graph_edges(std::move(g.edges));
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace

void serialize_blueprint_graphs(Json& out, const std::string& key, std::vector<BlueprintGraph> graphs) {
  out[key] = graphs_json(std::move(graphs), node_json);
}

Json merged_graphs_json(std::vector<MergedGraph> graphs) { return graphs_json(std::move(graphs), merged_node_json); }

}  // namespace tw::uasset
