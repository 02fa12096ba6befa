// The fetch, pull and push commands: argument lists and replies.

#include "commands/git/sync.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
// The handlers fetch arguments by the names declared beside them, so the two must change together.
// An absent remote stays an empty optional, and the sync functions choose what it means.
void register_sync_commands(CommandTable& table) {
  table.add({"git_fetch", {text("path"), opt_text("remote")}, [](const Args& a, const CallContext&) {
               return null_reply(git_fetch(a.text("path"), a.opt_text("remote")));
             }});
  // A branch without a remote is no error here: git_pull then runs plain `pull`.
  table.add({"git_pull", {text("path"), opt_text("remote"), opt_text("branch")}, [](const Args& a, const CallContext&) {
               return null_reply(git_pull(a.text("path"), a.opt_text("remote"), a.opt_text("branch")));
             }});
  table.add({"git_push", {text("path"), opt_text("remote"), opt_text("branch")}, [](const Args& a, const CallContext&) {
               return null_reply(git_push(a.text("path"), a.opt_text("remote"), a.opt_text("branch")));
             }});
}

}  // namespace tw
