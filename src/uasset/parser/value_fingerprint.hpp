#pragma once
// The short fingerprint a value shown only by its type and size carries,
// so that two revisions whose bytes differ never show the same text, and
// the bytes of such values kept for a comparison that reads name and
// object references as what they name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw::uasset {

// Eight lower-case hex digits of a 64-bit FNV-1a of the bytes, folded.
std::string value_fingerprint(std::string_view bytes);

// The bytes of a package's fingerprinted values, by fingerprint. Two
// different byte strings of one fingerprint keep none (nullopt): which one
// a row shows cannot be told. Bounded: past the budget a fingerprint keeps
// none either, and its rows compare by their text alone.
class FingerprintedBytes {
 public:
  static constexpr std::uint64_t kBudget = 16ull << 20;

  FingerprintedBytes() = default;
  // One that only notes what it is given, for a share of a package's
  // exports read beside others: which bytes are kept depends on the order
  // of all of them (the first within the budget), so the notes are given
  // to the package's own in export order once every share is read. The
  // bytes noted are views, which must stay valid until then.
  struct Deferred {};
  explicit FingerprintedBytes(Deferred) : deferred_(true) {}

  void keep(const std::string& fingerprint, std::string_view bytes);
  // The bytes a row's fingerprint stands for; null when none are kept.
  const std::string* find(std::string_view fingerprint) const;

  // Keeps in `into`, in the order noted, what a deferred one noted.
  void replay_into(FingerprintedBytes& into) const;

 private:
  std::unordered_map<std::string, std::optional<std::string>> by_fingerprint_;
  std::uint64_t kept_ = 0;
  bool deferred_ = false;
  std::vector<std::pair<std::string, std::string_view>> noted_;
};

}  // namespace tw::uasset
