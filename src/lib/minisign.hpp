#pragma once
// Verification of minisign signatures (Ed25519) with libsodium: the legacy
// form signs the bytes themselves ("Ed"), the prehashed form their BLAKE2b-512
// digest ("ED"). A signature verifies only when its key id is the public
// key's, the signature over the data holds and the global signature over the
// signature and its trusted comment holds.
//
// Keys and signatures are accepted in their text forms (the key's two lines,
// the signature file's four) or as the base64 of those texts, which is how
// the update channel carries them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Fails with what is wrong with the text ("the public key is not valid
// base64", …).
Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Succeeds only when `signature` is `key`'s over `data`; the failure says
// which check failed.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The key id as minisign prints it (hex, most significant byte first).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace tw::minisign
