#pragma once
// Keeping passwords and tokens written into remote URLs out of the texts
// that reach the interface.

#include <string>
#include <string_view>

namespace tw {

// Every http(s) URL in the text with its user information left out when
// that holds a password (see without_password in remotes.hpp); the rest of
// the text is untouched. The user information is everything up to the last
// '@' before the URL's path or the end of its line, whatever characters
// (quotes, backticks, blanks, colons) the password holds.
std::string hide_url_passwords(std::string_view text);

}  // namespace tw
