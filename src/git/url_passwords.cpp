#include "git/url_passwords.hpp"

#include <cctype>


namespace tw {
namespace {

// Where a URL's authority (its user information and host) can end: the
// path, query or fragment, or the end of the line. Quotes, backticks and
// blanks do not end it: git quotes URLs with ' in its messages, and a
// password may hold any of them. Taking too much only ever hides more.
bool authority_end(char c) { return c == '/' || c == '?' || c == '#' || c == '\n' || c == '\r'; }

std::size_t scheme_length(std::string_view text, std::size_t at) {
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (text.size() - at < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[at + i])) == scheme[i];
    if (same) return scheme.size();
  }
  return 0;
}

}  // namespace

std::string hide_url_passwords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t scheme = scheme_length(text, i);
    if (scheme == 0) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, scheme));
    i += scheme;
    std::size_t end = i;
    while (end < text.size() && !authority_end(text[end])) ++end;
    // The last '@' ends the user information: a password may hold an '@'
    // written raw; a ':' before it means a password is there.
    std::string_view authority = text.substr(i, end - i);
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) i += at + 1;
  }
  return out;
}

}  // namespace tw
