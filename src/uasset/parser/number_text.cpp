#include "uasset/parser/number_text.hpp"

#include <cmath>

namespace tw::uasset {

std::string compact_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits; six decimals and a sign fit.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0";
  std::string text(buf, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) return "0";
  return text;
}

}  // namespace tw::uasset
