#include "lib/plugin_rules.hpp"

#include <algorithm>
#include <cctype>

#include "lib/app_context.hpp"

namespace tw {

namespace {

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool name_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t characters_in(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !continues_character(c); }));
}

// Where `text` ends once it holds `max_chars` characters in at most
// `max_lines` lines (the line break that would start one more is not kept);
// text.size() when it fits whole.
struct Cut {
  std::size_t at = 0;
  bool by_lines = false;
};
Cut cut_point(std::string_view text, std::size_t max_chars, std::size_t max_lines) {
  std::size_t chars = 0, lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continues_character(text[i])) continue;
    if (chars == max_chars) return {i, false};
    if (text[i] == '\n' && ++lines > max_lines) return {i, true};
    ++chars;
  }
  return {text.size(), false};
}

}  // namespace

std::string shown_message(std::string_view text) {
  Cut cut = cut_point(text, kMessageChars, kMessageLines);
  if (cut.at == text.size()) return std::string(text);
  std::string out(text.substr(0, cut.at));
  if (cut.by_lines)
    out += "\n\n(The message was cut: the first " + std::to_string(kMessageLines) + " of its " +
           std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + " lines are shown.)";
  else
    out += "\n\n(The message was cut: the first " + std::to_string(kMessageChars) + " of its " +
           std::to_string(characters_in(text)) + " characters are shown.)";
  return out;
}

std::string shown_label(std::string_view text) {
  Cut cut = cut_point(text, kLabelChars, 1);
  if (cut.at == text.size()) return std::string(text);
  return std::string(text.substr(0, cut.at)) + "…";
}

bool may_open_address(std::string_view address) {
  if (address.empty() || address.size() > kMaxOpenAddress || has_control(address)) return false;
  // A plain prefix test: one of the schemes, then a word character, then at
  // least one more character. No backtracking matcher: those recurse per
  // character, and a long address would exhaust the stack.
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (address.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = address.substr(scheme.size());
    if (rest.size() < 2) return false;
    char c = rest[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return false;
}

bool valid_window_label(std::string_view label) {
  return !label.empty() && label.size() <= 255 && name_chars(label);
}

bool valid_event_name(std::string_view name) { return !name.empty() && name.size() <= 1024 && name_chars(name); }

std::optional<std::string> app_page_of(std::string_view url) {
  if (has_control(url) || url.find('\\') != std::string_view::npos) return std::nullopt;
  const std::string_view origin = kAppOrigin;
  std::string_view rest;
  if (url.size() >= origin.size() && std::equal(origin.begin(), origin.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    rest = url.substr(origin.size());
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  } else {
    // Relative: no scheme (nothing before a ":" ahead of the first "/", "?"
    // or "#") and no network path ("//host").
    auto stop = url.find_first_of("/?#");
    if (url.substr(0, stop).find(':') != std::string_view::npos) return std::nullopt;
    if (url.substr(0, 2) == "//") return std::nullopt;
    rest = url;
  }
  std::string page;
  if (rest.empty() || rest[0] != '/') page = "/";
  page += rest;
  return page;
}

}  // namespace tw
