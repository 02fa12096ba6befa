#pragma once
// Text helpers shared by every layer: lossy UTF-8 decoding and trimming of
// Unicode white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Bytes decoded as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when no byte has its high bit set (8 bytes at a time).
bool is_ascii(std::string_view s);
// True for well-formed UTF-8; ASCII text is told at the speed of is_ascii.
bool is_valid_utf8(std::string_view s);

// True for the characters of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Removes Unicode white space (CR and LF included) at both ends, nothing else.
// Invalid UTF-8 at an end is not white space and stops the trimming.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Trimmed, then one pair of matching single or double quotes around the
// whole taken off (property texts quote names and defaults).
std::string_view unquote_once(std::string_view text);

// True when the text holds a NUL byte.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Reads an unsigned 32-bit count as git prints it: an optional leading '+'
// and decimal digits only. Anything else gives nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Splits on a single byte; a trailing separator does not produce an empty
// last element, but empty inner elements are kept.
std::vector<std::string_view> split(std::string_view text, char sep);

// Lines of text split on '\n'; a trailing '\r' is kept (callers trim).
std::vector<std::string_view> lines(std::string_view text);

// How much of an outside value an error text quotes.
inline constexpr std::size_t kQuotedValueBytes = 200;

// The value itself when it is at most `max_bytes` long; otherwise its first
// bytes, cut at a UTF-8 character boundary, followed by "...". Error texts
// quote values through this, so a huge argument never comes back whole.
std::string bounded_prefix(std::string_view text, std::size_t max_bytes = kQuotedValueBytes);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// ASCII letters only, whatever the process locale: for the words of
// formats and tools (a URL scheme, a configuration key, "warning:").
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix);
bool contains_ascii_nocase(std::string_view s, std::string_view word);

}  // namespace tw
