#include "uasset/diff/graph_view.hpp"

#include <algorithm>
#include <atomic>
#include <span>
#include <tuple>
#include <unordered_map>

#include "core/side_by_side.hpp"
#include "uasset/diff/pin_keys.hpp"

namespace tw::uasset {
namespace {

// Fewer nodes than this (both sides') make the views on one thread.
constexpr std::size_t kNodesWorthAThread = 2048;

bool is_comment_class(const std::string& cls) {
  return cls == "EdGraphNode_Comment" || cls == "MaterialExpressionComment";
}

std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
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

// Fills a node made empty where its graph's list has its place.
void fill_node_view(GraphNode& g, const GraphNodeRecord& n, DiffStatus status) {
  g.name = n.name;
  g.class_name = n.class_name;
  g.pos_x = n.pos_x;
  g.pos_y = n.pos_y;
  g.title = n.title;
  g.status = status;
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
}

GraphEdge edge_view(const EdgeKey& k, DiffStatus status) {
  return GraphEdge{std::string(k.from_node), std::string(k.from_pin), std::string(k.to_node), std::string(k.to_pin),
                   status};
}

// Graphs by name, as they are created, and the last one asked for: nodes
// and wires come by graph, so most asks are for the graph before.
struct GraphIndex {
  std::map<std::string, std::size_t, std::less<>> by_name;
  std::size_t last = static_cast<std::size_t>(-1);
};

// The position of the graph of that name, created at its first use.
template <class Graph>
std::size_t graph_at(std::vector<Graph>& graphs, GraphIndex& index, std::string_view name) {
  if (index.last < graphs.size() && graphs[index.last].name == name) return index.last;
  auto it = index.by_name.find(name);
  if (it != index.by_name.end()) return index.last = it->second;
  index.by_name.emplace(std::string(name), graphs.size());
  graphs.emplace_back();
  graphs.back().name = std::string(name);
  return index.last = graphs.size() - 1;
}

// How many items from `it` on belong to its graph: the sequences are in
// graph order, so each graph's items come together and its list gets its
// room at once, instead of growing through copies that a freeing
// allocator may keep for a while.
template <class It, class GraphOf>
std::size_t graph_run(It it, It end, GraphOf graph_of) {
  if (it == end) return 0;
  const std::string_view graph = graph_of(*it);
  std::size_t n = 0;
  for (; it != end && graph_of(*it) == graph; ++it) ++n;
  return n;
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

NodeMap node_map(const std::vector<GraphNodeRecord>& nodes, const std::vector<std::string>& keys) {
  NodeMap all;
  all.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GraphNodeRecord& n = nodes[i];
    all.push_back({{n.graph, n.name}, ViewNode{&n, i < keys.size() ? std::string_view(keys[i]) : std::string_view()}});
  }
  std::stable_sort(all.begin(), all.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.first < b.first; });
  NodeMap m;
  m.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i + 1 == all.size() || all[i + 1].first != all[i].first) m.push_back(all[i]);
  return m;
}

namespace {

// The texts of a side's wires, each once, numbered as first met: a wire is
// then five numbers, sorted far more cheaply than five texts that share
// long prefixes (node names differ only in their ends).
class WireTexts {
 public:
  explicit WireTexts(std::size_t room) { ids_.reserve(room); }
  std::uint32_t id(std::string_view text) {
    const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    return it->second;
  }
  // Each text's place in bytewise order, by its number; the texts in that
  // order. The texts are distinct, so places compare as their texts do.
  std::vector<std::uint32_t> ranks(std::vector<std::string_view>& sorted) const {
    std::vector<std::uint32_t> by_text(texts_.size());
    for (std::size_t i = 0; i < by_text.size(); ++i) by_text[i] = static_cast<std::uint32_t>(i);
    std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t a, std::uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<std::uint32_t> rank(texts_.size());
    sorted.resize(texts_.size());
    for (std::size_t r = 0; r < by_text.size(); ++r) {
      rank[by_text[r]] = static_cast<std::uint32_t>(r);
      sorted[r] = texts_[by_text[r]];
    }
    return rank;
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<std::string_view> texts_;
};

}  // namespace

EdgeSet collect_graph_edges(const UassetPackage* package) {
  EdgeSet edges;
  if (!package) return edges;
  std::size_t links = 0, pins = 0;
  for (const auto& node : package->nodes) {
    pins += node.pins.size();
    for (const auto& pin : node.pins) links += pin.links.size();
  }
  if (links == 0) return edges;
  // graph, from node, from pin, to node, to pin: numbers of WireTexts,
  // then their ranks, two to a word so that a wire compares in three steps.
  struct Wire {
    std::uint64_t graph_from, pin_to;
    std::uint32_t to_pin;
    auto operator<=>(const Wire&) const = default;
  };
  const auto pair_of = [](std::uint32_t high, std::uint32_t low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  std::vector<Wire> wires;
  wires.reserve(links);
  WireTexts texts(std::min<std::size_t>(2 * links, package->nodes.size() + pins + 16));
  for (const auto& node : package->nodes) {
    bool named = false;
    std::uint32_t graph = 0, name = 0;
    for (const auto& pin : node.pins) {
      if (pin.links.empty()) continue;
      if (!named) {
        named = true;
        graph = texts.id(node.graph);
        name = texts.id(node.name);
      }
      const std::uint32_t pin_name = texts.id(pin.name);
      for (const auto& link : pin.links) {
        const std::uint32_t other = texts.id(link.node), other_pin = texts.id(link.pin);
        if (pin.direction == kPinOutput)
          wires.push_back({pair_of(graph, name), pair_of(pin_name, other), other_pin});
        else
          wires.push_back({pair_of(graph, other), pair_of(other_pin, name), pin_name});
      }
    }
  }
  std::vector<std::string_view> sorted;
  const std::vector<std::uint32_t> rank = texts.ranks(sorted);
  const auto ranked = [&](std::uint64_t two) {
    return pair_of(rank[static_cast<std::uint32_t>(two >> 32)], rank[static_cast<std::uint32_t>(two)]);
  };
  for (Wire& w : wires) w = {ranked(w.graph_from), ranked(w.pin_to), rank[w.to_pin]};
  std::sort(wires.begin(), wires.end());
  wires.erase(std::unique(wires.begin(), wires.end()), wires.end());
  edges.reserve(wires.size());
  const auto high = [&](std::uint64_t two) { return sorted[static_cast<std::uint32_t>(two >> 32)]; };
  const auto low = [&](std::uint64_t two) { return sorted[static_cast<std::uint32_t>(two)]; };
  for (const Wire& w : wires)
    edges.push_back({high(w.graph_from), low(w.graph_from), high(w.pin_to), low(w.pin_to), sorted[w.to_pin]});
  return edges;
}

void GraphSets::add_node_keys(const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    own_keys_.insert(k);
    longest_ = std::max(longest_, k.size());
  }
}

void GraphSets::note(std::string_view path) {
  const auto& keys = keys_ ? *keys_ : own_keys_;
  // Every key ends with ")": only the positions after one are tried, and
  // only a few of them, so a forged path cannot make this slow.
  constexpr std::size_t kMaxTries = 8;
  std::string_view key;
  std::size_t tries = 0;
  for (std::size_t at = path.find(')'); at != std::string_view::npos && at < longest_ && tries < kMaxTries;
       at = path.find(')', at + 1)) {
    const std::size_t end = at + 1;
    if (end != path.size() && path[end] != '/') continue;
    ++tries;
    if (auto it = keys.find(path.substr(0, end)); it != keys.end()) key = *it;
  }
  if (key.empty()) return;
  if (touched.find(key) == touched.end()) touched.emplace(key);
  static constexpr std::string_view kPins = "/Pins[";
  std::string_view rest = path.substr(key.size());
  if (rest.substr(0, kPins.size()) != kPins) return;
  rest.remove_prefix(kPins.size());
  std::string_view pin;
  for (std::string_view suffix : {std::string_view("]"), std::string_view("]/Container"),
                                  std::string_view("]/DefaultValue"), std::string_view("]/LinkedTo")})
    if (rest.size() >= suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix)
      pin = rest.substr(0, rest.size() - suffix.size());
  if (pin.data() == nullptr) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return;
    pin = rest.substr(0, close);
  }
  if (changed.find(std::pair(key, pin)) == changed.end()) changed.emplace(std::string(key), std::string(pin));
}

GraphSets GraphSets::piece() const {
  GraphSets p;
  p.keys_ = keys_ ? keys_ : &own_keys_;
  p.longest_ = longest_;
  return p;
}

void GraphSets::join(GraphSets&& piece) {
  touched.merge(piece.touched);
  changed.merge(piece.changed);
}

namespace {

// What the views may still hold, in estimated bytes of their JSON.
class ViewBudget {
 public:
  explicit ViewBudget(std::uint64_t bytes, std::size_t parts) : left_(bytes), parts_(parts) {}
  // Charged whatever is left (nodes are always held).
  void charge(std::uint64_t cost) { left_ = cost > left_ ? 0 : left_ - cost; }
  // The share of the next `n` parts: their part of an even split of what
  // is left (the last parts get all of it).
  std::uint64_t next_share(std::size_t n = 1) {
    const std::uint64_t share = n >= parts_ ? left_ : left_ / parts_ * n;
    parts_ -= std::min(n, parts_);
    return share;
  }
  void spend(std::uint64_t cost) { left_ -= std::min(cost, left_); }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
  std::size_t parts_;
};

// How many of `items` a part with `share` bytes holds: they are taken in
// order while they fit, and the first that does not ends the part.
template <class Items, class Cost>
std::pair<std::size_t, std::uint64_t> kept_of(const Items& items, std::uint64_t share, Cost cost) {
  std::size_t kept = 0;
  std::uint64_t spent = 0;
  for (const auto& item : items) {
    const std::uint64_t c = cost(item);
    if (c > share - spent) break;
    spent += c;
    ++kept;
  }
  return {kept, spent};
}

std::uint64_t text_cost(const std::optional<std::string>& s) { return s ? s->size() + 12 : 0; }

std::uint64_t merged_node_cost(const GraphNodeRecord& n) {
  return 90 + n.name.size() + n.class_name.size() + text_cost(n.title);
}

std::uint64_t node_cost(const GraphNodeRecord& n) {
  return 160 + n.name.size() + n.class_name.size() + text_cost(n.title) + text_cost(n.comment_color) +
         text_cost(n.enabled_state) + text_cost(n.comment);
}

std::uint64_t pin_cost(const std::string& key, const GraphPinRecord& p) {
  return 110 + key.size() + p.category.size() + p.default_value.size() + p.sub_category_object.size() +
         p.display_name.size();
}

std::uint64_t edge_cost(const EdgeKey& k) {
  return 90 + k.from_node.size() + k.from_pin.size() + k.to_node.size() + k.to_pin.size();
}

// The shares of the two sides' parts of one kind out of the pair's `share`,
// given what all of each side's items would cost: an even half each, and
// what one side does not need the other may use. Each side's share follows
// from the two needs alone, never from which side is served first, so two
// sides of the same bytes are cut at the same item.
std::pair<std::uint64_t, std::uint64_t> split_pair(std::uint64_t share, std::uint64_t need_old,
                                                   std::uint64_t need_new) {
  const std::uint64_t half = share / 2;
  if (need_old <= half && need_new <= half) return {need_old, need_new};
  if (need_old <= half) return {need_old, share - need_old};
  if (need_new <= half) return {share - need_new, need_new};
  return {half, half};
}

bool touched_node(const TouchedNodes& touched, const ViewNode& a, const ViewNode& b) {
  return touched.count(a.key) || (b.key != a.key && touched.count(b.key));
}

bool changed_pin(const ChangedPins& changed, const ViewNode& a, const ViewNode& b, const std::string& pin) {
  auto has = [&](std::string_view key) { return changed.find(std::pair(key, std::string_view(pin))) != changed.end(); };
  return has(a.key) || (b.key != a.key && has(b.key));
}

struct CutCounts {
  std::uint64_t pins_total = 0, pins_kept = 0;
  std::uint64_t edges_total = 0, edges_kept = 0;
  bool cut() const { return pins_kept < pins_total || edges_kept < edges_total; }
};

// The merged view's nodes, in key order.
void merged_nodes(const NodeMap& old_nodes, const NodeMap& new_nodes, const TouchedNodes& touched,
                  std::vector<MergedGraph>& graphs, GraphIndex& index, std::uint64_t& charged) {
  auto o = old_nodes.begin();
  auto n = new_nodes.begin();
  const auto graph_of = [](const NodeEntry& e) { return e.first.first; };
  std::string_view last_graph;
  bool any = false;
  while (o != old_nodes.end() || n != new_nodes.end()) {
    const bool only_old = n == new_nodes.end() || (o != old_nodes.end() && o->first < n->first);
    const bool only_new = o == old_nodes.end() || (n != new_nodes.end() && n->first < o->first);
    if (const std::string_view graph = graph_of(only_old ? *o : *n); !any || graph != last_graph) {
      any = true;
      last_graph = graph;
      // At most the nodes of this graph on both sides from here.
      std::size_t room = 0;
      if (o != old_nodes.end() && graph_of(*o) == graph) room += graph_run(o, old_nodes.end(), graph_of);
      if (n != new_nodes.end() && graph_of(*n) == graph) room += graph_run(n, new_nodes.end(), graph_of);
      auto& nodes = graphs[graph_at(graphs, index, graph)].nodes;
      nodes.reserve(nodes.size() + room);
    }
    DiffStatus status;
    const GraphNodeRecord* shown;
    if (only_old) {
      status = DiffStatus::removed;
      shown = o->second.node;
      ++o;
    } else if (only_new) {
      status = DiffStatus::added;
      shown = n->second.node;
      ++n;
    } else {
      shown = n->second.node;
      status = touched_node(touched, n->second, o->second) ? DiffStatus::modified : DiffStatus::unchanged;
      ++o;
      ++n;
    }
    charged += merged_node_cost(*shown);
    graphs[graph_at(graphs, index, shown->graph)].nodes.push_back({shown->name, shown->class_name, shown->pos_x, shown->pos_y, shown->title, status});
  }
}

// One side's view as it is built: its nodes first, then their pins and
// its wires as the budget allows.
// The pin keys of each node of a side's map, in map order, in one list.
struct SidePinKeys {
  PinKeys keys;
  std::vector<std::size_t> starts;  // node i's are keys[starts[i], starts[i + 1])

  explicit SidePinKeys(const NodeMap& nodes) {
    std::size_t total = 0;
    for (const auto& entry : nodes) total += entry.second.node->pins.size();
    keys.reserve(total);
    starts.reserve(nodes.size() + 1);
    for (const auto& entry : nodes) {
      starts.push_back(keys.size());
      append_unique_pin_keys(entry.second.node->pins, keys);
    }
    starts.push_back(keys.size());
  }
  std::span<const PinKeys::value_type> of(std::size_t node) const {
    return {keys.data() + starts[node], starts[node + 1] - starts[node]};
  }
};

struct SideView {
  std::vector<BlueprintGraph> graphs;
  GraphIndex index;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Placed {
    std::size_t graph, node;
    ViewNode here;
    const ViewNode* other;  // null when the other side lacks the node
    std::size_t other_entry = kNone;  // its place in the other side's map
  };
  std::vector<Placed> placed;  // in map order
  CutCounts counts;
};

// A stretch of a sequence in graph order that belongs to one graph, and
// where its items start in that graph's list.
struct GraphStretch {
  std::size_t first;  // in the sequence
  std::size_t graph, offset;
};

// Makes room in each graph's list for its items among the first `count`
// of `items` (in graph order, each graph's together), creating graphs as
// they come, as one walk adding them would.
template <class Graph, class Items, class GraphOf, class ListOf>
std::vector<GraphStretch> graph_stretches(std::vector<Graph>& graphs, GraphIndex& index, const Items& items,
                                          std::size_t count, GraphOf graph_of, ListOf list_of) {
  std::vector<GraphStretch> stretches;
  for (std::size_t i = 0; i < count;) {
    const auto it = items.begin() + static_cast<std::ptrdiff_t>(i);
    const std::size_t n = std::min(graph_run(it, items.end(), graph_of), count - i);
    const std::size_t g = graph_at(graphs, index, graph_of(*it));
    auto& list = list_of(graphs[g]);
    stretches.push_back({i, g, list.size()});
    list.resize(list.size() + n);
    i += n;
  }
  return stretches;
}

// The stretch holding item `i`.
std::size_t first_stretch(const std::vector<GraphStretch>& stretches, std::size_t i) {
  const auto after = std::upper_bound(stretches.begin(), stretches.end(), i,
                                      [](std::size_t x, const GraphStretch& s) { return x < s.first; });
  return after == stretches.begin() ? 0 : static_cast<std::size_t>(after - stretches.begin()) - 1;
}

// The stretch holding item `i`, from the one before on (items go in order).
std::size_t stretch_of(const std::vector<GraphStretch>& stretches, std::size_t i, std::size_t from) {
  while (from + 1 < stretches.size() && stretches[from + 1].first <= i) ++from;
  return from;
}

// Runs `jobs` pieces of work on up to `threads` threads, each taking the
// next piece not yet taken; every piece writes only where it alone does.
template <class Job>
void run_jobs(std::size_t jobs, std::size_t threads, Job job) {
  std::atomic<std::size_t> next{0};
  run_pieces(std::min(threads, jobs), [&](std::size_t) {
    for (std::size_t j; (j = next.fetch_add(1)) < jobs;) job(j);
  });
}

// Ranges [first, last) of `n` items, about `size` each.
std::vector<std::pair<std::size_t, std::size_t>> chunks_of(std::size_t n, std::size_t size) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t first = 0; first < n; first += size) out.emplace_back(first, std::min(n, first + size));
  return out;
}

// A side's nodes, made in chunks: each chunk's charge and pin count, on a
// cache line of its own (chunks made side by side write theirs at every
// node).
struct alignas(64) NodeChunk {
  std::uint64_t charged = 0;
  std::uint64_t pins = 0;
};

// Each node's place in the side's view, and room for it.
std::vector<GraphStretch> place_side_nodes(const NodeMap& this_nodes, SideView& view) {
  view.placed.resize(this_nodes.size(), {0, 0, {}, nullptr});
  const auto graph_of = [](const NodeEntry& e) { return e.first.first; };
  return graph_stretches(view.graphs, view.index, this_nodes, this_nodes.size(), graph_of,
                         [](BlueprintGraph& g) -> std::vector<GraphNode>& { return g.nodes; });
}

// The nodes [first, last) of the side's map.
void side_nodes(const NodeMap& this_nodes, const NodeMap& other_nodes, const TouchedNodes& touched,
                DiffStatus only_here, const std::vector<GraphStretch>& stretches, std::size_t first,
                std::size_t last, SideView& view, NodeChunk& out) {
  if (first == last) return;
  // Both maps are in key order: the other side's node is found walking.
  auto other = std::lower_bound(other_nodes.begin(), other_nodes.end(), this_nodes[first].first,
                                [](const NodeEntry& e, const auto& key) { return e.first < key; });
  std::size_t stretch = first_stretch(stretches, first);
  for (std::size_t i = first; i < last; ++i) {
    const auto& [key, here] = this_nodes[i];
    while (other != other_nodes.end() && other->first < key) ++other;
    const bool both = other != other_nodes.end() && other->first == key;
    const DiffStatus status =
        both ? (touched_node(touched, here, other->second) ? DiffStatus::modified : DiffStatus::unchanged)
             : only_here;
    out.charged += node_cost(*here.node);
    stretch = stretch_of(stretches, i, stretch);
    const GraphStretch& s = stretches[stretch];
    const std::size_t at = s.offset + (i - s.first);
    fill_node_view(view.graphs[s.graph].nodes[at], *here.node, status);
    view.placed[i] = {s.graph, at, here, both ? &other->second : nullptr,
                      both ? static_cast<std::size_t>(other - other_nodes.begin()) : SideView::kNone};
    out.pins += here.node->pins.size();
  }
}

// What all of a side's pins would cost.
std::uint64_t pins_need(const SidePinKeys& keys) {
  std::uint64_t need = 0;
  for (const auto& [k, pin] : keys.keys) need += pin_cost(k, *pin);
  return need;
}

std::uint64_t edges_need(const EdgeSet& edges) {
  std::uint64_t need = 0;
  for (const auto& key : edges) need += edge_cost(key);
  return need;
}

// The pins of the nodes [first, last) of the view among its first `kept`
// (in map order); how many they are.
std::size_t side_pins(const ChangedPins& changed, DiffStatus only_here, SideView& view, const SidePinKeys& here_keys,
                      const SidePinKeys& other_keys, std::size_t kept, std::size_t first, std::size_t last) {
  std::size_t made = 0;
  std::vector<std::string_view> others;  // the other side's node's keys, sorted
  for (std::size_t i = first; i < last; ++i) {
    const auto& p = view.placed[i];
    others.clear();
    if (p.other) {
      for (const auto& [k, pin] : other_keys.of(p.other_entry)) others.push_back(k);
      std::sort(others.begin(), others.end());
    }
    GraphNode& node = view.graphs[p.graph].nodes[p.node];
    std::vector<GraphPin>& pins = node.pins;
    // A changed pin's row touched its node: an untouched node's pins are
    // looked for among the changed ones in vain.
    const bool touched = node.status == DiffStatus::modified;
    const auto here = here_keys.of(i);
    if (here_keys.starts[i] >= kept) return made;
    pins.reserve(std::min(here.size(), kept - here_keys.starts[i]));
    for (const auto& [k, pin] : here) {
      if (here_keys.starts[i] + pins.size() == kept) return made;
      std::optional<DiffStatus> pin_status;
      if (p.other) {
        if (!std::binary_search(others.begin(), others.end(), std::string_view(k))) pin_status = only_here;
        else if (touched && changed_pin(changed, p.here, *p.other, k)) pin_status = DiffStatus::modified;
      }
      pins.push_back(pin_view(k, *pin, pin_status));
      ++made;
    }
  }
  return made;
}

template <class Graph>
void add_edge(std::vector<Graph>& graphs, GraphIndex& index, const EdgeKey& key,
              DiffStatus status) {
  graphs[graph_at(graphs, index, key.graph)].edges.push_back(edge_view(key, status));
}

// Room in the view's graphs for its first `kept` wires.
std::vector<GraphStretch> place_side_edges(const EdgeSet& this_edges, std::size_t kept, SideView& view) {
  return graph_stretches(view.graphs, view.index, this_edges, kept, [](const EdgeKey& e) { return e.graph; },
                         [](BlueprintGraph& g) -> std::vector<GraphEdge>& { return g.edges; });
}

// The side's wires [first, last), placed by `stretches`.
void side_edges(const EdgeSet& this_edges, const EdgeSet& other_edges, DiffStatus only_here,
                const std::vector<GraphStretch>& stretches, std::size_t first, std::size_t last, SideView& view) {
  if (first == last) return;
  // Both sets are sorted: the other side's wire is found walking.
  auto other = std::lower_bound(other_edges.begin(), other_edges.end(), this_edges[first]);
  std::size_t stretch = first_stretch(stretches, first);
  for (std::size_t i = first; i < last; ++i) {
    const EdgeKey& key = this_edges[i];
    while (other != other_edges.end() && *other < key) ++other;
    const bool both = other != other_edges.end() && *other == key;
    stretch = stretch_of(stretches, i, stretch);
    const GraphStretch& s = stretches[stretch];
    view.graphs[s.graph].edges[s.offset + (i - s.first)] = edge_view(key, both ? DiffStatus::unchanged : only_here);
  }
}

// The merged view's wires: the union of both sides' in key order, each
// with whether it is on the old side, the new side or both.
template <class Visit>
void merged_edge_walk(const EdgeSet& old_edges, const EdgeSet& new_edges, Visit visit) {
  auto a = old_edges.begin();
  auto b = new_edges.begin();
  while (a != old_edges.end() || b != new_edges.end()) {
    const bool only_old = b == new_edges.end() || (a != old_edges.end() && *a < *b);
    const bool only_new = a == old_edges.end() || (b != new_edges.end() && *b < *a);
    if (!visit(only_old ? *a : *b, only_old, only_new, a, b)) return;
    if (!only_new) ++a;
    if (!only_old) ++b;
  }
}

// How many of the merged view's wires `share` holds, and what they cost.
std::pair<std::size_t, std::uint64_t> merged_edges_kept(const EdgeSet& old_edges, const EdgeSet& new_edges,
                                                        std::uint64_t share) {
  std::size_t kept = 0;
  std::uint64_t spent = 0;
  merged_edge_walk(old_edges, new_edges, [&](const EdgeKey& key, bool, bool, auto, auto) {
    const std::uint64_t c = edge_cost(key);
    if (c > share - spent) return false;
    spent += c;
    ++kept;
    return true;
  });
  return {kept, spent};
}

// The first `kept` of the merged view's wires.
void merged_edges(const EdgeSet& old_edges, const EdgeSet& new_edges, std::size_t kept,
                  std::vector<MergedGraph>& graphs, GraphIndex& index, CutCounts& counts) {
  const auto graph_of = [](const EdgeKey& e) { return e.graph; };
  std::string_view last_graph;
  bool any = false;
  merged_edge_walk(old_edges, new_edges, [&](const EdgeKey& key, bool only_old, bool only_new, auto a, auto b) {
    ++counts.edges_total;
    if (counts.edges_kept == kept) return true;  // counted, not held
    if (!any || key.graph != last_graph) {
      any = true;
      last_graph = key.graph;
      std::size_t room = 0;
      if (a != old_edges.end() && a->graph == key.graph) room += graph_run(a, old_edges.end(), graph_of);
      if (b != new_edges.end() && b->graph == key.graph) room += graph_run(b, new_edges.end(), graph_of);
      auto& edges = graphs[graph_at(graphs, index, key.graph)].edges;
      edges.reserve(edges.size() + room);
    }
    const DiffStatus status = only_old ? DiffStatus::removed : only_new ? DiffStatus::added : DiffStatus::unchanged;
    add_edge(graphs, index, key, status);
    ++counts.edges_kept;
    return true;
  });
}

// Names only what was cut: pins, wires or both.
std::string cut_note(const char* label, const CutCounts& c) {
  std::string note = std::string(label) + " graph view truncated to ";
  const bool pins = c.pins_kept < c.pins_total;
  if (pins) note += std::to_string(c.pins_kept) + " of " + std::to_string(c.pins_total) + " pins";
  if (c.edges_kept < c.edges_total) {
    if (pins) note += " and ";
    note += std::to_string(c.edges_kept) + " of " + std::to_string(c.edges_total) + " wires";
  }
  return note;
}

}  // namespace

GraphViews build_graph_views(const NodeMap& old_nodes, const NodeMap& new_nodes, const EdgeSet& old_edges,
                             const EdgeSet& new_edges, const TouchedNodes& touched, const ChangedPins& changed,
                             std::uint64_t budget_bytes) {
  GraphViews out;
  if (old_nodes.empty() && new_nodes.empty()) return out;
  // The views are made in pieces at once, each written where it alone
  // writes: the merged view whole, each side's in chunks of nodes, pins and
  // wires, placed beforehand. What each part may hold follows from costs
  // alone, told between the two rounds: the nodes (and the pins' keys)
  // first, then the pins and wires.
  const std::size_t threads = pieces_for(old_nodes.size() + new_nodes.size(), kNodesWorthAThread);
  const std::size_t chunk = std::max<std::size_t>(kNodesWorthAThread / 4, (old_nodes.size() + new_nodes.size()) / (4 * threads));

  GraphIndex merged_index;
  SideView old_view, new_view;
  std::optional<SidePinKeys> old_keys, new_keys;
  // Nodes are always held: each view is charged what its nodes cost.
  std::uint64_t merged_charge = 0;
  std::uint64_t old_pins_need = 0, new_pins_need = 0;
  const std::vector<GraphStretch> old_stretches = place_side_nodes(old_nodes, old_view);
  const std::vector<GraphStretch> new_stretches = place_side_nodes(new_nodes, new_view);
  const auto old_chunks = chunks_of(old_nodes.size(), chunk), new_chunks = chunks_of(new_nodes.size(), chunk);
  std::vector<NodeChunk> old_made(old_chunks.size()), new_made(new_chunks.size());
  run_jobs(3 + old_chunks.size() + new_chunks.size(), threads, [&](std::size_t job) {
    if (job == 0) return merged_nodes(old_nodes, new_nodes, touched, out.merged, merged_index, merged_charge);
    if (job == 1) {
      old_keys.emplace(old_nodes);
      old_pins_need = pins_need(*old_keys);
      return;
    }
    if (job == 2) {
      new_keys.emplace(new_nodes);
      new_pins_need = pins_need(*new_keys);
      return;
    }
    job -= 3;
    if (job < old_chunks.size())
      return side_nodes(old_nodes, new_nodes, touched, DiffStatus::removed, old_stretches, old_chunks[job].first,
                        old_chunks[job].second, old_view, old_made[job]);
    job -= old_chunks.size();
    side_nodes(new_nodes, old_nodes, touched, DiffStatus::added, new_stretches, new_chunks[job].first,
               new_chunks[job].second, new_view, new_made[job]);
  });
  std::uint64_t nodes_charge = merged_charge;
  for (const auto* made : {&old_made, &new_made})
    for (const NodeChunk& c : *made) nodes_charge += c.charged;
  for (const NodeChunk& c : old_made) old_view.counts.pins_total += c.pins;
  for (const NodeChunk& c : new_made) new_view.counts.pins_total += c.pins;

  // Old pins, new pins, merged wires, old wires, new wires.
  ViewBudget budget(budget_bytes, 5);
  budget.charge(nodes_charge);
  const auto [old_pins_share, new_pins_share] = split_pair(budget.next_share(2), old_pins_need, new_pins_need);
  // A part's items are walked for their costs only where they do not all fit.
  const auto pins_kept = [&](const SidePinKeys& keys, std::uint64_t share, std::uint64_t need) {
    if (need <= share) {
      budget.spend(need);
      return keys.keys.size();
    }
    const auto [kept, spent] = kept_of(keys.keys, share, [](const auto& k) { return pin_cost(k.first, *k.second); });
    budget.spend(spent);
    return kept;
  };
  const std::size_t old_pins_kept = pins_kept(*old_keys, old_pins_share, old_pins_need);
  const std::size_t new_pins_kept = pins_kept(*new_keys, new_pins_share, new_pins_need);
  // The merged view's wires, the union of both sides': what they cost is
  // told walking them only where it can matter (they, or the sides' wires
  // after them, may be cut).
  const std::uint64_t old_edges_need = edges_need(old_edges), new_edges_need = edges_need(new_edges);
  const std::uint64_t merged_share = budget.next_share();
  std::size_t merged_kept = static_cast<std::size_t>(-1);
  std::uint64_t merged_spent = old_edges_need + new_edges_need;  // at most
  const std::uint64_t after_merged = budget.left() - std::min(merged_spent, budget.left());
  if (merged_spent > merged_share || old_edges_need + new_edges_need > after_merged)
    std::tie(merged_kept, merged_spent) = merged_edges_kept(old_edges, new_edges, merged_share);
  budget.spend(merged_spent);
  const auto [old_edges_share, new_edges_share] = split_pair(budget.next_share(2), old_edges_need, new_edges_need);
  const auto edges_kept = [](const EdgeSet& edges, std::uint64_t share, std::uint64_t need) {
    return need <= share ? edges.size() : kept_of(edges, share, edge_cost).first;
  };
  const std::size_t old_edges_kept = edges_kept(old_edges, old_edges_share, old_edges_need);
  const std::size_t new_edges_kept = edges_kept(new_edges, new_edges_share, new_edges_need);
  old_view.counts.edges_total = old_edges.size();
  old_view.counts.edges_kept = old_edges_kept;
  new_view.counts.edges_total = new_edges.size();
  new_view.counts.edges_kept = new_edges_kept;
  const std::vector<GraphStretch> old_edge_stretches = place_side_edges(old_edges, old_edges_kept, old_view);
  const std::vector<GraphStretch> new_edge_stretches = place_side_edges(new_edges, new_edges_kept, new_view);

  CutCounts merged_counts;
  const auto old_edge_chunks = chunks_of(old_edges_kept, chunk), new_edge_chunks = chunks_of(new_edges_kept, chunk);
  std::vector<std::size_t> old_pins_made(old_chunks.size()), new_pins_made(new_chunks.size());
  run_jobs(1 + old_chunks.size() + new_chunks.size() + old_edge_chunks.size() + new_edge_chunks.size(), threads,
           [&](std::size_t job) {
             if (job == 0) return merged_edges(old_edges, new_edges, merged_kept, out.merged, merged_index, merged_counts);
             job -= 1;
             if (job < old_chunks.size()) {
               old_pins_made[job] = side_pins(changed, DiffStatus::removed, old_view, *old_keys, *new_keys, old_pins_kept,
                                              old_chunks[job].first, old_chunks[job].second);
               return;
             }
             job -= old_chunks.size();
             if (job < new_chunks.size()) {
               new_pins_made[job] = side_pins(changed, DiffStatus::added, new_view, *new_keys, *old_keys, new_pins_kept,
                                              new_chunks[job].first, new_chunks[job].second);
               return;
             }
             job -= new_chunks.size();
             if (job < old_edge_chunks.size())
               return side_edges(old_edges, new_edges, DiffStatus::removed, old_edge_stretches,
                                 old_edge_chunks[job].first, old_edge_chunks[job].second, old_view);
             job -= old_edge_chunks.size();
             side_edges(new_edges, old_edges, DiffStatus::added, new_edge_stretches, new_edge_chunks[job].first,
                        new_edge_chunks[job].second, new_view);
           });
  for (std::size_t made : old_pins_made) old_view.counts.pins_kept += made;
  for (std::size_t made : new_pins_made) new_view.counts.pins_kept += made;

  if (merged_counts.cut()) out.notes.push_back(cut_note("merged", merged_counts));
  if (old_view.counts.cut()) out.notes.push_back(cut_note("old", old_view.counts));
  if (new_view.counts.cut()) out.notes.push_back(cut_note("new", new_view.counts));

  out.old_side = std::move(old_view.graphs);
  out.new_side = std::move(new_view.graphs);
  order_graphs(out.merged);
  order_graphs(out.old_side);
  order_graphs(out.new_side);
  return out;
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
