// API keys in the keychain as commands. Replies and messages never carry a
// key except the one `get_api_key` was asked for.

#include "commands/registry.hpp"
#include "commands/secrets/api_keys.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {

void register_secrets_commands(CommandTable& table) {
  table.add({"set_api_key", {text("provider"), text("key")}, [](const Args& a, const CallContext&) {
               return null_reply(set_api_key(a.text("provider"), a.text("key")));
             }});
  table.add({"get_api_key", {text("provider")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto key, get_api_key(a.text("provider")));
               if (!key) return Json(nullptr);
               return Json(std::move(*key));
             }});
  table.add({"has_api_key", {text("provider")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(bool present, has_api_key(a.text("provider")));
               return Json(present);
             }});
  table.add({"delete_api_key", {text("provider")}, [](const Args& a, const CallContext&) {
               return null_reply(delete_api_key(a.text("provider")));
             }});
}

}  // namespace tw
