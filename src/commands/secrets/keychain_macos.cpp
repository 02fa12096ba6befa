// The keychain layer on macOS: generic passwords (kSecClassGenericPassword)
// of the user's default keychain, identified by service and account.
#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#include <utf8.h>

#include "commands/secrets/keychain.hpp"

namespace tw {
namespace {

// Owns one Core Foundation reference and releases it at the end of the scope. It suits results of
// Create and Copy functions, which the caller must release; copying is deleted because two owners
// would release the same reference twice.
template <class T>
class CfRef {
 public:
  explicit CfRef(T ref = nullptr) : ref_(ref) {}
  // CFRelease must not be given null, and a wrapped Create or Copy call may have returned it.
  ~CfRef() {
    if (ref_) CFRelease(ref_);
  }
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  T get() const { return ref_; }
  // For functions that return a reference through a pointer. Call it only while the wrapper is
  // empty, since a reference already held would be overwritten without being released.
  T* out() { return &ref_; }

 private:
  T ref_;
};

// The caller owns the returned string. It is null when the bytes are not valid UTF-8, which
// open_keychain_entry rules out for both names beforehand.
CFStringRef make_string(const std::string& s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), static_cast<CFIndex>(s.size()),
                                 kCFStringEncodingUTF8, false);
}

// Falls back to the number, as in "OSStatus -50", when the system has no message or its text does
// not fit the buffer.
std::string status_text(OSStatus status) {
  CfRef<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
  std::string out = "OSStatus " + std::to_string(status);
  if (message.get()) {
    char buf[512];
    if (CFStringGetCString(message.get(), buf, sizeof buf, kCFStringEncodingUTF8)) out = buf;
  }
  return out;
}

KeychainError status_error(OSStatus status) {
  if (status == errSecItemNotFound) return keychain_no_entry();
  return keychain_failure("Platform secure storage failure: " + status_text(status));
}

class MacKeychainEntry final : public KeychainEntry {
 public:
  MacKeychainEntry(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  KeychainStatus set_password(const std::string& password) override {
    CfRef<CFMutableDictionaryRef> query(base_query());
    CfRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(password.data()),
                                       static_cast<CFIndex>(password.size())));
    CfRef<CFMutableDictionaryRef> update(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(update.get(), kSecValueData, data.get());
    // Updating comes first because SecItemAdd refuses an item that already exists. The query only
    // identifies the item; the new value goes in the separate update dictionary.
    OSStatus status = SecItemUpdate(query.get(), update.get());
    if (status == errSecItemNotFound) {
      // With the value added, the same query serves as the full description of the new item.
      CFDictionarySetValue(query.get(), kSecValueData, data.get());
      status = SecItemAdd(query.get(), nullptr);
    }
    if (status != errSecSuccess)
      return keychain_failure("Platform secure storage failure: " + status_text(status));
    return std::nullopt;
  }

  std::variant<std::string, KeychainError> get_password() override {
    CfRef<CFMutableDictionaryRef> query(base_query());
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CfRef<CFTypeRef> result;
    OSStatus status = SecItemCopyMatching(query.get(), result.out());
    // Must come before the result is used: it stays null when nothing was found.
    if (status != errSecSuccess) return status_error(status);
    CFDataRef data = static_cast<CFDataRef>(result.get());
    // Copies the bytes by their stored length, so the string outlives the data that result
    // releases.
    std::string out(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                    static_cast<std::size_t>(CFDataGetLength(data)));
    if (!utf8::is_valid(out.begin(), out.end())) return keychain_failure("Data is not UTF-8 encoded");
    return out;
  }

  KeychainStatus delete_password() override {
    CfRef<CFMutableDictionaryRef> query(base_query());
    OSStatus status = SecItemDelete(query.get());
    if (status != errSecSuccess) return status_error(status);
    return std::nullopt;
  }

 private:
  // The caller owns the returned dictionary. Its callbacks retain the values put in, so the local
  // service and account strings can be released on return.
  CFMutableDictionaryRef base_query() const {
    CFMutableDictionaryRef q =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CfRef<CFStringRef> service(make_string(service_));
    CfRef<CFStringRef> account(make_string(account_));
    CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(q, kSecAttrService, service.get());
    CFDictionarySetValue(q, kSecAttrAccount, account.get());
    return q;
  }

  std::string service_;
  std::string account_;
};

}  // namespace

std::variant<std::unique_ptr<KeychainEntry>, KeychainError> open_keychain_entry(const std::string& service,
                                                                             const std::string& account) {
  // Checked here so that no null string reaches the query later. Comparing addresses tells which
  // of the two names to report.
  for (const auto* attr : {&service, &account}) {
    if (!utf8::is_valid(attr->begin(), attr->end()))
      return keychain_failure(std::string("Attribute ") + (attr == &service ? "service" : "account") +
                              " is invalid: not a UTF-8 text");
  }
  return std::unique_ptr<KeychainEntry>(new MacKeychainEntry(service, account));
}

}  // namespace tw

#endif
