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

}  // namespace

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
