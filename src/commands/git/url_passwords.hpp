#pragma once
// Keeping passwords and tokens written into remote URLs out of the texts
// that reach the interface.

#include <string>
#include <string_view>

namespace tw {

// Every http(s) URL in the text with its user information left out when
// that holds a password (see without_password in remotes.hpp); the rest of
// the text is untouched. A URL runs to the next white space or quote.
std::string hide_url_passwords(std::string_view text);

}  // namespace tw
