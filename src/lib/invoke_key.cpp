#include "lib/invoke_key.hpp"

#include <sodium.h>

#include <array>
#include <cerrno>

#include "core/process.hpp"
#include "lib/z85.hpp"

namespace tw {

Result<std::string> new_invoke_key() {
  errno = 0;
  if (sodium_init() < 0) {
    int err = errno;
    return fail("cannot initialise the random source" + (err ? ": " + os_error_text(err) : std::string()));
  }
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  auto key = z85_encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return *key;
}

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // The length is not secret (always 20); only the contents are compared in
  // constant time.
  if (expected.size() != received.size() || expected.empty()) return false;
  return sodium_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace tw
