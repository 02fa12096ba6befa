// Terminal, file manager and editor launching as commands. Every path and
// custom program is checked before anything starts; nothing is waited for.

#include "commands/registry.hpp"
#include "commands/shell/editors.hpp"
#include "commands/shell/launch.hpp"
#include "commands/shell/shell_paths.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
namespace {

// The path is checked before a launcher is looked for, and a refusal goes back without the "Failed
// to open terminal" prefix. Choosing the program and starting it can each fail, and both errors
// get that prefix.
Reply open_terminal_reply(const Args& a, const CallContext&) {
  const std::string& path = a.text("path");
  TW_CHECK(validate_shell_path(path));
  auto spec = terminal_launch(path);
  if (!spec) return fail("Failed to open terminal: " + spec.error());
  if (auto s = start_detached(*spec); !s) return fail("Failed to open terminal: " + s.error());
  return Json(nullptr);
}

Reply show_in_file_explorer_reply(const Args& a, const CallContext&) {
  const std::string& path = a.text("path");
  TW_CHECK(validate_shell_path(path));
  auto spec = reveal_launch(path);
  if (!spec) return fail("Failed to open Finder: " + spec.error());
  if (auto s = start_detached(*spec); !s) return fail("Failed to open Finder: " + s.error());
  return Json(nullptr);
}

// Checks nothing itself: editor_launch tests the editor and then the path, and its message is
// returned as it is. A start failure names argv[0], so the id "sublime" is reported as 'subl'.
Reply open_in_editor_reply(const Args& a, const CallContext&) {
  TW_TRY(LaunchSpec spec, editor_launch(a.text("editor"), a.text("path"), a.opt_u32("line")));
  if (auto s = start_detached(spec); !s) return fail("Failed to open editor '" + spec.argv[0] + "': " + s.error());
  return Json(nullptr);
}

// Passes no search path, so PATH is not overridden for `which`.
Reply detect_editors_reply(const Args&, const CallContext&) { return list_json(detect_editors()); }

}  // namespace

// The argument names declared here must match the ones the handlers read, such as "path" and
// "line".
void register_shell_commands(CommandTable& table) {
  table.add({"open_terminal", {text("path")}, open_terminal_reply});
  table.add({"detect_editors", {}, detect_editors_reply});
  table.add({"open_in_editor", {text("editor"), text("path"), opt_u32("line")}, open_in_editor_reply});
  table.add({"show_in_file_explorer", {text("path")}, show_in_file_explorer_reply});
}

}  // namespace tw
