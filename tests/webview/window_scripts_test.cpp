// The page scripts the plug-ins inject (links, alert, confirm) and the
// navigation policy that keeps a window holding the bridge on its own pages.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app_window.hpp"

namespace tw::test {
namespace {

// Records every plug-in call that reaches the plug-in layer.
struct PluginLog {
  std::mutex mu;
  std::vector<Json> calls;
  shell::PluginAccessCheck check() {
    return [this](const shell::PluginCall& c) -> std::optional<std::string> {
      std::lock_guard lock(mu);
      calls.push_back(Json{{"name", c.full_name}, {"args", c.args}, {"window", c.window_label}});
      return std::nullopt;
    };
  }
  Json all() {
    std::lock_guard lock(mu);
    return Json(calls);
  }
};

TEST(AppWindowScripts, BlankTargetLinksGoToTheShellPlugin) {
  PluginLog log;
  AppWindow w(AppWindow::Options{.plugin_check = log.check()});
  Json defaults = w.eval(R"JS(
    document.body.insertAdjacentHTML("beforeend", `
      <a id="plain" href="https://example.com/docs" target="_blank"><span id="inner"><b id="deep">x</b></span></a>
      <a id="outer" href="https://example.com/outer" target="_blank">o<a id="nested" href="mailto:dev@example.com" target="_blank">n</a></a>
      <a id="tel" href="tel:12345" target="_blank">t</a>
      <a id="self" href="tel:999" target="_self">s</a>
      <a id="ftp" href="ftp://example.com/f" target="_blank">f</a>
      <a id="nohref" target="_blank">e</a>
      <span id="outside">plain text</span>
      <a id="last" href="https://example.com/last" target="_blank">l</a>`);
    const defaults = {};
    document.addEventListener("click", (e) => { defaults[e.target.id] = e.defaultPrevented; e.preventDefault(); });
    for (const id of ["deep", "nested", "tel", "self", "ftp", "nohref", "outside", "last"])
      document.getElementById(id).click();
    return defaults;)JS");
  // Compared without key order: the page's object goes through WebKit's JSON.
  EXPECT_EQ(nlohmann::json::parse(defaults.dump()),
            nlohmann::json({{"deep", true}, {"nested", true}, {"tel", true}, {"self", false}, {"ftp", false},
                            {"nohref", false}, {"outside", false}, {"last", true}}));
  // What the page sends the shell (plug-in calls, and the navigations its
  // clicks ask for) arrives in the order it was sent: once the last link's
  // call is in, nothing an earlier click sent can still come.
  ASSERT_TRUE(AppWindow::spin_until([&] { return log.all().size() >= 4; }, 60s)) << log.all().dump();
  auto open = [](const char* url) {
    return Json{{"name", "plugin:shell|open"}, {"args", {{"path", url}}}, {"window", "main"}};
  };
  EXPECT_EQ(log.all(), Json::array({open("https://example.com/docs"), open("mailto:dev@example.com"),
                                    open("tel:12345"), open("https://example.com/last")}));
  EXPECT_EQ(w.eval("return location.href;"), "tarnwell://localhost/index.html");
}

TEST(AppWindowScripts, AlertAndConfirmGoToTheDialogPlugin) {
  PluginLog log;
  AppWindow w(AppWindow::Options{.plugin_check = log.check()});
  Json facts = w.eval(R"JS(
    const alerted = window.alert(42);
    const answer = window.confirm("Discard?");
    const isPromise = answer instanceof Promise;
    const outcome = await answer.then((v) => ({ ok: v }), (e) => ({ error: e }));
    return { alerted: alerted === undefined, isPromise, truthy: !!answer, outcome };)JS");
  EXPECT_EQ(facts["alerted"], true);
  EXPECT_EQ(facts["isPromise"], true);
  EXPECT_EQ(facts["truthy"], true);
  // confirm has no grant: refused before the dialog plug-in sees it.
  EXPECT_EQ(facts["outcome"], Json({{"error", "Command plugin:dialog|confirm not allowed by ACL"}}));
  EXPECT_EQ(log.all(), Json::array({
                           Json{{"name", "plugin:dialog|message"}, {"args", {{"message", "42"}}}, {"window", "main"}},
                           Json{{"name", "plugin:dialog|confirm"}, {"args", {{"message", "Discard?"}}},
                                {"window", "main"}},
                       }));
}

// Records the address of every navigation decision any web view is asked
// for, before the application's own handler decides it.
class NavigationDecisions {
 public:
  NavigationDecisions() {
    signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &NavigationDecisions::record, this, nullptr);
  }
  ~NavigationDecisions() { g_signal_remove_emission_hook(signal_, hook_); }
  std::size_t count() const { return uris_.size(); }

 private:
  static gboolean record(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count < 3) return TRUE;
    auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&values[1]));
    if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const char* uri = webkit_uri_request_get_uri(request))
      static_cast<NavigationDecisions*>(data)->uris_.emplace_back(uri);
    return TRUE;
  }
  guint signal_ = 0;
  gulong hook_ = 0;
  std::vector<std::string> uris_;
};

TEST(AppWindowNavigation, MainFrameStaysOnTheApplicationScheme) {
  AppWindow& w = AppWindow::shared();
  WebKitWebView* view = w.main().web_view();
  for (const char* target : {"file:///etc/hostname", "data:text/html,<p>foreign</p>", "http://127.0.0.1:9/",
                             "about:blank"}) {
    SCOPED_TRACE(target);
    // A refused load never finishes, so the wait is for the navigation
    // decision itself, then for the view to settle back on its own page (it
    // names the requested address while the decision is pending).
    NavigationDecisions decisions;
    webkit_web_view_load_uri(view, target);
    ASSERT_TRUE(AppWindow::spin_until([&] { return decisions.count() > 0; }, 60s));
    AppWindow::spin_until([&] {
      const char* uri = webkit_web_view_get_uri(view);
      return !webkit_web_view_is_loading(view) && uri && std::string(uri) == "tarnwell://localhost/index.html";
    }, 30s);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tarnwell://localhost/index.html");
    Json still = w.eval("return typeof window.__TARNWELL__.invoke;");
    EXPECT_EQ(still, "function");
  }
  // A page-initiated move to a foreign address is refused as well. The move
  // starts from a task queued now, the round trip through the bridge from a
  // later one: its message reaches the shell after whatever navigation
  // request the move sent, so its reply comes once that was decided.
  Json facts = w.eval(R"JS(
    location.href = "file:///etc/hostname";
    await new Promise(r => setTimeout(r, 0));
    await window.__TARNWELL__.invoke("no_such_command_here", {}).catch(() => {});
    return location.href;)JS");
  EXPECT_EQ(facts, "tarnwell://localhost/index.html");
  EXPECT_TRUE(AppWindow::spin_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return !webkit_web_view_is_loading(view) && uri && std::string(uri) == "tarnwell://localhost/index.html";
  }, 30s));
}

TEST(AppWindowNavigation, ForeignFramesGetNoBridge) {
  AppWindow& w = AppWindow::shared();
  Json facts = w.eval(R"JS(
    const frame = document.createElement("iframe");
    frame.src = "index.html?window=inner";
    document.body.appendChild(frame);
    await new Promise((r) => frame.addEventListener("load", r, { once: true }));
    // Scripts injected into a frame run before its load event; a round trip
    // through the bridge also lets whatever the shell queued for it run.
    await window.__TARNWELL__.invoke("no_such_command_here", {}).catch(() => {});
    return { framed: frame.contentWindow.location.href,
             bridgeInFrame: typeof frame.contentWindow.__TARNWELL__ };)JS");
  EXPECT_EQ(facts["framed"], "tarnwell://localhost/index.html?window=inner");
  EXPECT_EQ(facts["bridgeInFrame"], "undefined") << "the bridge lives in the top frame only";
}

}  // namespace
}  // namespace tw::test
