/*
 * Turns bytes into a short hex fingerprint and keeps the bytes behind each one for later lookup,
 * either at once or, when deferred, as notes replayed in order into another instance.
 */
#include "uasset/parser/value_fingerprint.hpp"

#include "uasset/parser/fnv1a.hpp"

namespace tw::uasset {

std::string value_fingerprint(std::string_view bytes) {
  const std::uint64_t h = fnv1a64(bytes);
  const auto folded = static_cast<std::uint32_t>(h ^ (h >> 32));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  // The highest four bits come first: i = 0 shifts by 28, i = 7 by 0.
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = kHex[(folded >> (28 - 4 * i)) & 0xF];
  return out;
}

void FingerprintedBytes::keep(const std::string& fingerprint, std::string_view bytes) {
  if (deferred_) {
    noted_.emplace_back(fingerprint, bytes);
    return;
  }
  auto [it, fresh] = by_fingerprint_.try_emplace(fingerprint);
  if (!fresh) {
    // The emptied entry stays in the map, so a third value cannot fill it again.
    if (it->second && *it->second != bytes) it->second.reset();
    return;
  }
  // kept_ never exceeds kBudget, so the subtraction cannot wrap.
  if (bytes.size() > kBudget - kept_) return;  // stays nullopt
  kept_ += bytes.size();
  it->second = std::string(bytes);
}

const std::string* FingerprintedBytes::find(std::string_view fingerprint) const {
  const auto it = by_fingerprint_.find(std::string(fingerprint));
  return it == by_fingerprint_.end() || !it->second ? nullptr : &*it->second;
}

void FingerprintedBytes::replay_into(FingerprintedBytes& into) const {
  for (const auto& [fingerprint, bytes] : noted_) into.keep(fingerprint, bytes);
}

}  // namespace tw::uasset
