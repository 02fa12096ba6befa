#include "uasset/diff/pin_keys.hpp"

#include <unordered_map>

namespace tw::uasset {

std::vector<std::pair<std::string, const GraphPinRecord*>> unique_pin_keys(const std::vector<GraphPinRecord>& pins) {
  std::vector<std::pair<std::string, const GraphPinRecord*>> out;
  out.reserve(pins.size());
  std::unordered_map<std::string, std::size_t> seen;
  for (const auto& pin : pins) {
    const std::size_t k = ++seen[pin.name];
    out.emplace_back(k == 1 ? pin.name : pin.name + "#" + std::to_string(k), &pin);
  }
  return out;
}

}  // namespace tw::uasset
