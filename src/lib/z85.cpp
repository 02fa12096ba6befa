/*
 * Encodes by repeated division: each four-byte group becomes one 32-bit number whose five
 * remainders by 85 index the alphabet; empty input gives an empty string.
 */
#include "lib/z85.hpp"

namespace tw {

namespace {
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// 85 digits plus the terminating NUL.
static_assert(sizeof(kAlphabet) == 86);
}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come lowest digit first, so the group fills from its end: bytes 0, 0, 0, 86 give
    // "00011".
    for (int d = 4; d >= 0; --d) {
      group[d] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace tw
