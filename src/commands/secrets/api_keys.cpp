/*
 * Stores, reads, checks and deletes one provider's key in the platform keychain. Each operation
 * first opens its entry through keychain_entry, then puts its own prefix before the description of
 * a KeychainError. A missing entry is an ordinary answer when reading, checking or deleting, and
 * only other errors become failures there.
 */
#include "commands/secrets/api_keys.hpp"

#include "commands/secrets/keychain.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// The id is trimmed before use, so " acme " and "acme" reach the same account; an id of white
// space alone is refused before the keychain is opened.
Result<std::unique_ptr<KeychainEntry>> keychain_entry(const std::string& provider) {
  std::string account(trim(provider));
  if (account.empty()) return fail("Provider id must not be empty");
  auto entry = open_keychain_entry(kKeychainService, account);
  if (auto* e = std::get_if<KeychainError>(&entry)) return fail("OS keychain unavailable: " + e->description);
  return std::move(std::get<std::unique_ptr<KeychainEntry>>(entry));
}

}  // namespace

Status set_api_key(const std::string& provider, const std::string& key) {
  if (trim(key).empty()) return fail("API key must not be empty");
  TW_TRY(auto entry, keychain_entry(provider));
  if (auto e = entry->set_password(key)) return fail("Failed to store key in OS keychain: " + e->description);
  auto stored = entry->get_password();
  if (auto* e = std::get_if<KeychainError>(&stored))
    return fail("Stored key could not be verified: " + e->description);
  if (std::get<std::string>(stored) != key) return fail("Keychain verification failed: stored value does not match");
  return {};
}

Result<std::optional<std::string>> get_api_key(const std::string& provider) {
  TW_TRY(auto entry, keychain_entry(provider));
  auto stored = entry->get_password();
  if (auto* e = std::get_if<KeychainError>(&stored)) {
    if (e->no_entry()) return std::optional<std::string>();
    return fail("Failed to read key from OS keychain: " + e->description);
  }
  return std::optional<std::string>(std::move(std::get<std::string>(stored)));
}

Result<bool> has_api_key(const std::string& provider) {
  TW_TRY(auto entry, keychain_entry(provider));
  // The password itself is read to learn whether it exists, so an entry that is present but
  // unreadable, for example not UTF-8, gives a failure and not true.
  auto stored = entry->get_password();
  if (auto* e = std::get_if<KeychainError>(&stored)) {
    if (e->no_entry()) return false;
    return fail("Failed to check key in OS keychain: " + e->description);
  }
  return true;
}

Status delete_api_key(const std::string& provider) {
  TW_TRY(auto entry, keychain_entry(provider));
  if (auto e = entry->delete_password(); e && !e->no_entry())
    return fail("Failed to delete key from OS keychain: " + e->description);
  return {};
}

}  // namespace tw
