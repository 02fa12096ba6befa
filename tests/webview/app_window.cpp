#include "app_window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/invoke_key.hpp"
#include "webview/plugin_set.hpp"

namespace tw::test {

namespace {

AppWindow* shared_window = nullptr;
bool making_shared = false;

// The shared window ends with the cases, not among static destructors after
// the main loop's world is gone.
struct EndSharedWindow : ::testing::Environment {
  void TearDown() override { AppWindow::end_shared(); }
};
[[maybe_unused]] const auto* const end_shared_window = ::testing::AddGlobalTestEnvironment(new EndSharedWindow);

}  // namespace

AppWindow& AppWindow::shared() {
  if (shared_window) {
    shared_window->load("tarnwell://localhost/index.html");
    return *shared_window;
  }
  making_shared = true;
  try {
    shared_window = new AppWindow();
  } catch (...) {
    making_shared = false;
    throw;
  }
  making_shared = false;
  return *shared_window;
}

void AppWindow::end_shared() {
  AppWindow* w = shared_window;
  shared_window = nullptr;
  delete w;
}

AppWindow::AppWindow(Options options) {
  if (!making_shared) end_shared();
  auto key = new_invoke_key();
  if (!key) throw std::runtime_error(key.error());
  key_ = *key;
  shell::Builder builder = assemble_application(key_);
  if (options.handler) builder.invoke_handler(std::move(options.handler));
  if (options.plugin_check) builder.plugin_access_check(std::move(options.plugin_check));
  if (options.updater_adjust) builder.replace_plugin(shell::updater_plugin(std::move(options.updater_adjust)));
  // A test never ends its own process or starts another one.
  if (!options.process_hooks.exit) options.process_hooks.exit = [](int) {};
  if (!options.process_hooks.relaunch) options.process_hooks.relaunch = []() -> Status { return {}; };
  builder.process_hooks(std::move(options.process_hooks));
  auto built = builder.build(build_context_on_startup_thread(EMBEDDED_ASSETS));
  if (!built) throw std::runtime_error(built.error());
  app_ = std::move(*built);
  app_->open_configured_windows();
  wait_for_page(main());
}

void AppWindow::load(const std::string& uri) {
  WebKitWebView* view = main().web_view();
  if (!load_and_wait(view, uri)) throw std::runtime_error("the load did not finish: " + uri);
  wait_for_page(main());
}

bool AppWindow::load_and_wait(WebKitWebView* view, const std::string& uri) {
  // Every load ends with a "finished" event, a refused or failed one too, so
  // the wait needs no pause for the load to begin.
  bool finished = false;
  gulong id = g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                               }),
                               &finished);
  webkit_web_view_load_uri(view, uri.c_str());
  bool done = spin_until([&] { return finished; }, 60s);
  g_signal_handler_disconnect(view, id);
  return done;
}

void AppWindow::wait_for_page(shell::Window& window) {
  WebKitWebView* view = window.web_view();
  // Generous bounds: each wait ends as soon as its condition holds, and a
  // loaded machine can take many seconds to start a web process.
  if (!spin_until([view] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 60s))
    throw std::runtime_error("the page did not load");
  // The page's own module script has run once the document says so.
  Json ready = eval_in(window,
                       "const end = Date.now() + 30000;"
                       "while (document.documentElement.dataset.ready !== 'true' && Date.now() < end)"
                       "  await new Promise(r => setTimeout(r, 25));"
                       "return document.documentElement.dataset.ready === 'true';",
                       45s);
  if (ready != true) throw std::runtime_error("the page's main script did not run");
}

AppWindow::~AppWindow() {
  app_.reset();
  // Let what the closed windows queued run now, so it cannot reach the next
  // case's window; bounded in case something re-queues itself forever.
  for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

bool AppWindow::spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void AppWindow::spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

Json AppWindow::eval(const std::string& body, std::chrono::milliseconds timeout) {
  return eval_in(main(), body, timeout);
}

Json AppWindow::eval_in(shell::Window& window, const std::string& body, std::chrono::milliseconds timeout) {
  struct State {
    bool done = false;
    std::string json;
    std::string error;
  };
  auto state = std::make_shared<State>();
  auto* holder = new std::shared_ptr<State>(state);
  webkit_web_view_call_async_javascript_function(
      window.web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* st = static_cast<std::shared_ptr<State>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*st)->error = error ? error->message : "script failed";
          g_clear_error(&error);
        } else {
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*st)->json = json ? json : "null";
          g_free(json);
          g_object_unref(value);
        }
        (*st)->done = true;
        delete st;
      },
      holder);
  if (!spin_until([&] { return state->done; }, timeout)) throw std::runtime_error("script timed out: " + body);
  if (!state->error.empty()) throw std::runtime_error("script failed: " + state->error);
  return Json::parse(state->json);
}

}  // namespace tw::test
