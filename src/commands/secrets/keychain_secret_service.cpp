// The keychain layer on Linux: items of the Secret Service (gnome-keyring,
// KWallet's bridge, ...) reached over the session bus through libsecret.
// Items carry the attributes "service" and "account" under one schema.
//
// libsecret (and the GLib stack under it) is loaded on the first keychain
// call, not when the program starts: most runs never touch the keychain,
// and loading and relocating a dozen shared libraries would otherwise cost
// every command's start-up. Only its headers are used at build time.
#if !defined(__APPLE__)

#include <dlfcn.h>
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

// The functions this backend calls, looked up in the loaded library (the
// GLib ones among its dependencies).
struct SecretApi {
  decltype(&g_cancellable_new) cancellable_new;
  decltype(&g_cancellable_cancel) cancellable_cancel;
  decltype(&g_object_unref) object_unref;
  decltype(&g_error_free) error_free;
  decltype(&secret_error_get_quark) error_quark;
  decltype(&g_hash_table_new) hash_table_new;
  decltype(&g_hash_table_insert) hash_table_insert;
  decltype(&g_hash_table_unref) hash_table_unref;
  decltype(&g_str_hash) str_hash;
  decltype(&g_str_equal) str_equal;
  decltype(&secret_value_new) value_new;
  decltype(&secret_value_get) value_get;
  decltype(&secret_value_unref) value_unref;
  decltype(&secret_service_get_sync) service_get_sync;
  decltype(&secret_service_store_sync) service_store_sync;
  decltype(&secret_service_lookup_sync) service_lookup_sync;
  decltype(&secret_service_clear_sync) service_clear_sync;
  decltype(&secret_service_search_sync) service_search_sync;
  decltype(&secret_service_unlock_sync) service_unlock_sync;
  decltype(&secret_item_get_locked) item_get_locked;
  decltype(&g_list_prepend) list_prepend;
  decltype(&g_list_length) list_length;
  decltype(&g_list_free) list_free;
  decltype(&g_list_free_full) list_free_full;
};

struct LoadedApi {
  SecretApi api{};
  std::string error;  // empty when every function was found
};

template <class F>
bool look_up(void* lib, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  if (!out && error.empty()) error = std::string("missing ") + name;
  return out != nullptr;
}

const LoadedApi& loaded_api() {
  static const LoadedApi loaded = [] {
    LoadedApi l;
    // Kept loaded for the life of the process.
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = ::dlerror();
      l.error = e ? e : "libsecret-1.so.0 could not be loaded";
      return l;
    }
    SecretApi& a = l.api;
    std::string& e = l.error;
    look_up(lib, "g_cancellable_new", a.cancellable_new, e);
    look_up(lib, "g_cancellable_cancel", a.cancellable_cancel, e);
    look_up(lib, "g_object_unref", a.object_unref, e);
    look_up(lib, "g_error_free", a.error_free, e);
    look_up(lib, "secret_error_get_quark", a.error_quark, e);
    look_up(lib, "g_hash_table_new", a.hash_table_new, e);
    look_up(lib, "g_hash_table_insert", a.hash_table_insert, e);
    look_up(lib, "g_hash_table_unref", a.hash_table_unref, e);
    look_up(lib, "g_str_hash", a.str_hash, e);
    look_up(lib, "g_str_equal", a.str_equal, e);
    look_up(lib, "secret_value_new", a.value_new, e);
    look_up(lib, "secret_value_get", a.value_get, e);
    look_up(lib, "secret_value_unref", a.value_unref, e);
    look_up(lib, "secret_service_get_sync", a.service_get_sync, e);
    look_up(lib, "secret_service_store_sync", a.service_store_sync, e);
    look_up(lib, "secret_service_lookup_sync", a.service_lookup_sync, e);
    look_up(lib, "secret_service_clear_sync", a.service_clear_sync, e);
    look_up(lib, "secret_service_search_sync", a.service_search_sync, e);
    look_up(lib, "secret_service_unlock_sync", a.service_unlock_sync, e);
    look_up(lib, "secret_item_get_locked", a.item_get_locked, e);
    look_up(lib, "g_list_prepend", a.list_prepend, e);
    look_up(lib, "g_list_length", a.list_length, e);
    look_up(lib, "g_list_free", a.list_free, e);
    look_up(lib, "g_list_free_full", a.list_free_full, e);
    return l;
  }();
  return loaded;
}

// Only called once loaded_api() reported no error (unavailable() below).
const SecretApi& api() { return loaded_api().api; }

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
  CallWatchdog() : cancellable_(api().cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, kCallDeadline, [this] { return done_; })) api().cancellable_cancel(cancellable_);
    });
  }
  ~CallWatchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
    api().object_unref(cancellable_);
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
  if (error) api().error_free(error);
  return m;
}

class HashTable {
 public:
  HashTable(const std::string& service, const std::string& account)
      : table_(api().hash_table_new(api().str_hash, api().str_equal)) {
    api().hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    api().hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~HashTable() { api().hash_table_unref(table_); }
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

KeychainError locked_keyring() {
  return keychain_failure(
      "Platform secure storage failure: the keyring holding this key is locked; unlock it and try again");
}

// libsecret's lookup and clear pass over items in a locked collection as if
// they were not there: a locked keyring would read as "no key" and a delete
// would report success while the key stays. So our items are first looked
// for locked ones included; locked ones are unlocked (the desktop asks the
// user), and when any stays locked the operation fails, saying so.
KeychainStatus refuse_locked(SecretService* svc, GHashTable* attrs, GCancellable* cancellable) {
  const SecretApi& a = api();
  GError* error = nullptr;
  GList* items = a.service_search_sync(svc, tarnwell_schema(), attrs, SECRET_SEARCH_ALL, cancellable, &error);
  if (error) return keychain_failure("Platform secure storage failure: " + take_message(error));
  GList* locked = nullptr;
  // SECRET_ITEM() would name a type function that is looked up nowhere.
  for (GList* i = items; i; i = i->next)
    if (a.item_get_locked(static_cast<SecretItem*>(i->data))) locked = a.list_prepend(locked, i->data);
  KeychainStatus outcome;
  if (locked) {
    GList* unlocked = nullptr;
    const gint count = a.service_unlock_sync(svc, locked, cancellable, &unlocked, &error);
    if (error) a.error_free(error);
    if (count < static_cast<gint>(a.list_length(locked))) outcome = locked_keyring();
    a.list_free_full(unlocked, a.object_unref);
    a.list_free(locked);
  }
  a.list_free_full(items, a.object_unref);
  return outcome;
}

class SecretServiceEntry final : public KeychainEntry {
 public:
  SecretServiceEntry(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  KeychainStatus set_password(const std::string& password) override {
    if (auto e = unavailable()) return e;
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return e;
    HashTable attrs(service_, account_);
    if (auto locked = refuse_locked(svc, attrs.get(), watchdog.get())) {
      api().object_unref(svc);
      return locked;
    }
    SecretValue* value = api().value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    std::string label = service_ + ": " + account_;
    GError* error = nullptr;
    gboolean ok = api().service_store_sync(svc, tarnwell_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value, watchdog.get(), &error);
    api().value_unref(value);
    api().object_unref(svc);
    if (ok) return std::nullopt;
    // A new item goes into the default collection, which may be locked
    // while holding no item of ours: said as the other commands say it.
    if (error && error->domain == api().error_quark() && error->code == SECRET_ERROR_IS_LOCKED) {
      api().error_free(error);
      return locked_keyring();
    }
    return keychain_failure("Platform secure storage failure: " + take_message(error));
  }

  std::variant<std::string, KeychainError> get_password() override {
    if (auto e = unavailable()) return *e;
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return *e;
    HashTable attrs(service_, account_);
    if (auto locked = refuse_locked(svc, attrs.get(), watchdog.get())) {
      api().object_unref(svc);
      return *locked;
    }
    GError* error = nullptr;
    SecretValue* value = api().service_lookup_sync(svc, tarnwell_schema(), attrs.get(), watchdog.get(), &error);
    api().object_unref(svc);
    if (error) return keychain_failure("Platform secure storage failure: " + take_message(error));
    if (!value) return keychain_no_entry();
    gsize length = 0;
    const gchar* bytes = api().value_get(value, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    api().value_unref(value);
    if (!utf8::is_valid(out.begin(), out.end())) return keychain_failure("Data is not UTF-8 encoded");
    return out;
  }

  KeychainStatus delete_password() override {
    if (auto e = unavailable()) return e;
    CallWatchdog watchdog;
    SecretService* svc = nullptr;
    if (auto e = connect(watchdog, &svc)) return e;
    HashTable attrs(service_, account_);
    if (auto locked = refuse_locked(svc, attrs.get(), watchdog.get())) {
      api().object_unref(svc);
      return locked;
    }
    GError* error = nullptr;
    gboolean removed = api().service_clear_sync(svc, tarnwell_schema(), attrs.get(), watchdog.get(), &error);
    api().object_unref(svc);
    if (error) return keychain_failure("Platform secure storage failure: " + take_message(error));
    if (!removed) return keychain_no_entry();
    return std::nullopt;
  }

 private:
  // The library could not be loaded: no call can reach the service.
  static KeychainStatus unavailable() {
    const std::string& error = loaded_api().error;
    if (error.empty()) return std::nullopt;
    return keychain_failure("Couldn't access platform secure storage: " + error);
  }

  // Reaching the service needs the session bus; without one this fails at
  // once ("Cannot autolaunch D-Bus without X11 $DISPLAY").
  static KeychainStatus connect(const CallWatchdog& watchdog, SecretService** out) {
    GError* error = nullptr;
    *out = api().service_get_sync(SECRET_SERVICE_OPEN_SESSION, watchdog.get(), &error);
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
