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

// The text of bytes that arrive in pieces (a program's output), appended to
// `out` as they come: after finish(), `out` holds what append_base64 of all
// the pieces at once would have added. Only whole groups of three bytes are
// encoded before finish(); up to two wait for the next piece.
class Base64Appender {
 public:
  explicit Base64Appender(ByteBuffer& out) : out_(out) {}
  void add(std::string_view bytes);
  // Encodes what waits, with its padding.
  void finish();

 private:
  ByteBuffer& out_;
  char waiting_[3] = {};
  std::size_t waiting_size_ = 0;
};

}  // namespace tw
