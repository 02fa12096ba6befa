#include "uasset/parser/number_text.hpp"

#include <cmath>

namespace tw::uasset {

void append_compact_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The largest double has 309 integer digits; six decimals and a sign fit.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  // Trimmed in the buffer, so that the text is written once.
  char* last = end;
  while (last != buf && last[-1] == '0') --last;
  while (last != buf && last[-1] == '.') --last;
  if (last == buf) {
    out += '0';
    return;
  }
  out.append(buf, last);
}

std::string compact_float_text(double value) {
  std::string text;
  append_compact_float(text, value);
  return text;
}

std::optional<std::int32_t> parse_i32_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace tw::uasset
