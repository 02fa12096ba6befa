#include "uasset/diff/pin_keys.hpp"

#include <unordered_map>

namespace tw::uasset {

PinKeys unique_pin_keys(const std::vector<GraphPinRecord>& pins) {
  PinKeys out;
  append_unique_pin_keys(pins, out);
  return out;
}

void append_unique_pin_keys(const std::vector<GraphPinRecord>& pins, PinKeys& out) {
  // Appending callers reserve for all they append: growing by each
  // node's pins alone would copy the list over and over.
  if (out.empty()) out.reserve(pins.size());
  // A node has few pins: they are counted by a scan of the ones before,
  // with no table to build; only a large node takes the table.
  constexpr std::size_t kScanned = 32;
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const GraphPinRecord& pin = pins[i];
    std::size_t k = 1;
    if (pins.size() <= kScanned) {
      for (std::size_t j = 0; j < i; ++j)
        if (pins[j].name == pin.name) ++k;
    } else {
      k = ++seen[pin.name];
    }
    std::string key(pin.name);
    if (k != 1) key += "#" + std::to_string(k);
    out.emplace_back(std::move(key), &pin);
  }
}

}  // namespace tw::uasset
