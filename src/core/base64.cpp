#include "core/base64.hpp"

#include <sodium.h>

namespace tw {

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');  // includes the terminating NUL libsodium writes
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);
  return out;
}

void append_base64(ByteBuffer& out, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  char* at = out.append_uninitialized(len);  // the terminating NUL included, then dropped
  sodium_bin2base64(at, len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.truncate(out.size() - 1);
}

}  // namespace tw
