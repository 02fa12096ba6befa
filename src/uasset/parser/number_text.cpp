#include "uasset/parser/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tw::uasset {

namespace {

// The text when value * 10^6 is exactly a whole number below 2^53 (whole
// numbers, halves, quarters: most values saved): its digits with the point
// put in are then the six decimals exactly, with nothing to round. False,
// and nothing written, for any other value.
bool append_exact_six_decimals(std::string& out, double value) {
  constexpr double kScale = 1e6;
  // Keeps |value| * 10^6 below 2^53, where every whole number is a double.
  if (!(std::fabs(value) < 9e9)) return false;
  const double scaled = std::rint(value * kScale);
  // Zero only when value * 10^6 is that whole number itself: fma rounds
  // the exact difference once, and no difference here is small enough to
  // round to zero.
  if (std::fma(value, kScale, -scaled) != 0.0) return false;
  const auto units = static_cast<std::uint64_t>(std::fabs(scaled));
  const std::uint64_t whole = units / 1000000;
  std::uint64_t fraction = units % 1000000;
  char buf[32];
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, whole).ptr;
  if (fraction != 0) {
    *p++ = '.';
    char digits[6];
    for (int i = 5; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int n = 6;
    while (digits[n - 1] == '0') --n;
    for (int i = 0; i < n; ++i) *p++ = digits[i];
  }
  out.append(buf, p);
  return true;
}

}  // namespace

void append_compact_float(std::string& out, double value) {
  if (append_exact_six_decimals(out, value)) return;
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
