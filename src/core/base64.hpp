#pragma once
// Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).

#include <string>
#include <string_view>

namespace tw {

// The empty input gives the empty text.
std::string base64_encode(std::string_view bytes);

}  // namespace tw
