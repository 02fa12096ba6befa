#pragma once
// The plug-in layer: commands named "plugin:<plug-in>|<command>" go here,
// never to the dispatcher. Each plug-in brings an optional page script and,
// once built, its command handler. A call first passes the access check
// (the place of the per-window grants), then reaches its plug-in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command.hpp"
#include "lib/permissions.hpp"

namespace tw::shell {

class App;

struct PluginCall {
  std::string full_name;  // "plugin:shell|open"
  std::string plugin;     // "shell"
  std::string command;    // "open"
  Json args = Json::object();
  std::string window_label;
  std::string webview_label;
  std::string origin;        // address of the calling page
  ChannelResolver channels;  // "__CHANNEL__:<id>" arguments, bound to the caller
  App* app = nullptr;        // the application the call arrived at (main thread)
};

// Answers one plug-in call exactly once (main thread or any thread).
using PluginResolver = std::function<void(Reply)>;
// Main thread. Runs a command of its plug-in; unknown commands are answered
// by the plug-in itself.
using PluginHandler = std::function<void(const PluginCall&, PluginResolver)>;

struct Plugin {
  std::string name;
  std::string page_script;  // injected into every application page; may be empty
  PluginHandler handler;    // empty: the plug-in has no commands yet
};

// The refusal text for a call, or nullopt when the call may proceed.
using PluginAccessCheck = std::function<std::optional<std::string>(const PluginCall&)>;

// "plugin:<name>|<cmd>" split into its parts; nullopt when `name` does not
// start with "plugin:". A name without "|" has an empty command.
std::optional<PluginCall> parse_plugin_call(const std::string& name);

class PluginHost {
 public:
  void add(Plugin plugin);
  // Replaces the plug-in of the same name; adds it when there is none.
  void replace(Plugin plugin);
  // An extra check before the permissions (tests observe calls with it).
  void set_access_check(PluginAccessCheck check) { access_ = std::move(check); }
  // The window command permissions every call must pass; unset, nothing is
  // refused (only for hosts that are not an application's).
  void set_permissions(const Permissions* permissions) { permissions_ = permissions; }
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Main thread: check, then route; refuses calls without a grant with
  // "Command <name> not allowed by ACL"; answers "plugin <name> not found" when
  // no registered plug-in serves the call.
  void call(const PluginCall& call, PluginResolver resolve) const;

 private:
  std::vector<Plugin> plugins_;
  PluginAccessCheck access_;
  const Permissions* permissions_ = nullptr;
};

}  // namespace tw::shell
