#pragma once
// The plug-ins of the desktop shell. The application registers four (shell,
// dialog, updater, process); the shell itself serves the core ones the
// window permissions name (app, window, webview, event). Every handler runs
// on the main thread and answers through its resolver exactly once; slow
// work (network, installing) runs on a thread of its own.

#include <functional>

#include "lib/updater.hpp"
#include "webview/plugins.hpp"

namespace tw::shell {

Plugin shell_plugin();
Plugin dialog_plugin();
// `adjust` may change the updater's settings after they are read from the
// application context (tests point it at their own server and program).
Plugin updater_plugin(std::function<void(updater::Settings&)> adjust = {});
Plugin process_plugin();

// The shell's own plug-ins, added by the shell when it is built.
Plugin app_plugin();
Plugin window_plugin();
Plugin webview_plugin();
Plugin event_plugin();

// Reading a call's arguments: nullptr / nullopt when absent or of another
// type.
const std::string* text_arg(const Json& args, const char* key);
std::optional<bool> flag_arg(const Json& args, const char* key);
std::optional<double> number_arg(const Json& args, const char* key);
// The object under `key`, or an empty object.
const Json& object_arg(const Json& args, const char* key);

// "Command <cmd> not found in plug-in <name>"-style answer for commands a
// plug-in does not have.
Reply unknown_plugin_command(const PluginCall& call);

}  // namespace tw::shell
