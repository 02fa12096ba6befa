/*
 * Splits plug-in command names and routes each call through the access check and the permissions
 * to its handler; a refusal or an unknown plug-in is answered at once through the resolver.
 */
#include "webview/plugins.hpp"

namespace tw::shell {

std::optional<PluginCall> parse_plugin_call(const std::string& name) {
  static const std::string kPrefix = "plugin:";
  if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
  PluginCall call;
  call.full_name = name;
  std::string rest = name.substr(kPrefix.size());
  // The first bar splits the name: "plugin:a|b|c" gives plug-in "a" and command "b|c".
  auto bar = rest.find('|');
  call.plugin = rest.substr(0, bar);
  if (bar != std::string::npos) call.command = rest.substr(bar + 1);
  return call;
}

void PluginHost::add(Plugin plugin) { plugins_.push_back(std::move(plugin)); }

void PluginHost::replace(Plugin plugin) {
  for (auto& p : plugins_)
    if (p.name == plugin.name) {
      p = std::move(plugin);
      return;
    }
  add(std::move(plugin));
}

void PluginHost::call(const PluginCall& call, PluginResolver resolve) const {
  if (access_) {
    if (auto refusal = access_(call)) {
      resolve(fail(*refusal));
      return;
    }
  }
  if (permissions_) {
    if (auto refusal = permissions_->refusal(call.full_name, call.window_label, call.webview_label, call.origin)) {
      resolve(fail(*refusal));
      return;
    }
  }
  // An entry without a handler is passed over; among entries of one name, the first with a handler
  // serves the call.
  for (const auto& p : plugins_) {
    if (p.name == call.plugin && p.handler) {
      p.handler(call, std::move(resolve));
      return;
    }
  }
  resolve(fail("plugin " + call.plugin + " not found"));
}

}  // namespace tw::shell
