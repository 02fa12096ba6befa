#pragma once
// The records a package's graph nodes become: Blueprint node exports with
// their pin blocks, and material expressions linked through their inputs.
// The comparison and the graph views read these fields as they are here.
//
// A pin's texts and links are views into the TextArena of the package that
// was read (UassetPackage::text), so they stay valid only while that package
// (or another holder of its arena) lives.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::uasset {

// One end of a wire. While one package's pins are being read, `pin` holds
// the linked pin's id; once every node is read it holds the pin's name.
struct PinLink {
  std::string_view node;
  std::string_view pin;

  friend bool operator==(const PinLink&, const PinLink&) = default;
};

inline constexpr std::uint8_t kPinInput = 0;
inline constexpr std::uint8_t kPinOutput = 1;

struct GraphPinRecord {
  std::string_view id;  // 32 lower-case hex digits; empty for material pins
  std::string_view name;
  std::string_view display_name;  // the friendly name; empty when none
  std::string_view category;
  std::string_view sub_category_object;  // the referenced import or export; empty when none
  std::string_view default_value;        // empty when none
  std::span<PinLink> links;
  std::int32_t flags = 0;  // the flag word as read; 0 when the layout has none
  bool hidden = false;
  bool advanced = false;
  bool has_sub_pins = false;
  bool has_parent_pin = false;
  std::uint8_t direction = kPinInput;  // 0 input, 1 output
  std::uint8_t container_type = 0;     // 0 none, 1 array, 2 set, 3 map
};

struct GraphNodeRecord {
  std::string name;
  std::string class_name;
  std::string graph;  // the outer object's name; empty when there is none
  // The outer object's package index (0 when none): graphs of one name are
  // told apart by it.
  std::int32_t graph_index = 0;
  std::vector<GraphPinRecord> pins;
  std::optional<std::string> title;
  std::optional<std::string> comment_color;  // "#rrggbb", lower-case
  std::optional<std::string> enabled_state;  // "disabled" or "developmentOnly"
  std::optional<std::string> comment;
  std::int32_t pos_x = 0;
  std::int32_t pos_y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool pure = false;
  bool comment_bubble_visible = false;
  bool advanced_pins_expanded = false;
  // Its pins came from pin exports of their own (packages saved before
  // UE 4.13), not from its bytes.
  bool pins_from_exports = false;
};

// How one engine version lays out a pin: the width of the skipped block
// before the default value, whether a 32-bit integer follows the friendly
// name (marker A), and whether the pin ends with a flag word (marker B).
// Packages older than UE 4.25 differ further, as their custom versions say.
struct PinLayout {
  std::uint32_t skip_width = 24;
  bool marker_a = false;
  bool marker_b = true;
  bool names_as_strings = false;    // pin name, category and sub-category as counted strings
  bool container_as_flags = false;  // an array flag in place of the container type byte
  bool empty_text_flag = true;      // an empty text carries its culture-invariant flag

  friend bool operator==(const PinLayout&, const PinLayout&) = default;
};

}  // namespace tw::uasset
