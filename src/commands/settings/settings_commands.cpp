// Settings store files, the per-repository configuration file and the export
// text writer as commands.

#include "commands/registry.hpp"
#include "commands/settings/export_writer.hpp"
#include "commands/settings/settings_store.hpp"
#include "commands/settings/tarnwell_config.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
namespace {

// Handlers fetch arguments by the names declared for them in the table below, call the store,
// configuration or export function, and turn its result into a reply. A missing file reads as
// null, not as a failure. The configuration record is converted twice: here, where nullopt means
// accepted, and again in the write handler.
std::optional<std::string> check_tarnwell_config(const Json& value) {
  auto c = config_from_json(value);
  if (!c) return c.error();
  return std::nullopt;
}

Reply read_settings_reply(const Args& a, const CallContext& ctx) {
  TW_TRY(auto text, read_settings_file(ctx.config_dir, a.text("storeName")));
  // Null also stands for a file of only white space, so "  \n" is not returned as text.
  if (!text) return Json(nullptr);
  return Json(std::move(*text));
}

Reply write_settings_reply(const Args& a, const CallContext& ctx) {
  return null_reply(write_settings_file(ctx.config_dir, a.text("storeName"), a.text("content")));
}

Reply read_config_reply(const Args& a, const CallContext&) {
  TW_TRY(auto config, read_tarnwell_config(a.text("repoPath")));
  if (!config) return Json(nullptr);
  // A file holding `{}` gives both lists empty and a null profile, unlike the plain null above.
  return to_json(*config);
}

Reply write_config_reply(const Args& a, const CallContext&) {
  // The dispatcher has already checked the record with the same reader.
  TW_TRY(TarnwellConfig config, config_from_json(a.record("config")));
  // Unknown keys were dropped in the conversion, so the replaced file no longer holds them.
  return null_reply(write_tarnwell_config(a.text("repoPath"), config));
}

Reply write_text_reply(const Args& a, const CallContext&) {
  return null_reply(write_text_file(a.text("path"), a.text("content")));
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add({"read_settings_file", {text("storeName")}, read_settings_reply});
  table.add({"write_settings_file", {text("storeName"), text("content")}, write_settings_reply});
  table.add({"read_tarnwell_config", {text("repoPath")}, read_config_reply});
  // The names here must match those the handler asks for.
  table.add({"write_tarnwell_config",
             {text("repoPath"), record("config", "TarnwellConfig", check_tarnwell_config)},
             write_config_reply});
  table.add({"write_text_file", {text("path"), text("content")}, write_text_reply});
}

}  // namespace tw
