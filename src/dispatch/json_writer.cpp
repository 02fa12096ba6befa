#include "dispatch/json_writer.hpp"

#include <utf8.h>

#include <array>
#include <charconv>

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

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static const char hex[] = "0123456789abcdef";
      char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(u, 6);
    }
  }
}

// Invalid UTF-8: the tree's own printer, so that its way of replacing each
// broken sequence is followed exactly.
void append_through_tree(std::string& out, std::string_view text) {
  out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Most texts are plain: find the first byte that is not.
  while (i < n && kClass[p[i]] == 0) ++i;
  out.reserve(out.size() + n + 2);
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
        out.resize(start);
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

void JsonWriter::number(std::uint64_t n) {
  comma();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
  need_comma_ = true;
}

}  // namespace tw
