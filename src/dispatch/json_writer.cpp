#include "dispatch/json_writer.hpp"

#include <utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/json.hpp"

namespace tw {
namespace {

// The character after the backslash of a two-character escape; 0 where the
// byte is written as \u00XX (other control characters) or needs none.
constexpr std::array<char, 256> kShortEscape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  return t;
}();

// The ASCII bytes a JSON string escapes: control characters, the quote and
// the backslash.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

bool needs_escape(unsigned char c) { return kEscaped[c]; }

// Writes the escape of `c` (below 0x20, a quote or a backslash) at `d`;
// returns its end.
char* write_escape(char* d, unsigned char c) {
  d[0] = '\\';
  if (char e = kShortEscape[c]) {
    d[1] = e;
    return d + 2;
  }
  static const char hex[] = "0123456789abcdef";
  d[1] = 'u';
  d[2] = '0';
  d[3] = '0';
  d[4] = hex[c >> 4];
  d[5] = hex[c & 0xF];
  return d + 6;
}

// Invalid UTF-8: the tree's own printer, so that its way of replacing each
// broken sequence is followed exactly.
void append_through_tree(ByteBuffer& out, std::string_view text) {
  out.append(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The scan below reads 16 bytes at once as a vector (GCC's and Clang's
// vector types: SSE2 or NEON, whichever the target has) and takes the lowest
// byte of each half first.
static_assert(std::endian::native == std::endian::little, "the scan reads the first byte lowest");
using Lanes = signed char __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 16;

// The index (0-15) of the first of the 16 bytes at `p` that a JSON string
// cannot copy as it is (below 0x20, a quote, a backslash, or not ASCII:
// as signed bytes, those are the ones below 0x20), or 16 when all are plain.
inline std::size_t first_care(const unsigned char* p) {
  Lanes v;
  std::memcpy(&v, p, kLanes);
  const Lanes care = (v < 0x20) | (v == '"') | (v == '\\');
  std::uint64_t half[2];
  std::memcpy(half, &care, kLanes);
  if (half[0]) return static_cast<std::size_t>(std::countr_zero(half[0])) / 8;
  if (half[1]) return 8 + static_cast<std::size_t>(std::countr_zero(half[1])) / 8;
  return kLanes;
}

// Room in `out` written through a pointer: taken ahead in blocks and given
// back by done(), so that the copy loop below needs neither a size check per
// byte nor a call per run.
class Room {
 public:
  Room(ByteBuffer& out, std::size_t first) : out_(out) { take(first); }
  // At least `n` bytes of room at `d`.
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - d) >= n) return;
    out_.truncate(out_.size() - static_cast<std::size_t>(end_ - d));
    take(std::max(n, kBlock));
  }
  // What was taken and not written goes back.
  void done() { out_.truncate(out_.size() - static_cast<std::size_t>(end_ - d)); }

  char* d = nullptr;

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  void take(std::size_t n) {
    d = out_.append_uninitialized(n);
    end_ = d + n;
  }
  ByteBuffer& out_;
  char* end_ = nullptr;
};

constexpr std::size_t kNotUtf8 = static_cast<std::size_t>(-1);

// Escapes p[i, n) into `room` for as long as 16 bytes can be read at i
// (i + 16 <= readable), checking its UTF-8 on the way: a UTF-8 sequence
// never holds an ASCII byte, so the text is valid exactly when each run of
// non-ASCII bytes is. Returns the index reached (n when done), or kNotUtf8
// at the first invalid run.
//
// Plain text is copied 16 bytes at a time: each block is stored whole, and
// the pointer moves on by its plain bytes only, so what is written next
// overwrites the rest (hence the room of a block beyond the longest escape).
//
// With `kRoomKnown`, the caller has made room for the worst case (6 bytes a
// byte, and a block) and no room is asked for on the way.
template <bool kRoomKnown>
std::size_t escape_span(Room& room, const unsigned char* p, std::size_t i, std::size_t n, std::size_t readable) {
  // The write position in a local: stores through a char pointer could
  // alias room.d, which would then be read back from memory at every step.
  char* d = room.d;
  auto need = [&](std::size_t bytes) {
    if (kRoomKnown) return;
    room.d = d;
    room.need(bytes);
    d = room.d;
  };
  while (i < n && i + kLanes <= readable) {
    need(kLanes + 6);
    std::memcpy(d, p + i, kLanes);
    const std::size_t plain = std::min(first_care(p + i), n - i);
    i += plain;
    d += plain;
    if (plain == kLanes || i == n) continue;
    // p[i] needs care.
    if (p[i] >= 0x80) {
      std::size_t end = i + 1;
      while (end < n && p[end] >= 0x80) ++end;
      if (!utf8::is_valid(p + i, p + end)) {
        room.d = d;
        return kNotUtf8;
      }
      need(end - i);
      std::memcpy(d, p + i, end - i);
      d += end - i;
      i = end;
      continue;
    }
    // Escapes often come in pairs (\" in source text): the next byte is
    // looked at before a new block is.
    d = write_escape(d, p[i++]);
    while (i < n && needs_escape(p[i])) {
      need(6);
      d = write_escape(d, p[i++]);
    }
  }
  room.d = d;
  return i;
}

// Appends `text` escaped, without quotes; on invalid UTF-8, `out` is cut
// back to the size it had and false is returned. Bytes past the text are
// never read: a short text (most are: names, lines of source) is scanned in
// a padded copy of itself, a long one in place up to its last block, and
// the rest of it in a padded copy.
bool append_escaped_checked(ByteBuffer& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t start = out.size();
  auto worst = [](std::size_t bytes) { return 6 * bytes + kLanes + 6; };
  // Scans p[from, n) in a copy padded with a block of blanks.
  auto padded = [&](Room& room, std::size_t from, auto& copy) {
    const std::size_t k = n - from;
    std::memcpy(copy, p + from, k);
    std::memset(copy + k, ' ', kLanes);
    room.need(worst(k));
    return escape_span<true>(room, copy, 0, k, k + kLanes) == kNotUtf8 ? kNotUtf8 : n;
  };
  constexpr std::size_t kShort = 128;
  std::size_t i;
  if (n <= kShort) {
    unsigned char copy[kShort + kLanes];
    Room room(out, worst(n));
    i = padded(room, 0, copy);
    room.done();
  } else {
    // Texts up to this size get room for their worst case at once.
    constexpr std::size_t kSmall = 4096;
    Room room(out, n <= kSmall ? worst(n) : 64 * 1024);
    i = n <= kSmall ? escape_span<true>(room, p, 0, n, n) : escape_span<false>(room, p, 0, n, n);
    if (i != kNotUtf8 && i < n) {
      unsigned char copy[2 * kLanes];
      i = padded(room, i, copy);
    }
    room.done();
  }
  if (i == kNotUtf8) {
    out.truncate(start);
    return false;
  }
  return true;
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
  if (append_escaped_checked(out_, piece)) return;
  // Not valid UTF-8: decoded first (rare), then escaped.
  decoded_.clear();
  utf8::replace_invalid(piece.begin(), piece.end(), std::back_inserter(decoded_), 0xFFFD);
  append_escaped_checked(out_, decoded_);
}

void append_json_string(ByteBuffer& out, std::string_view text) {
  out += '"';
  if (!append_escaped_checked(out, text)) {
    out.truncate(out.size() - 1);
    append_through_tree(out, text);
    return;
  }
  out += '"';
}

void append_json_number(ByteBuffer& out, std::uint64_t n) {
  // The digits straight into the buffer (20 is the most a 64-bit number has).
  constexpr std::size_t kMost = 20;
  char* at = out.append_uninitialized(kMost);
  auto r = std::to_chars(at, at + kMost, n);
  out.truncate(out.size() - kMost + static_cast<std::size_t>(r.ptr - at));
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
