#include "commands/secrets/api_keys.hpp"

#include <gtest/gtest.h>

#include "support/invoke_path.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

// Refusals that come before the keychain is touched (no session bus needed).
TEST(ApiKeys, RefusesBlankInput) {
  const std::string no_key = "API key must not be empty";
  const std::string no_provider = "Provider id must not be empty";
  struct Row {
    std::string provider, key, want;
  };
  for (const Row& r : std::vector<Row>{
           {"claude", "", no_key},
           {"claude", " \t\n\xe3\x80\x80", no_key},
           {"", "", no_key},  // the key is checked first
           {"  ", " ", no_key},
           {"", "sk-1", no_provider},
           {" \r\n\xc2\xa0", "sk-1", no_provider},
       }) {
    SCOPED_TRACE(r.provider + "|" + r.key);
    auto s = set_api_key(r.provider, r.key);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), r.want);
  }
  for (const std::string& blank : {std::string(), std::string(" \t ")}) {
    SCOPED_TRACE(blank);
    auto g = get_api_key(blank);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), no_provider);
    auto h = has_api_key(blank);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), no_provider);
    auto d = delete_api_key(blank);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), no_provider);
  }
}

// Without a session bus the keychain is unavailable: every command fails
// with the layer's description, never "no key" and never another store.
TEST(ApiKeys, NoSessionBusIsAnError) {
  const std::string unreachable =
      "Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY";
  struct Row {
    std::string command, args, want;
  };
  for (const Row& r : std::vector<Row>{
           {"get_api_key", R"({"provider":"claude"})", "Failed to read key from OS keychain: " + unreachable},
           {"has_api_key", R"({"provider":"claude"})", "Failed to check key in OS keychain: " + unreachable},
           {"delete_api_key", R"({"provider":"claude"})", "Failed to delete key from OS keychain: " + unreachable},
           {"set_api_key", R"({"provider":"claude","key":"sk-secret-value"})",
            "Failed to store key in OS keychain: " + unreachable},
       }) {
    SCOPED_TRACE(r.command);
    ProcessRequest req;
    req.argv = {test::invoke_path(), r.command, r.args};
    req.env_unset = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    req.timeout = std::chrono::milliseconds(30000);
    auto out = run_process(req);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->exit_code, 1);
    EXPECT_EQ(out->out, "");
    EXPECT_EQ(out->err, r.want + "\n");
    EXPECT_EQ(out->err.find("sk-secret-value"), std::string::npos);
  }
}

}  // namespace
}  // namespace tw
