#pragma once
// The node fields of a Blueprint graph node export, taken from the tagged
// properties its export produced: title, position and size, editor flags,
// comment and colour, and the graph it belongs to. The pins are read from
// the bytes after the property list (graph_pins).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/property_entries.hpp"

namespace tw::uasset {

// Classes whose exports are Blueprint graph nodes: names starting with
// "K2Node", "EdGraphNode" or "AnimGraphNode", or holding "GraphNode".
bool is_graph_node_class(std::string_view class_name);

// The value of the first entry whose path is "<export key>/<property name>",
// trimmed, then with one pair of enclosing single or double quotes removed.
// `property_name` may reach into a struct ("FunctionReference/MemberName").
std::optional<std::string> node_property(std::string_view export_key, const EntryList& entries,
                                         std::string_view property_name);

// node_property as a signed 32-bit decimal with an optional sign; absent,
// empty or unparsable (overflow included) gives 0.
std::int32_t node_property_int(std::string_view export_key, const EntryList& entries,
                               std::string_view property_name);

// One node's property values by name (first entry wins), built in one pass
// so that a node with many entries is not scanned once per field.
class NodeProperties {
 public:
  NodeProperties(std::string_view export_key, const EntryList& entries);
  // Only the names `indexed` accepts are indexed; any other is found by a
  // scan of the entries, which must then outlive this.
  NodeProperties(std::string_view export_key, const EntryList& entries, bool (*indexed)(std::string_view));
  std::optional<std::string> get(std::string_view property_name) const;
  std::int32_t get_int(std::string_view property_name) const;

 private:
  // The value as it is kept (untrimmed, quotes and all).
  std::optional<std::string_view> find(std::string_view property_name) const;

  // Up to this many values are looked through in entry order.
  static constexpr std::size_t kScannedValues = 16;
  // (name, value) in entry order, or sorted by name (stable) when more.
  std::vector<std::pair<std::string_view, std::string_view>> values_;
  bool sorted_ = false;
  bool (*indexed_)(std::string_view) = nullptr;  // none: every name
  std::string_view export_key_;
  const EntryList* entries_ = nullptr;
};

// Every trailing "_C" removed ("BP_Door_C" -> "BP_Door").
std::string trim_class_suffix(std::string_view name);

// The title by the class's rule, then FunctionReference/MemberName, then
// VariableReference/MemberName; an empty title is none.
std::optional<std::string> node_title(std::string_view class_name, const NodeProperties& props);

// "LinearColor(r, g, b[, ...])" as "#rrggbb" after the display gamma; none
// when the text is not of that form or has fewer than three numbers.
std::optional<std::string> comment_color_from_text(std::string_view text);

// Every field but the pins. The graph is the outer object's name.
GraphNodeRecord node_record_from_properties(const PackageContext& ctx, std::string_view export_key,
                                            const std::string& object_name, const std::string& class_name,
                                            std::int32_t outer_index, const EntryList& entries);

}  // namespace tw::uasset
