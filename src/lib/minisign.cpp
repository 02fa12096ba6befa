/*
 * Parses minisign keys and signatures and checks data against them. Both parsers first bring their
 * input to the plain text form, split it into lines, decode the base64 lines and copy fixed byte
 * ranges into the result. verify then compares key ids, checks the signature over the data or its
 * digest, and last checks the global signature that ties the trusted comment to the first
 * signature. The parsers check only the format, so the trusted comment proves nothing until verify
 * has succeeded.
 */
#include "lib/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tw::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool init_sodium() {
  // The static runs sodium_init once and remembers the outcome, so a failure lasts for the whole
  // run.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Decoded bytes are never more than the base64 characters, so the text size is room enough; the
  // resize below cuts the rest.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium reports where it stopped instead of failing on trailing
  // characters. Comparing it with the end of the text is what refuses them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trim_cr(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a newline, substr takes the whole rest. A final newline adds no empty line, so
    // "a\nb\n" gives two lines.
    out.push_back(trim_cr(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The text form itself, or the base64 of it.
std::string text_form(std::string_view given) {
  std::string_view t = given;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\n' || t.front() == '\r' || t.front() == '\t'))
    t.remove_prefix(1);
  if (t.substr(0, kUntrusted.size()) == kUntrusted) return std::string(t);
  if (auto decoded = base64_decode(t)) return *decoded;
  // Text that is neither form is passed on unchanged, and the parser that called reports the
  // error.
  return std::string(t);
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  // The id is stored least significant byte first, so bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    s += hex[id[static_cast<std::size_t>(i)] >> 4];
    s += hex[id[static_cast<std::size_t>(i)] & 15];
  }
  return s;
}

Result<PublicKey> parse_public_key(std::string_view given) {
  std::string text = text_form(given);
  auto lines = lines_of(text);
  // The key line follows an optional untrusted comment.
  std::string_view key_line;
  if (lines.size() >= 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted)
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];
  else
    return fail("the public key is not a minisign public key");
  auto raw = base64_decode(key_line);
  if (!raw) return fail("the public key is not valid base64");
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (raw->size() != 42) return fail("the public key has the wrong length");
  if (raw->compare(0, 2, "Ed") != 0) return fail("the public key is not an Ed25519 key");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view given) {
  std::string text = text_form(given);
  auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return fail("the signature is not a minisign signature");
  auto raw = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!raw || raw->size() != 74) return fail("the signature is not a minisign signature");
  Signature s;
  if (raw->compare(0, 2, "Ed") == 0)
    s.prehashed = false;
  else if (raw->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else
    return fail("the signature uses an unknown algorithm");
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return fail("the signature has no trusted comment");
  // The prefix is dropped because the global signature covers only the text after it.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("the signature's trusted comment is not signed");
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!init_sodium()) return fail("the signature library could not start");
  if (sig.key_id != key.key_id)
    return fail("the signature was made with key " + key_id_text(sig.key_id) + ", not with the trusted key " +
                key_id_text(key.key_id));
  // Declared outside the branch because `message` may point into it until the check below is done.
  std::string digest;
  std::string_view message = data;
  if (sig.prehashed) {
    digest.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0)
    return fail("the signature does not match the data");
  // The signed bytes are the 64 raw signature bytes followed directly by the comment text; another
  // order or a separator would make the check fail.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return fail("the signature's trusted comment does not verify");
  return {};
}

}  // namespace tw::minisign
