#pragma once
// Tarnwell's desktop shell over GTK 4 and WebKitGTK 6.0: windows showing the
// embedded interface on the application scheme, the command bridge with its
// channels, the plug-in layer and the navigation policy.
//
// Threads: everything here runs on the GTK main thread, except that command
// replies and channel messages may be produced on any thread; they are handed
// to the main thread in order (main_queue.hpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "dispatch/dispatcher.hpp"
#include "lib/app_context.hpp"
#include "webview/plugins.hpp"

namespace tw::shell {

// Receives every application command on the main thread; false when the name
// is unknown (the bridge then rejects the call as not found).
using InvokeHandler = std::function<bool(CommandMessage)>;

class Window;

// How the application ends and starts again. The defaults end this process
// (after closing its windows) and start the program file anew; tests record
// the calls instead.
struct ProcessHooks {
  std::function<void(int code)> exit;
  std::function<Status()> relaunch;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Opens every window of the configuration on its page.
  void open_configured_windows();
  Window* open_window(const WindowConfig& config);
  Window* window(const std::string& label) const;
  // The labels of the open windows, in label order.
  std::vector<std::string> window_labels() const;

  // Ends the application with `code`: every window closes, then the
  // process exits.
  void exit(int code);
  // Starts the program file again and ends this process; fails (and keeps
  // running) when the new process cannot be started.
  Status relaunch();

  // Runs the GTK main loop until the last window closes.
  void run();

  const AppContext& context() const { return *context_; }
  const std::string& invoke_key() const { return key_; }
  const PluginHost& plugins() const { return plugins_; }
  const InvokeHandler& invoke_handler() const { return invoke_; }
  WebKitWebContext* web_context() const { return web_context_; }

 private:
  friend class Builder;
  friend class Window;
  App() = default;
  void window_closed(const std::string& label);

  std::string key_;
  PluginHost plugins_;
  InvokeHandler invoke_;
  std::unique_ptr<AppContext> context_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitNetworkSession* network_session_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  GMainLoop* loop_ = nullptr;
  ProcessHooks process_;
};

class Builder {
 public:
  explicit Builder(std::string invoke_key) : key_(std::move(invoke_key)) {}
  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& plugin_access_check(PluginAccessCheck check);
  // Puts `plugin` in the place of the registered plug-in of the same name.
  Builder& replace_plugin(Plugin plugin);
  Builder& process_hooks(ProcessHooks hooks);
  // Main thread. Initialises GTK; fails with the reason when no display can
  // be opened.
  Result<std::unique_ptr<App>> build(std::unique_ptr<AppContext> context);

 private:
  std::string key_;
  PluginHost plugins_;
  InvokeHandler invoke_;
  ProcessHooks process_;
};

// The application configuration folder: $XDG_CONFIG_HOME/tarnwell or
// ~/.config/tarnwell.
std::filesystem::path config_dir();

// One window with its web view, content manager and bridge.
class Window {
 public:
  ~Window();
  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Shows the window and gives it the focus.
  void present();
  // Changes with every page the window loads (never repeats in a run), so
  // that state kept for one page is not handed to the next.
  std::uint64_t page_serial() const;

 private:
  friend class App;
  Window(App& app, const WindowConfig& config);
  static void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer self);
  void handle_message(const std::string& json);

  App& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::shared_ptr<struct ViewRef> ref_;
};

// The URI of a page of the embedded interface ("index.html" ->
// "tarnwell://localhost/index.html").
std::string app_url(const std::string& page);

}  // namespace tw::shell
