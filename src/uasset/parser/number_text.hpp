#pragma once
// Locale-independent number texts for package values.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tw::uasset {

// Plain decimal of any integer, negative numbers with a leading '-'.
template <class T>
std::string decimal(T value) {
  static_assert(std::is_integral_v<T>);
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

// Six fixed decimals, then trailing zeros and a trailing '.' removed:
// 1.5 -> "1.5", 2.0 -> "2", 1e-7 -> "0", -0.0 -> "-0"; NaN, inf, -inf.
std::string compact_float_text(double value);
// The same appended to `out`.
void append_compact_float(std::string& out, double value);

// A signed 32-bit decimal with an optional leading '+' or '-' and nothing
// else (no blanks); nullopt when it does not parse or does not fit.
std::optional<std::int32_t> parse_i32_text(std::string_view text);

}  // namespace tw::uasset
