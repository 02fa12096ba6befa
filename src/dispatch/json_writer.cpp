#include "dispatch/json_writer.hpp"

#include <utf8.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/json.hpp"

namespace tw {
namespace {

// 0: copied as it is; 1: an ASCII byte that needs an escape; 2: not ASCII.
constexpr std::array<unsigned char, 256> kClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

void append_escape(ByteBuffer& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    case '\b': out.append("\\b", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '\t': out.append("\\t", 2); return;
    default: {
      static const char hex[] = "0123456789abcdef";
      char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(u, 6);
    }
  }
}

// Invalid UTF-8: the tree's own printer, so that its way of replacing each
// broken sequence is followed exactly.
void append_through_tree(ByteBuffer& out, std::string_view text) {
  out.append(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// True when one of the 8 bytes is below 0x20, a quote, a backslash or not
// ASCII: the bytes a JSON string cannot copy as they are.
inline bool word_needs_care(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return ((below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | (w & highs)) != 0);
}

}  // namespace

void append_json_string(ByteBuffer& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Most texts are plain: find the first byte that is not, 8 at a time.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (word_needs_care(w)) break;
  }
  while (i < n && kClass[p[i]] == 0) ++i;
  out.reserve_more(n + 2);
  out += '"';
  if (i == n) {
    out.append(text);
    out += '"';
    return;
  }
  const std::size_t start = out.size() - 1;
  bool utf8_checked = false;
  std::size_t run = 0;
  for (; i < n; ++i) {
    unsigned char k = kClass[p[i]];
    if (k == 0) continue;
    if (k == 2) {
      // Everything before the first non-ASCII byte is ASCII, so checking
      // from here on checks the whole text.
      if (!utf8_checked && !utf8::is_valid(text.begin() + static_cast<std::ptrdiff_t>(i), text.end())) {
        out.truncate(start);
        append_through_tree(out, text);
        return;
      }
      utf8_checked = true;
      continue;  // valid UTF-8 passes through unchanged
    }
    out.append(text.data() + run, i - run);
    append_escape(out, p[i]);
    run = i + 1;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

void append_json_number(ByteBuffer& out, std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void JsonWriter::number(std::uint64_t n) {
  comma();
  append_json_number(out_, n);
  need_comma_ = true;
}

void JsonWriter::signed_number(std::int64_t n) {
  comma();
  if (n < 0) out_ += '-';
  // The magnitude in unsigned arithmetic, so the most negative value works too.
  append_json_number(out_, n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
  need_comma_ = true;
}

}  // namespace tw
