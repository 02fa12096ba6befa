#pragma once
// API keys of the AI providers, one keychain entry per provider: service
// "Tarnwell", account the provider id without surrounding white space. Keys
// are stored exactly as sent and never appear in a message.

#include <optional>
#include <string>

#include "core/result.hpp"

namespace tw {

inline constexpr const char* kKeychainService = "Tarnwell";

// Blank key (checked first): "API key must not be empty"; blank provider:
// "Provider id must not be empty"; then "OS keychain unavailable: <error>",
// "Failed to store key in OS keychain: <error>", "Stored key could not be
// verified: <error>", "Keychain verification failed: stored value does not
// match". The key is read back after storing and compared byte for byte.
Status set_api_key(const std::string& provider, const std::string& key);

// nullopt when no key is stored; "Failed to read key from OS keychain: <error>".
Result<std::optional<std::string>> get_api_key(const std::string& provider);

// "Failed to check key in OS keychain: <error>".
Result<bool> has_api_key(const std::string& provider);

// Deleting a missing key succeeds; "Failed to delete key from OS keychain: <error>".
Status delete_api_key(const std::string& provider);

}  // namespace tw
