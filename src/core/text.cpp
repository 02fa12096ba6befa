/*
 * Checks, trims, splits and shortens byte strings that may hold invalid UTF-8. Trimming and
 * splitting return views into the caller's bytes, so the source must outlive them, while
 * lossy_utf8 and bounded_prefix return strings of their own. The utf8 library is called only once
 * a byte with its high bit set has been met.
 */
#include "core/text.hpp"

#include <charconv>
#include <cstring>
#include <utf8.h>

namespace tw {

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // All bytes are folded together and the high bits tested once at the end: 61 C3 A9 fold to EB,
    // whose top bit is set. Empty text counts as ASCII.
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

bool is_valid_utf8(std::string_view s) { return is_ascii(s) || utf8::is_valid(s.begin(), s.end()); }

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out), 0xFFFD);
  return out;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  auto it = text.begin();
  while (it != text.end()) {
    // An ASCII byte is a whole code point: nothing to decode (most text,
    // and every line of a long git listing, ends its trim here).
    if (const auto byte = static_cast<unsigned char>(*it); byte < 0x80) {
      if (!is_unicode_space(byte)) break;
      ++it;
      continue;
    }
    // Decodes on a copy, so that `it` stays at the start of a character that is not white space.
    auto next = it;
    char32_t c;
    try {
      c = utf8::next(next, text.end());
    } catch (const utf8::exception&) {
      break;
    }
    if (!is_unicode_space(c)) break;
    it = next;
  }
  return text.substr(static_cast<std::size_t>(it - text.begin()));
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    if (const auto byte = static_cast<unsigned char>(text[end - 1]); byte < 0x80) {
      if (!is_unicode_space(byte)) break;
      --end;
      continue;
    }
    // Find the start of the last code point (at most 4 bytes back).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    auto it = text.begin() + static_cast<std::ptrdiff_t>(start);
    auto stop = text.begin() + static_cast<std::ptrdiff_t>(end);
    char32_t c;
    try {
      auto probe = it;
      c = utf8::next(probe, stop);
      // The decoded character must end exactly at `end`. For a space followed by a stray 0x80, the
      // step back lands on the space; without this test both bytes would be cut, though the last
      // one is invalid and must stop the trimming.
      if (probe != stop) break;
    } catch (const utf8::exception&) {
      break;
    }
    if (!is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view unquote_once(std::string_view v) {
  v = trim(v);
  // The length test keeps a lone quote from serving as both ends. Only the outer pair goes, and
  // white space inside it stays.
  if (v.size() >= 2 && ((v.front() == '\'' && v.back() == '\'') || (v.front() == '"' && v.back() == '"'))) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return v;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // One sign at most: "+5" gives 5, while "+" and "++5" give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char ch : text)
    if (ch < '0' || ch > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Digits alone can still overflow: 4294967296 ends here as nullopt.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // "a,,b," gives "a", "" and "b": after the last separator `pos` equals the size and the loop
  // ends. Empty text gives no elements.
  while (pos < text.size()) {
    std::size_t next = text.find(sep, pos);
    if (next == std::string_view::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view text) { return split(text, '\n'); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

bool contains_ascii_nocase(std::string_view s, std::string_view word) {
  // Adding on the left avoids an unsigned wrap when `word` is longer than `s`. An empty word is
  // found in any text, even an empty one.
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i)
    if (starts_with_ascii_nocase(s.substr(i), word)) return true;
  return false;
}

std::string bounded_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // `text[cut]` is the first byte left out, and exists because the text is longer than
  // `max_bytes`. With a limit of 2, "aéb" has a continuation byte there, so the cut moves to 1 and
  // gives "a...". The dots come on top of the limit.
  std::size_t cut = max_bytes;
  // Never split a character: step back over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace tw
