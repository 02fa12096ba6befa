#pragma once
// FNV-1a 64: the fingerprint of bytes that are compared but not decoded.
// Streaming, so large companions are hashed without being held whole.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::uasset {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

class Fnv1a64 {
 public:
  void update(std::string_view bytes) {
    // Eight bytes a round: the same byte-by-byte hash, without the loop's
    // own count and branch for each byte.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::uint64_t h = hash_;
    for (; n >= 8; n -= 8, p += 8) {
      h = (h ^ p[0]) * kFnvPrime;
      h = (h ^ p[1]) * kFnvPrime;
      h = (h ^ p[2]) * kFnvPrime;
      h = (h ^ p[3]) * kFnvPrime;
      h = (h ^ p[4]) * kFnvPrime;
      h = (h ^ p[5]) * kFnvPrime;
      h = (h ^ p[6]) * kFnvPrime;
      h = (h ^ p[7]) * kFnvPrime;
    }
    for (; n > 0; --n, ++p) h = (h ^ *p) * kFnvPrime;
    hash_ = h;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kFnvOffsetBasis;
};

inline std::uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

}  // namespace tw::uasset
