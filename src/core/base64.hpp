#pragma once
// Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).

#include <string>
#include <string_view>

#include "core/byte_buffer.hpp"

namespace tw {

// The empty input gives the empty text.
std::string base64_encode(std::string_view bytes);
// The same text appended to `out`, encoded in place.
void append_base64(ByteBuffer& out, std::string_view bytes);

}  // namespace tw
