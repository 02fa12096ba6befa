// The stash commands: argument lists and replies.

#include "commands/git/stashes.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
void register_stash_commands(CommandTable& table) {
  table.add({"stash_changes", {text("path"), opt_text("message"), opt_flag("includeUntracked")},
             [](const Args& a, const CallContext&) {
               return null_reply(stash_changes(a.text("path"), a.opt_text("message"),
                                               a.opt_flag("includeUntracked").value_or(false)));
             }});
  table.add({"list_stashes", {text("path")},
             [](const Args& a, const CallContext&) { return list_reply(list_stashes(a.text("path"))); }});
  table.add({"pop_stash", {text("path"), opt_u32("index")}, [](const Args& a, const CallContext&) {
               return null_reply(pop_stash(a.text("path"), a.opt_u32("index").value_or(0)));
             }});
  table.add({"apply_stash", {text("path"), opt_u32("index")}, [](const Args& a, const CallContext&) {
               return null_reply(apply_stash(a.text("path"), a.opt_u32("index").value_or(0)));
             }});
  table.add({"drop_stash", {text("path"), opt_u32("index")}, [](const Args& a, const CallContext&) {
               return null_reply(drop_stash(a.text("path"), a.opt_u32("index").value_or(0)));
             }});
  table.add({"get_stash_diff", {text("path"), u32("index")}, [](const Args& a, const CallContext&) {
               return written_reply(stash_diff_json(a.text("path"), a.u32("index")));
             }});
}

}  // namespace tw
