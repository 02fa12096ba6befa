#include "dispatch/json_writer.hpp"

#include <utf8.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/json.hpp"
#include "dispatch/json_escape.hpp"

namespace tw {
namespace {

using json_escape::Room;

// Invalid UTF-8: the tree's own printer, so that its way of replacing each
// broken sequence is followed exactly.
void append_through_tree(ByteBuffer& out, std::string_view text) {
  out.append(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Appends `text` escaped, without quotes; on invalid UTF-8, `out` is cut
// back to the size it had and false is returned.
bool append_escaped_checked(ByteBuffer& out, std::string_view text) {
  const std::size_t start = out.size();
  // Short texts (most are: names, lines of source) get room for their worst
  // case at once, long ones a block at a time.
  constexpr std::size_t kSmall = 4096;
  Room room(out, text.size() <= kSmall ? 6 * text.size() + 128 : 64 * 1024);
  const auto escaped =
      json_escape::escape_text<false>(room, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  room.done();
  if (escaped.ended != json_escape::Ended::whole) {
    out.truncate(start);
    return false;
  }
  return true;
}

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The text between quotes in one append.
void append_quoted_as_is(ByteBuffer& out, std::string_view text) {
  char* d = out.append_uninitialized(text.size() + 2);
  d[0] = '"';
  if (!text.empty()) std::memcpy(d + 1, text.data(), text.size());
  d[text.size() + 1] = '"';
}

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

bool append_valid_json_string(ByteBuffer& out, std::string_view text) {
  // Most texts need no escape: one scan tells, and they are copied whole.
  // Bytes past ASCII then only need the UTF-8 check, from the first of
  // them (the ASCII before it is valid on its own, and a sequence never
  // spans an ASCII byte).
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t first_high = 0;
  switch (json_escape::plain_text(p, text.size(), first_high)) {
    case json_escape::Plain::ascii:
      append_quoted_as_is(out, text);
      return true;
    case json_escape::Plain::non_ascii:
      if (!utf8::is_valid(p + first_high, p + text.size())) return false;
      append_quoted_as_is(out, text);
      return true;
    case json_escape::Plain::escapes:
      break;
  }
  out += '"';
  if (!append_escaped_checked(out, text)) {
    out.truncate(out.size() - 1);
    return false;
  }
  out += '"';
  return true;
}

void append_json_string(ByteBuffer& out, std::string_view text) {
  if (!append_valid_json_string(out, text)) append_through_tree(out, text);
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
