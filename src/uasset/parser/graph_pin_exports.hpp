#pragma once
// Pins kept as exports of their own, as packages saved before UE 4.13 keep
// them: an `EdGraphPin` export whose outer is its node, with the pin's
// fields as tagged properties and its wires as references to other pin
// exports. The editor makes these objects anew on every save, so their
// object names change while the graph stays the same: what they hold is
// given to their node as its pins, named by the node and the pin's name
// like inline pins, and their names are kept out of what is compared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/property_entries.hpp"
#include "uasset/parser/text_arena.hpp"

namespace tw::uasset {

bool is_pin_export_class(std::string_view class_name);

// A node of a state machine graph (a state, a transition, a conduit, the
// entry): no graph node, but the owner of pin exports as one.
bool is_state_machine_node_class(std::string_view class_name);

// One pin export's fields, taken from its entries while they are at hand
// (its node may come later in the export table).
struct PinExport {
  std::size_t export_index = 0;
  std::string object_name;
  std::int32_t outer_index = 0;  // the owning node's package index
  std::string name;
  std::string display_name;
  std::string category;
  std::string sub_category_object;
  std::string default_value;
  std::vector<std::string> linked_to;  // the linked pin exports' object names
  bool hidden = false;
  bool advanced = false;
  bool has_sub_pins = false;
  bool has_parent_pin = false;
  std::uint8_t direction = kPinInput;
  std::uint8_t container_type = 0;
};

// `export_key` is the prefix of the export's entry paths.
PinExport pin_export_from_properties(std::size_t export_index, std::string object_name, std::int32_t outer_index,
                                     std::string_view export_key, const EntryList& entries);

// The object names a node's `Pins` property lists, in order: the order of
// its pins. Empty for a node that keeps its pins inline.
std::vector<std::string> listed_pin_exports(std::string_view export_key, const EntryList& entries);

// Gives each node the pins of the pin exports it owns, in place of any pins
// read from its own bytes: first those its `Pins` list names, in that order,
// then the others in export order, at most kMaxPinSlots. A link names the
// linked pin's node and pin; a link to anything but a pin so given is left
// out. `node_of_export[i]` is the index in `nodes` of export i's record, or
// kNoNode; `listed[n]` is node n's list. Returns the export indices of the
// pin exports given to nodes, in export order. The texts are kept in `arena`.
inline constexpr std::size_t kNoNode = SIZE_MAX;
std::vector<std::size_t> attach_pin_exports(std::vector<GraphNodeRecord>& nodes,
                                            const std::vector<std::size_t>& node_of_export,
                                            const std::vector<std::vector<std::string>>& listed,
                                            const std::vector<PinExport>& pins, TextArena& arena);

}  // namespace tw::uasset
