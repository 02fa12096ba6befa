/*
 * Cuts git's output into tokens and lines, from a whole text or from chunks as they arrive. The
 * whole-text functions return views into the caller's text, which must outlive them. Chunks pass
 * from feed through the splitter to take and on to the callback; without finish after the last
 * feed, an unterminated last line is never delivered.
 */
#include "git/git_text.hpp"

#include <utf8.h>

#include "core/text.hpp"

namespace tw {

std::size_t unicode_space_len(std::string_view s, std::size_t i) {
  // Reads past the end give 0, which matches no byte tested below, so a sequence cut short counts
  // as no space.
  auto b = [&](std::size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (c == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;              // U+0085, U+00A0
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;              // U+1680
  if (c == 0xE2) {
    if (b(1) == 0x80) {
      unsigned char d = b(2);
      // U+2000..U+200A, U+2028, U+2029, U+202F
      return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
    }
    return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;                           // U+205F
  }
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;              // U+3000
  return 0;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  for_each_token(s, [&](std::string_view token) {
    out.push_back(token);
    return true;
  });
  return out;
}

// "a\r\n\nb\r" gives "a", "" and "b\r": the last CR has no LF after it and stays.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      out.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return out;
}

void LineStream::feed(std::string_view bytes) {
  lines_.feed(bytes, [this](std::string_view line) { take(line, true); });
}

void LineStream::finish() {
  lines_.finish([this](std::string_view line) { take(line, false); });
}

void LineStream::take(std::string_view line, bool had_break) {
  if (had_break && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) {
    // Held in a member so that the view passed on stays valid during the callback.
    decoded_ = lossy_utf8(line);
    on_line_(decoded_);
    return;
  }
  on_line_(line);
}

}  // namespace tw
