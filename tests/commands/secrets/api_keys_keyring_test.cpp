// Runs inside its own D-Bus session with a real, unlocked gnome-keyring
// (scripts/with-keyring is this program's test launcher).
#include "commands/secrets/api_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::run;

// Another client of the same Secret Service: what a user's keyring tool sees.
ProcessOutcome secret_tool(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
  std::vector<std::string> argv = {"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, {}, std::move(input));
}

TEST(ApiKeysKeyring, StoresReadsReplacesAndDeletes) {
  struct Row {
    std::string provider, account, key, second_key;
  };
  std::vector<Row> rows = {
      {"claude", "claude", "sk-ant-api03-first", "sk-ant-api03-second"},
      {"  openai\t", "openai", "  sk-with spaces around  ", "sk-2"},
      {"custom:local-llm", "custom:local-llm", "cl\xc3\xa9 \xf0\x9f\x94\x91", "x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.provider);
    ASSERT_TRUE(set_api_key(r.provider, r.key).ok());
    // The trimmed and the untrimmed id address the same entry; the key is kept exactly.
    for (const std::string& p : {r.provider, r.account}) {
      auto got = get_api_key(p);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, r.key);
      auto has = has_api_key(p);
      ASSERT_TRUE(has.ok()) << has.error();
      EXPECT_TRUE(*has);
    }
    // The entry is the keyring's own item under service "Tarnwell".
    auto seen = secret_tool({"lookup", "service", "Tarnwell", "account", r.account});
    EXPECT_EQ(seen.exit_code, 0) << seen.err;
    EXPECT_EQ(seen.out, r.key);

    ASSERT_TRUE(set_api_key(r.account, r.second_key).ok());
    auto replaced = get_api_key(r.provider);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(*replaced, r.second_key);
    auto items = secret_tool({"search", "--all", "service", "Tarnwell", "account", r.account});
    EXPECT_EQ(std::count(items.out.begin(), items.out.end(), '['), 1) << items.out << items.err;  // one item

    for (int i = 0; i < 2; ++i) EXPECT_TRUE(delete_api_key(r.provider).ok());  // twice: both succeed
    auto gone = get_api_key(r.account);
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_EQ(*gone, std::nullopt);
    auto has = has_api_key(r.account);
    ASSERT_TRUE(has.ok()) << has.error();
    EXPECT_FALSE(*has);
  }
}

TEST(ApiKeysKeyring, NeverStored) {
  // An item of another program with the same account is not ours.
  auto other = secret_tool({"store", "--label=other", "service", "SomethingElse", "account", "gemini"}, "foreign");
  ASSERT_EQ(other.exit_code, 0) << other.err;
  auto got = get_api_key("gemini");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, std::nullopt);
  auto has = has_api_key("gemini");
  ASSERT_TRUE(has.ok()) << has.error();
  EXPECT_FALSE(*has);
  EXPECT_TRUE(delete_api_key("gemini").ok());
  auto still = secret_tool({"lookup", "service", "SomethingElse", "account", "gemini"});
  EXPECT_EQ(still.out, "foreign");
}

TEST(ApiKeysKeyring, StoredBytesThatAreNotUtf8) {
  auto put = secret_tool({"store", "--label=bad", "xdg:schema", "Tarnwell", "service", "Tarnwell", "account", "deepseek"},
                         "\xff\xfe");
  ASSERT_EQ(put.exit_code, 0) << put.err;
  auto got = get_api_key("deepseek");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Failed to read key from OS keychain: Data is not UTF-8 encoded");
  auto has = has_api_key("deepseek");
  ASSERT_FALSE(has.ok());
  EXPECT_EQ(has.error(), "Failed to check key in OS keychain: Data is not UTF-8 encoded");
  EXPECT_TRUE(delete_api_key("deepseek").ok());
  auto gone = has_api_key("deepseek");
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(*gone);
}

TEST(ApiKeysKeyring, ThroughTheDispatcher) {
  auto set = test::invoke("set_api_key", {{"provider", "mistral"}, {"key", "ms-123"}});
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_TRUE(set->is_null());
  auto got = test::invoke("get_api_key", {{"provider", " mistral "}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, Json("ms-123"));
  auto has = test::invoke("has_api_key", {{"provider", "mistral"}});
  ASSERT_TRUE(has.ok()) << has.error();
  EXPECT_EQ(*has, Json(true));
  auto del = test::invoke("delete_api_key", {{"provider", "mistral"}});
  ASSERT_TRUE(del.ok()) << del.error();
  EXPECT_TRUE(del->is_null());
  auto none = test::invoke("get_api_key", {{"provider", "mistral"}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->is_null());
}

// The Secret Service's own answer: the items matching our key, unlocked
// ones and locked ones (what libsecret's look-up passes over).
std::string search_items(const std::string& account) {
  auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                  "org.freedesktop.Secret.Service.SearchItems",
                  "dict:string:string:service,Tarnwell,account," + account});
  return out.out;
}

void lock_default_collection() {
  auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                  "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
}

TEST(ApiKeysKeyring, LockedKeyringIsAFailureNotAMissingKey) {
  ASSERT_TRUE(set_api_key("mistral", "sk-locked").ok());
  lock_default_collection();
  // Nothing here can unlock it (no prompter without a display): every
  // command says so instead of answering "no key" or "deleted".
  const std::string locked = "Platform secure storage failure: the keyring holding this key is locked; unlock it and try again";
  auto got = get_api_key("mistral");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Failed to read key from OS keychain: " + locked);
  auto has = has_api_key("mistral");
  ASSERT_FALSE(has.ok());
  EXPECT_EQ(has.error(), "Failed to check key in OS keychain: " + locked);
  auto removed = delete_api_key("mistral");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "Failed to delete key from OS keychain: " + locked);
  // Storing says the same, for a stored key and for a new one.
  for (const char* provider : {"mistral", "openai"}) {
    SCOPED_TRACE(provider);
    auto stored = set_api_key(provider, "sk-new");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "Failed to store key in OS keychain: " + locked);
  }
  // The key is still there, in the locked collection.
  EXPECT_NE(search_items("mistral").find("/org/freedesktop/secrets/collection/login/"), std::string::npos);
  // A key never stored is still no key, locked keyring or not.
  auto none = get_api_key("deepseek");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace tw
