// The keychain layer on Linux: items of the Secret Service (gnome-keyring,
// KWallet's bridge, ...) reached over the session bus through libsecret.
// Items carry the attributes "service" and "account" under one schema.
#if !defined(__APPLE__)

#include <libsecret/secret.h>
#include <utf8.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/secrets/keychain.hpp"

namespace tw {
namespace {

// A prompt (for example to unlock a locked collection) may never be
// answered on a desktop without a prompter; every call is cancelled after
// this long so that no command hangs.
constexpr auto kCallDeadline = std::chrono::seconds(25);

const SecretSchema* tarnwell_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "Tarnwell";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels its GCancellable when the deadline passes before it is destroyed.
class CallWatchdog {
 public:
  CallWatchdog() : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, kCallDeadline, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~CallWatchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
    g_object_unref(cancellable_);
  }
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::string take_message(GError* error) {
  std::string m = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return m;
}

class HashTable {
 public:
  HashTable(const std::string& service, const std::string& account)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~HashTable() { g_hash_table_unref(table_); }
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

class SecretServiceEntry final : public KeychainEntry {
 public:
  SecretServiceEntry(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  KeychainStatus set_password(const std::string& password) override {
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return e;
    HashTable attrs(service_, account_);
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    std::string label = service_ + ": " + account_;
    GError* error = nullptr;
    gboolean ok = secret_service_store_sync(svc, tarnwell_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value, watchdog.get(), &error);
    secret_value_unref(value);
    g_object_unref(svc);
    if (!ok) return keychain_failure("Platform secure storage failure: " + take_message(error));
    return std::nullopt;
  }

  std::variant<std::string, KeychainError> get_password() override {
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return *e;
    HashTable attrs(service_, account_);
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(svc, tarnwell_schema(), attrs.get(), watchdog.get(), &error);
    g_object_unref(svc);
    if (error) return keychain_failure("Platform secure storage failure: " + take_message(error));
    if (!value) return keychain_no_entry();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!utf8::is_valid(out.begin(), out.end())) return keychain_failure("Data is not UTF-8 encoded");
    return out;
  }

  KeychainStatus delete_password() override {
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return e;
    HashTable attrs(service_, account_);
    GError* error = nullptr;
    gboolean removed = secret_service_clear_sync(svc, tarnwell_schema(), attrs.get(), watchdog.get(), &error);
    g_object_unref(svc);
    if (error) return keychain_failure("Platform secure storage failure: " + take_message(error));
    if (!removed) return keychain_no_entry();
    return std::nullopt;
  }

 private:
  // Reaching the service needs the session bus; without one this fails at
  // once ("Cannot autolaunch D-Bus without X11 $DISPLAY").
  static KeychainStatus connect(const CallWatchdog& watchdog, SecretService** out) {
    GError* error = nullptr;
    *out = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, watchdog.get(), &error);
    if (!*out) return keychain_failure("Couldn't access platform secure storage: " + take_message(error));
    return std::nullopt;
  }

  std::string service_;
  std::string account_;
};

}  // namespace

std::variant<std::unique_ptr<KeychainEntry>, KeychainError> open_keychain_entry(const std::string& service,
                                                                             const std::string& account) {
  // Attribute values travel as D-Bus strings: valid UTF-8 without NUL.
  for (const auto* attr : {&service, &account}) {
    if (!utf8::is_valid(attr->begin(), attr->end()) || attr->find('\0') != std::string::npos)
      return keychain_failure(std::string("Attribute ") + (attr == &service ? "service" : "account") +
                              " is invalid: not a UTF-8 text without NUL characters");
  }
  return std::unique_ptr<KeychainEntry>(new SecretServiceEntry(service, account));
}

}  // namespace tw

#endif
