/*
 * Copies a text while passing the http and https URLs it meets through without_password. One scan
 * from left to right finds each URL's start and end; other characters are copied unchanged.
 */
#include "commands/git/url_passwords.hpp"

#include <cctype>

#include "commands/git/remotes.hpp"

namespace tw {
namespace {

bool url_start(std::string_view text, std::size_t at) {
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (text.size() - at < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[at + i])) == scheme[i];
    if (same) return true;
  }
  return false;
}

bool url_end(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '`';
}

}  // namespace

std::string hide_url_passwords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!url_start(text, i)) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !url_end(text[end])) ++end;
    // The piece holds at least the scheme, so i always moves forward.
    out += without_password(std::string(text.substr(i, end - i)));
    i = end;
  }
  return out;
}

}  // namespace tw
