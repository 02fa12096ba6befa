#include "dispatch/json_writer.hpp"

#include <utf8.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// Escapes `text` from `i` on (everything before `i` is plain ASCII) into
// `out`, without quotes, checking its UTF-8 in the same pass: a UTF-8
// sequence never holds an ASCII byte, so the text is valid exactly when each
// run of non-ASCII bytes is. On the first invalid run, `out` is cut back to
// the size it had and false is returned.
bool append_escaped_checked(ByteBuffer& out, std::string_view text, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t start = out.size();
  std::size_t run = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!word_needs_care(w)) {
        i += 8;
        continue;
      }
    }
    unsigned char k = kClass[p[i]];
    if (k == 0) {
      ++i;
      continue;
    }
    if (k == 2) {
      std::size_t end = i + 1;
      while (end < n && p[end] >= 0x80) ++end;
      if (!utf8::is_valid(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(end))) {
        out.truncate(start);
        return false;
      }
      i = end;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, p[i]);
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  return true;
}

// The length of the leading run of `text` that a JSON string copies as it is
// (8 bytes at a time; most texts are plain).
std::size_t plain_prefix(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (word_needs_care(w)) break;
  }
  while (i < n && kClass[p[i]] == 0) ++i;
  return i;
}

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

void JsonStringWriter::feed(std::string_view bytes) {
  if (!carry_.empty()) {
    // The cut-off sequence ends at the first ASCII byte at the latest.
    std::size_t k = 0;
    while (k < bytes.size() && !is_ascii_byte(bytes[k])) ++k;
    if (k == bytes.size()) {
      carry_.append(bytes);
      return;
    }
    carry_.append(bytes.substr(0, k + 1));
    write_piece(carry_);
    carry_.clear();
    bytes.remove_prefix(k + 1);
  }
  // Decoding never reads past an ASCII byte, so cutting after the last one
  // decodes each piece exactly as the whole would be; the non-ASCII tail
  // waits for the bytes that complete it.
  std::size_t end = bytes.size();
  while (end > 0 && !is_ascii_byte(bytes[end - 1])) --end;
  write_piece(bytes.substr(0, end));
  carry_.assign(bytes.substr(end));
  drain_over(out_, sink_);
}

void JsonStringWriter::finish() {
  write_piece(carry_);
  carry_.clear();
  out_ += '"';
}

void JsonStringWriter::write_piece(std::string_view piece) {
  std::size_t i = plain_prefix(piece);
  if (i == piece.size()) {
    out_.append(piece);
    return;
  }
  if (append_escaped_checked(out_, piece, i)) return;
  // Not valid UTF-8: decoded first (rare), then escaped.
  std::string_view rest = piece.substr(i);
  out_.append(piece.substr(0, i));
  decoded_.clear();
  utf8::replace_invalid(rest.begin(), rest.end(), std::back_inserter(decoded_), 0xFFFD);
  append_escaped_checked(out_, decoded_, 0);
}

void append_json_string(ByteBuffer& out, std::string_view text) {
  std::size_t i = plain_prefix(text);
  out.reserve_more(text.size() + 2);
  out += '"';
  if (i == text.size()) {
    out.append(text);
    out += '"';
    return;
  }
  if (!append_escaped_checked(out, text, i)) {
    out.truncate(out.size() - 1);
    append_through_tree(out, text);
    return;
  }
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
