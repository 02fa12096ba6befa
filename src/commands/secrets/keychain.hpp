#pragma once
// The keychain layer: generic passwords identified by (service, account) in
// the user's platform secret store. Linux: the Secret Service over D-Bus
// (libsecret). macOS: the keychain's generic passwords (Security framework).
//
// Each operation is synchronous and distinguishes "no such entry" from every
// other failure; a failure's description reaches users, so it never holds
// the secret. There is no fallback store: without the platform service every
// operation is an error.

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tw {

struct KeychainError {
  enum class Kind { no_entry, failure };
  Kind kind = Kind::failure;
  // One of: "Platform secure storage failure: <system message>",
  // "Couldn't access platform secure storage: <system message>",
  // "No matching entry found in secure storage", "Data is not UTF-8 encoded",
  // "Attribute <name> is invalid: <reason>", ...
  std::string description;

  bool no_entry() const { return kind == Kind::no_entry; }
};

inline constexpr const char* kNoEntryText = "No matching entry found in secure storage";

KeychainError keychain_no_entry();
KeychainError keychain_failure(std::string description);

// An outcome without a value: nullopt is success.
using KeychainStatus = std::optional<KeychainError>;

class KeychainEntry {
 public:
  virtual ~KeychainEntry() = default;
  // Creates the item or replaces its password.
  virtual KeychainStatus set_password(const std::string& password) = 0;
  // The password, or an error (no_entry when the item does not exist).
  virtual std::variant<std::string, KeychainError> get_password() = 0;
  // Deletes the item (no_entry when there was none).
  virtual KeychainStatus delete_password() = 0;
};

// The entry for (service, account) in the user's default keychain; creating
// it touches no stored item. Fails when the platform refuses the names.
std::variant<std::unique_ptr<KeychainEntry>, KeychainError> open_keychain_entry(const std::string& service,
                                                                             const std::string& account);

}  // namespace tw
