/*
 * Builds the two kinds of KeychainError, giving a missing entry one fixed text across backends.
 */
#include "commands/secrets/keychain.hpp"

namespace tw {

KeychainError keychain_no_entry() { return KeychainError{KeychainError::Kind::no_entry, kNoEntryText}; }

KeychainError keychain_failure(std::string description) {
  return KeychainError{KeychainError::Kind::failure, std::move(description)};
}

}  // namespace tw
