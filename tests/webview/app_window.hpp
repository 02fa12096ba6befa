#pragma once
// A real application window for tests: the same assembly as the program
// (invoke key, plug-ins, dispatcher, built-in context, embedded interface),
// opened on the default display, with helpers that drive the page.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "main/run.hpp"
#include "lib/updater.hpp"

namespace tw::test {

using namespace std::chrono_literals;

class AppWindow {
 public:
  struct Options {
    // Replaces the dispatcher as the invoke handler (test-only commands).
    shell::InvokeHandler handler{};
    // Sees every plug-in call before its plug-in.
    shell::PluginAccessCheck plugin_check{};
    // Changes the updater's settings (endpoint, trusted certificate,
    // program file, key) after they are read from the context.
    std::function<void(updater::Settings&)> updater_adjust{};
    shell::ProcessHooks process_hooks{};
  };
  // Opens the main window and waits until its page has loaded.
  AppWindow() : AppWindow(Options{}) {}
  // One window with the default options for the cases that need nothing of
  // their own (starting the web process is most of a case's time), on a
  // fresh document each time it is handed out. A case that opens its own
  // window ends the shared one first: one application at a time.
  static AppWindow& shared();
  static void end_shared();
  explicit AppWindow(Options options);
  ~AppWindow();

  shell::App& app() { return *app_; }
  shell::Window& main() { return *app_->window("main"); }
  const std::string& key() const { return key_; }

  // Loads `uri` in the main window and waits for its page (and, on the
  // application scheme, for its main script).
  void load(const std::string& uri);
  // Starts loading `uri` in `view` and spins until that load has finished,
  // whether it succeeded, failed or was refused; false if it never did.
  static bool load_and_wait(WebKitWebView* view, const std::string& uri);

  // Runs `body` as an async function in the page (it may `await`) and returns
  // its JSON-converted result; throws on a script error or timeout. The
  // timeout only bounds a hang: the call returns as soon as the script does.
  Json eval(const std::string& body, std::chrono::milliseconds timeout = 30s);
  // The same in the page of any window.
  static Json eval_in(shell::Window& window, const std::string& body, std::chrono::milliseconds timeout = 30s);
  // Waits until the page of `window` has loaded and its main script ran;
  // throws if it does not within a generous bound.
  static void wait_for_page(shell::Window& window);

  // Spins the main loop until `done` is true or the timeout passes.
  static bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  static void spin_for(std::chrono::milliseconds time);

 private:
  std::string key_;
  std::unique_ptr<shell::App> app_;
};

}  // namespace tw::test
