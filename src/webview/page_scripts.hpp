#pragma once
// Scripts the shell injects at document start into the top frame of the
// application's own pages (never into any other origin).

#include <string>

namespace tw::shell {

// The command bridge. Exposes `window.__TARNWELL__` with
//   invoke(cmd, args) -> Promise (rejects with the bare error message)
//   channel(onmessage) -> { id, onmessage, close() }, serialised in arguments
//                         as "__CHANNEL__:<id>"
// and the native side's delivery hooks. `key` is embedded only here.
std::string bridge_script(const std::string& key);

// Clicks on links with target "_blank" to http(s), mailto or tel addresses
// become "plugin:shell|open".
std::string link_click_script();

// window.alert and window.confirm through the dialog plug-in.
std::string dialog_script();

}  // namespace tw::shell
