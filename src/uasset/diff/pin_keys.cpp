#include "uasset/diff/pin_keys.hpp"

#include <unordered_map>

namespace tw::uasset {

std::vector<std::pair<std::string, const GraphPinRecord*>> unique_pin_keys(const std::vector<GraphPinRecord>& pins) {
  std::vector<std::pair<std::string, const GraphPinRecord*>> out;
  out.reserve(pins.size());
  std::unordered_map<std::string_view, std::size_t> seen;
  for (const auto& pin : pins) {
    const std::size_t k = ++seen[pin.name];
    std::string key(pin.name);
    if (k != 1) key += "#" + std::to_string(k);
    out.emplace_back(std::move(key), &pin);
  }
  return out;
}

}  // namespace tw::uasset
