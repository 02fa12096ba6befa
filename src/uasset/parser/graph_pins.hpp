#pragma once
// The pin block a Blueprint node export keeps after its tagged properties,
// in the layouts of the engine versions, and the resolution of each pin's
// links from pin ids to pin names once every node of a package is read.
//
// Messages of this reader are internal: they only decide which layout is
// used and never reach users.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/graph_records.hpp"

namespace tw::uasset {

inline constexpr std::int32_t kMaxPinSlots = 512;
inline constexpr std::int32_t kMaxPinLinks = 4096;
inline constexpr std::int32_t kMaxSubPins = 512;

struct PinsRead {
  std::vector<GraphPinRecord> pins;
  bool clean = true;  // false once a slot had to be given up
};

// The layouts in the order they are tried for a package's UE5 version.
std::vector<PinLayout> pin_layouts_for(std::int32_t ue5_version);

// The pins' texts and links are kept in ctx.arena, which must be set.
//
// Reads one pin block from `start` up to `serial_end` of the borrowed data.
// A bad object trailer or pin count fails the reading; a bad slot is given
// up and reading resumes at the next position that looks like a pin header
// of this node, the result then not clean. Links hold pin ids.
Result<PinsRead> read_graph_pins(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                                 const PackageContext& ctx, std::int32_t node_index, const PinLayout& layout);

// Tries every layout from the same start, a package older than them first
// with the layout its custom versions give: the first clean reading wins;
// otherwise the first layout's result (its pins when it succeeded, none when
// it failed), not clean.
PinsRead read_node_pins(std::string_view data, std::uint64_t start, std::uint64_t serial_end, const PackageContext& ctx,
                        std::int32_t node_index);

// The raw ids of one node's pins and links, kept beside its records while a
// package is read, so that links resolve without their ids as text.
struct PinIds {
  struct Id {
    std::uint64_t hi = 0, lo = 0;
    friend bool operator==(const Id&, const Id&) = default;
  };
  struct Link {
    std::uint32_t pin = 0;   // index in the node's pins
    std::uint32_t link = 0;  // index in that pin's links
    std::int32_t owner = 0;  // the linked node's package index
    Id id;
  };
  std::vector<Id> pins;  // one per pin, in order
  std::vector<Link> links;
};

// As read_node_pins, but each link's pin is left empty and its id goes to
// `ids` (replaced), for resolve_pin_links_by_id.
PinsRead read_node_pins_with_ids(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                                 const PackageContext& ctx, std::int32_t node_index, PinIds& ids);

// Replaces every link's pin id by the linked pin's name ("pin:" and the
// first eight digits of the id when no node has it), then sorts each pin's
// links by node and pin name and removes duplicates.
// The fallback texts are kept in `arena`.
void resolve_pin_links(std::vector<GraphNodeRecord>& nodes, TextArena& arena);

// The same resolution for nodes read by read_node_pins_with_ids, `ids`
// holding each node's ids in the same order as `nodes`.
void resolve_pin_links_by_id(std::vector<GraphNodeRecord>& nodes, const std::vector<PinIds>& ids, TextArena& arena);

}  // namespace tw::uasset
