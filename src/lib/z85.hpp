#pragma once
// Z85 (ZeroMQ base-85) encoding: each 4-byte group, read big-endian, becomes
// five characters of the Z85 alphabet, most significant digit first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tw {

// nullopt when the input length is not a multiple of 4 (Z85 has no padding).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace tw
