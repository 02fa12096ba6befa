/*
 * Writes a finished asset comparison as one JSON object, appending every value to a single
 * JsonWriter in a fixed member order. Small helpers write the members, and larger ones build pins,
 * nodes and graphs, closing what they open except where a shared head leaves its object for the
 * caller to finish. After each change, node, edge and note the sink is offered the text so far,
 * and whatever is left in the writer is returned. With a sink, the full reply is therefore the
 * sink's text followed by the returned buffer. Since the output has to equal the tree version byte
 * for byte, moving a member changes the contract.
 */
#include "commands/uasset/asset_diff_json.hpp"

#include <cstdint>

#include "dispatch/json_writer.hpp"

namespace tw {
namespace {

using uasset::diff_status_text;

void member(JsonWriter& w, std::string_view name, std::string_view text) {
  w.key(name);
  w.string(text);
}

void member(JsonWriter& w, std::string_view name, std::uint64_t n) {
  w.key(name);
  w.number(n);
}

// A member whose text is the program's own (a status, a direction).
void own_member(JsonWriter& w, std::string_view name, std::string_view text) {
  w.key(name);
  w.own_string(text);
}

// Has a name of its own instead of being a `member` overload: a bool passed to `member` converts
// to the integer overload and would be written as a number.
void member_flag(JsonWriter& w, std::string_view name, bool b) {
  w.key(name);
  w.boolean(b);
}

void optional_member(JsonWriter& w, std::string_view name, const std::optional<std::string>& text) {
  // An absent value leaves the whole member out rather than writing null; a present but empty
  // string is still written.
  if (text) member(w, name, *text);
}

// Optional flags are written only when set, as in the tree.
void set_flag(JsonWriter& w, std::string_view name, bool b) {
  if (b) member_flag(w, name, true);
}

void pin(JsonWriter& w, const uasset::GraphPin& p) {
  w.begin_object();
  member(w, "name", p.name);
  own_member(w, "direction", p.output ? "output" : "input");
  member(w, "category", p.category);
  member_flag(w, "isConnected", p.is_connected);
  // A pin may have no status, and then the member is missing; nodes and edges always carry one.
  if (p.status) own_member(w, "status", diff_status_text(*p.status));
  optional_member(w, "defaultValue", p.default_value);
  optional_member(w, "subObject", p.sub_object);
  optional_member(w, "container", p.container);
  optional_member(w, "displayName", p.display_name);
  set_flag(w, "hidden", p.hidden);
  set_flag(w, "advanced", p.advanced);
  w.end_object();
}

// The fields a graph node and a merged-view node share; the object stays open.
template <typename Node>
void node_head(JsonWriter& w, const Node& n) {
  w.begin_object();
  member(w, "name", n.name);
  member(w, "class", n.class_name);
  w.key("posX");
  w.signed_number(n.pos_x);
  w.key("posY");
  w.signed_number(n.pos_y);
  optional_member(w, "title", n.title);
  own_member(w, "status", diff_status_text(n.status));
}

// The merged view's nodes end after the shared head, without pins or sizes.
void node(JsonWriter& w, const uasset::MergedGraphNode& n) {
  node_head(w, n);
  w.end_object();
}

void node(JsonWriter& w, const uasset::GraphNode& n) {
  node_head(w, n);
  w.key("pins");
  w.begin_array();
  for (const auto& p : n.pins) pin(w, p);
  w.end_array();
  // Tests presence, not value, so a width of 0 is still written.
  if (n.width) {
    w.key("width");
    w.signed_number(*n.width);
  }
  if (n.height) {
    w.key("height");
    w.signed_number(*n.height);
  }
  optional_member(w, "commentColor", n.comment_color);
  optional_member(w, "enabledState", n.enabled_state);
  set_flag(w, "pure", n.pure);
  optional_member(w, "comment", n.comment);
  set_flag(w, "commentBubbleVisible", n.comment_bubble_visible);
  set_flag(w, "advancedPinsExpanded", n.advanced_pins_expanded);
  w.end_object();
}

// Serves each graph list of the diff: the call to `node` picks the overload for the list's node
// type, so a new node type needs its own overload. Edges are written the same way for all of them.
template <typename Graph>
void graphs(JsonWriter& w, std::string_view name, const std::vector<Graph>& list, const TextSink* sink) {
  w.key(name);
  w.begin_array();
  for (const auto& g : list) {
    w.begin_object();
    member(w, "name", g.name);
    w.key("nodes");
    w.begin_array();
    for (const auto& n : g.nodes) {
      node(w, n);
      // Offered after each node rather than once per graph, so that a graph with many nodes need
      // not pile up in the writer. The array is still open here, which is fine because the sink
      // receives consecutive pieces of text, not whole documents.
      w.drain_over(sink);
    }
    w.end_array();
    w.key("edges");
    w.begin_array();
    for (const auto& e : g.edges) {
      w.begin_object();
      member(w, "fromNode", e.from_node);
      member(w, "fromPin", e.from_pin);
      member(w, "toNode", e.to_node);
      member(w, "toPin", e.to_pin);
      own_member(w, "status", diff_status_text(e.status));
      w.end_object();
      w.drain_over(sink);
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

}  // namespace

ByteBuffer write_uasset_diff_json(const uasset::UassetDiff& diff, const TextSink* sink) {
  JsonWriter w;
  w.begin_object();
  member(w, "assetClass", diff.asset_class);
  const uasset::ExportsSummary& s = diff.exports_summary;
  w.key("exportsSummary");
  w.begin_object();
  member_flag(w, "oldPresent", s.old_present);
  member_flag(w, "newPresent", s.new_present);
  member(w, "oldExportCount", s.old_export_count);
  member(w, "newExportCount", s.new_export_count);
  member(w, "oldParsedClean", s.old_parsed_clean);
  member(w, "newParsedClean", s.new_parsed_clean);
  member(w, "oldPropertyCount", s.old_property_count);
  member(w, "newPropertyCount", s.new_property_count);
  w.end_object();
  w.key("changes");
  w.begin_array();
  for (const auto& c : diff.changes) {
    w.begin_object();
    member(w, "path", c.path);
    own_member(w, "kind", uasset::change_kind_text(c.kind));
    // Either value may be missing: a change holding only a new value gives path, kind and "new".
    optional_member(w, "old", c.old_value);
    optional_member(w, "new", c.new_value);
    w.end_object();
    w.drain_over(sink);
  }
  w.end_array();
  w.key("stats");
  w.begin_object();
  member(w, "added", diff.stats.added);
  member(w, "removed", diff.stats.removed);
  member(w, "changed", diff.stats.changed);
  member(w, "payloadChanged", diff.stats.payload_changed);
  member(w, "unchanged", diff.stats.unchanged);
  member(w, "ignored", diff.stats.ignored);
  w.end_object();
  graphs(w, "graphs", diff.graphs, sink);
  graphs(w, "graphsOld", diff.graphs_old, sink);
  graphs(w, "graphsNew", diff.graphs_new, sink);
  w.key("unparsedNotes");
  w.begin_array();
  for (const auto& note : diff.unparsed_notes) {
    w.string(note);
    w.drain_over(sink);
  }
  w.end_array();
  w.end_object();
  // Without a sink this is the whole text; with one, only the part not yet handed over, including
  // the closing brace.
  return w.take();
}

}  // namespace tw
