/*
 * Binds three command names to the submodule functions. Each entry joins a name and its argument
 * list to a handler that reads those arguments, calls one function and wraps the result as a
 * reply.
 */
#include "commands/git/submodules.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
void register_submodule_commands(CommandTable& table) {
  table.add({"get_submodules", {text("path")},
             [](const Args& a, const CallContext&) { return list_reply(get_submodules(a.text("path"))); }});
  table.add({"init_submodule", {text("repoPath"), opt_text("submodulePath")}, [](const Args& a, const CallContext&) {
               return null_reply(init_submodule(a.text("repoPath"), a.opt_text("submodulePath")));
             }});
  table.add({"update_submodule",
             {text("repoPath"), opt_text("submodulePath"), opt_flag("init")},
             [](const Args& a, const CallContext&) {
               // An absent init counts as false: update then runs without --init and passes over
               // submodules not yet initialized.
               return null_reply(update_submodule(a.text("repoPath"), a.opt_text("submodulePath"),
                                                  a.opt_flag("init").value_or(false)));
             }});
}

}  // namespace tw
