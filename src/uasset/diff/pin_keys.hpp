#pragma once
// The keys that tell a node's pins apart: a pin's name, and for the k-th pin
// of a name already seen "<name>#<k>". Pin rows and the graph views match
// pins of the two sides by these keys.

#include <string>
#include <utility>
#include <vector>

#include "uasset/parser/graph_records.hpp"

namespace tw::uasset {

using PinKeys = std::vector<std::pair<std::string, const GraphPinRecord*>>;

// (key, pin) in pin order; the pins are borrowed.
PinKeys unique_pin_keys(const std::vector<GraphPinRecord>& pins);
// The same, appended to `out`.
void append_unique_pin_keys(const std::vector<GraphPinRecord>& pins, PinKeys& out);

}  // namespace tw::uasset
