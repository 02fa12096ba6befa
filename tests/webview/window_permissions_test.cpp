// The window command permissions through real pages: plug-in calls with and
// without a grant, from the main window, a Blueprint diff window and a window
// with another label; application commands from every window.

#include <gtest/gtest.h>

#include "app_window.hpp"
#include "support/temp_repo.hpp"

namespace tw::test {
namespace {

WindowConfig window_labelled(const std::string& label) {
  WindowConfig c;
  c.label = label;
  c.url = "index.html?window=" + label;
  c.title = label;
  c.width = 600;
  c.height = 400;
  c.min_width = 200;
  c.min_height = 200;
  return c;
}

// Calls every name in `names` from the page and returns, per name, the
// error text or "ok".
std::string outcomes_script(const std::vector<std::string>& names) {
  return "const names = " + Json(names).dump() + R"JS(;
    const out = {};
    for (const n of names)
      out[n] = await window.__TARNWELL__.invoke(n, {}).then(() => "ok", (e) => String(e));
    return out;)JS";
}

const char* refused(const std::string& name) {
  static thread_local std::string text;
  text = "Command " + name + " not allowed by ACL";
  return text.c_str();
}

TEST(WindowPermissions, RefusedPluginCommandsFromTheMainWindow) {
  AppWindow& w = AppWindow::shared();
  const std::vector<std::string> names = {
      "plugin:dialog|ask",        "plugin:dialog|confirm",      "plugin:shell|execute",
      "plugin:shell|spawn",       "plugin:shell|kill",          "plugin:shell|stdin_write",
      "plugin:window|close",      "plugin:window|set_title",    "plugin:window|set_size",
      "plugin:webview|create_webview", "plugin:webview|webview_close", "plugin:nosuch|thing",
      "plugin:window"};
  Json got = w.eval(outcomes_script(names));
  for (const auto& n : names) EXPECT_EQ(got[n], refused(n)) << n;
}

TEST(WindowPermissions, GrantedButUnusedPluginsAreNotFound) {
  AppWindow& w = AppWindow::shared();
  Json got = w.eval(outcomes_script({"plugin:menu|new", "plugin:tray|new", "plugin:image|new",
                                     "plugin:resources|close"}));
  EXPECT_EQ(got["plugin:menu|new"], "plugin menu not found");
  EXPECT_EQ(got["plugin:tray|new"], "plugin tray not found");
  EXPECT_EQ(got["plugin:image|new"], "plugin image not found");
  EXPECT_EQ(got["plugin:resources|close"], "plugin resources not found");
}

TEST(WindowPermissions, WindowsWithOtherLabelsAreGrantedNothing) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "first");
  AppWindow w;
  shell::Window* other = w.app().open_window(window_labelled("settings"));
  ASSERT_NE(other, nullptr);
  AppWindow::wait_for_page(*other);
  Json got = AppWindow::eval_in(*other, outcomes_script({"plugin:window|set_focus", "plugin:app|version",
                                                         "plugin:shell|open"}));
  EXPECT_EQ(got["plugin:window|set_focus"], refused("plugin:window|set_focus"));
  EXPECT_EQ(got["plugin:app|version"], refused("plugin:app|version"));
  EXPECT_EQ(got["plugin:shell|open"], refused("plugin:shell|open"));

  // Application commands are not subject to the grants.
  const std::string info = "return await window.__TARNWELL__.invoke('get_repo_info', {path: " +
                           Json(repo.path()).dump() + "}).then((v) => v.current_branch, (e) => String(e));";
  EXPECT_EQ(AppWindow::eval_in(*other, info), "main");
  EXPECT_EQ(w.eval(info), "main");
}

}  // namespace
}  // namespace tw::test
