#pragma once
// The pieces of JSON string escaping that hot loops build on: which bytes a
// string cannot copy as they are, how each is escaped (as the tree's printer
// escapes it: the short forms, else \u00XX in lower-case hex), and room in a
// buffer written through a pointer.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_buffer.hpp"

namespace tw::json_escape {

// The character after the backslash of a two-character escape; 0 where the
// byte is written as \u00XX (other control characters) or needs none.
inline constexpr std::array<char, 256> kShortEscape = [] {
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

// Writes the escape of `c` (below 0x20, a quote or a backslash) at `d`;
// returns its end. Writes at most 6 bytes.
inline char* write_escape(char* d, unsigned char c) {
  d[0] = '\\';
  if (char e = kShortEscape[c]) {
    d[1] = e;
    return d + 2;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  d[1] = 'u';
  d[2] = '0';
  d[3] = '0';
  d[4] = kHex[c >> 4];
  d[5] = kHex[c & 0xF];
  return d + 6;
}

// Scans read 16 bytes at once.
inline constexpr std::size_t kLanes = 16;

// One bit per byte of the 16 at `p` (the first byte lowest) for each byte a
// JSON string cannot copy as it is: below 0x20, a quote, a backslash, or not
// ASCII (as signed bytes, the last are below 0x20 too).
inline unsigned care_mask(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i care = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(care));
#else
  // GCC's and Clang's vector types (NEON elsewhere), one lane at a time
  // into the mask.
  using Lanes = signed char __attribute__((vector_size(16)));
  Lanes v;
  std::memcpy(&v, p, kLanes);
  const Lanes care = (v < 0x20) | (v == '"') | (v == '\\');
  unsigned mask = 0;
  for (std::size_t k = 0; k < kLanes; ++k) mask |= static_cast<unsigned>(care[k] & 1) << k;
  return mask;
#endif
}

// What a whole text holds that a JSON string cannot copy as it is.
enum class Plain {
  ascii,      // nothing: printable ASCII (and DEL)
  non_ascii,  // nothing to escape, but bytes past ASCII (to be checked as UTF-8)
  escapes,    // a byte below 0x20, a quote or a backslash
};

// The bytes of the 16 at `p` to escape (bit per byte, the first lowest),
// and through `high` those past ASCII.
inline unsigned escape_mask(const unsigned char* p, unsigned& high) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  high = static_cast<unsigned>(_mm_movemask_epi8(v));
  // As signed bytes, those past ASCII are below 0x20 too: masked off.
  const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
  const unsigned quoted = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
  return (low & ~high) | quoted;
#else
  using Lanes = unsigned char __attribute__((vector_size(16)));
  Lanes v;
  std::memcpy(&v, p, kLanes);
  const auto esc = (v < 0x20) | (v == '"') | (v == '\\');
  const auto past = v >= 0x80;
  unsigned mask = 0;
  high = 0;
  for (std::size_t k = 0; k < kLanes; ++k) {
    mask |= static_cast<unsigned>(esc[k] & 1) << k;
    high |= static_cast<unsigned>(past[k] & 1) << k;
  }
  return mask;
#endif
}

// One pass over p[0, n), 16 bytes at a time (the last block overlapping
// the one before it; a text under 16 bytes scanned in a copy padded with
// spaces, which need nothing). `first_high`: where the first byte past
// ASCII is, when the answer is non_ascii.
inline Plain plain_text(const unsigned char* p, std::size_t n, std::size_t& first_high) {
  unsigned high_seen = 0;
  std::size_t high_block = 0;
  auto block = [&](const unsigned char* b, std::size_t at) {
    unsigned high;
    const unsigned esc = escape_mask(b, high);
    if (high && !high_seen) {
      high_seen = high;
      high_block = at;
    }
    return esc;
  };
  if (n < kLanes) {
    unsigned char padded[kLanes];
    std::memset(padded, ' ', kLanes);
    if (n > 0) std::memcpy(padded, p, n);  // an empty text may come without bytes at all
    if (block(padded, 0)) return Plain::escapes;
  } else {
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      if (block(p + i, i)) return Plain::escapes;
    if (i < n && block(p + n - kLanes, n - kLanes)) return Plain::escapes;
  }
  if (!high_seen) return Plain::ascii;
  first_high = high_block + static_cast<std::size_t>(std::countr_zero(high_seen));
  return Plain::non_ascii;
}

// Room in `out` written through a pointer: taken ahead in blocks and given
// back by done(), so that copy loops need neither a size check per byte nor
// a call per run.
class Room {
 public:
  Room(ByteBuffer& out, std::size_t first) : out_(out) { take(first); }
  // At least `n` bytes of room at `d`.
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - d) >= n) return;
    out_.truncate(out_.size() - static_cast<std::size_t>(end_ - d));
    take(n > kBlock ? n : kBlock);
  }
  // What was taken and not written goes back.
  void done() { out_.truncate(out_.size() - static_cast<std::size_t>(end_ - d)); }
  // The offset in the buffer of a pointer into the room, and back: a
  // pointer does not outlive need(), which may move the bytes.
  std::size_t offset(const char* at) const { return out_.size() - static_cast<std::size_t>(end_ - at); }
  char* at(std::size_t offset) { return end_ - (out_.size() - offset); }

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

// How an escape of a text ended: the text (or the line) was written whole,
// the line's end is not in the text yet, or the text is not valid UTF-8.
enum class Ended { whole, cut, not_utf8 };

struct Escaped {
  Ended ended;
  std::size_t at;  // kLine and whole: the index of the line feed
};

// Escapes the text p[0, n) into `room`, without quotes. With kLine, only a
// line of it: up to its first line feed, a carriage return right before
// the line feed left out; `cut` when no line feed comes before n, or when
// the text ends in what may be the start of a longer UTF-8 sequence or a
// CR LF. What was written is to be dropped unless the text ended `whole`.
//
// Plain bytes are copied 16 at a time, each block stored whole; an escape
// is written over its byte and the rest of the block stored again behind
// it, so a block is read once however many of its bytes need care. A line
// feed is below 0x20, so the one scan finds both the bytes to escape and
// the end of a line. Up to 32 bytes are read from a block's start: the last
// ones before n are scanned in a copy padded with NULs, care bytes too, and
// past the text, so the scan stops there. A UTF-8 sequence never holds an
// ASCII byte: the text is valid exactly when each run of non-ASCII bytes is.
template <bool kLine>
inline Escaped escape_text(Room& room, const unsigned char* p, std::size_t n) {
  constexpr std::size_t kReach = 2 * kLanes;
  // The most a block writes: 16 escapes of 6 bytes, and a block stored whole.
  constexpr std::size_t kBlockRoom = 6 * kLanes + kLanes;
  const unsigned char* base = p;  // what is scanned: the text, or the copy of its tail
  std::size_t i = 0;
  std::size_t readable = n;
  std::size_t tail_from = 0;  // where base[0] stands in the text
  unsigned char tail[2 * kReach];
  // The write position in a local: stores through a char pointer could
  // alias room.d, which would then be read back from memory at every step.
  char* d = room.d;
  auto need = [&](std::size_t bytes) {
    room.d = d;
    room.need(bytes);
    d = room.d;
  };
  auto ended = [&](Ended how, std::size_t at) {
    room.d = d;
    return Escaped{how, at};
  };
  for (;;) {
    if (i + kReach > readable) {
      // Fewer than 32 bytes left (only ever once: i never passes n).
      const std::size_t k = n - i;
      if (k > 0) std::memcpy(tail, base + i, k);  // an empty text may come without bytes at all
      std::memset(tail + k, 0, kReach);
      tail_from = i;
      base = tail;
      i = 0;
      n = k;
      readable = k + kReach;
    }
    need(kBlockRoom);
    const unsigned char* src = base + i;
    unsigned mask = care_mask(src);
    std::memcpy(d, src, kLanes);
    if (mask == 0) {
      i += kLanes;
      d += kLanes;
      continue;
    }
    // Block byte j stands written at d + j; each escape moves d on.
    std::size_t j = static_cast<std::size_t>(std::countr_zero(mask));
    for (;;) {
      const unsigned char c = src[j];
      char* after;
      if (c == '"' || c == '\\') {
        d[j] = '\\';
        d[j + 1] = static_cast<char>(c);
        after = d + j + 2;
      } else if (c < 0x20) {
        if (i + j >= n) {  // the padding
          d += j;
          return ended(kLine ? Ended::cut : Ended::whole, tail_from + n);
        }
        if (kLine && c == '\n') {
          d += j;
          return ended(Ended::whole, tail_from + i + j);
        }
        if (kLine && c == '\r') {
          if (i + j + 1 >= n) return ended(Ended::cut, tail_from + n);
          if (src[j + 1] == '\n') {
            d += j;
            return ended(Ended::whole, tail_from + i + j + 1);
          }
        }
        after = write_escape(d + j, c);
      } else {
        break;  // not ASCII
      }
      std::memcpy(after, src + j + 1, kLanes);
      d = after - (j + 1);
      mask &= mask - 1;
      if (mask == 0) break;
      j = static_cast<std::size_t>(std::countr_zero(mask));
    }
    if (mask == 0) {
      i += kLanes;
      d += kLanes;
      continue;
    }
    // A run of non-ASCII bytes at i + j.
    i += j;
    d += j;
    std::size_t e = i + 1;
    while (e < n && base[e] >= 0x80) ++e;
    if (kLine && e >= n) return ended(Ended::cut, tail_from + n);  // the run may go on past n
    if (!utf8::is_valid(base + i, base + e)) return ended(Ended::not_utf8, tail_from + i);
    need(e - i + kBlockRoom);
    std::memcpy(d, base + i, e - i);
    d += e - i;
    i = e;
  }
}

}  // namespace tw::json_escape
