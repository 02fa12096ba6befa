// The repository-state and merge-type commands: argument lists and replies.

#include "commands/git/integration.hpp"
#include "commands/git/repo_state.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
// Binds each command name to its argument list and a handler that passes those arguments to one
// function of the git layer. Handlers keep no state and check nothing themselves: repository,
// revision and mode checks happen in the called functions. Operations that yield git's output
// answer through text_reply, those that yield only a Status through null_reply.
void register_integration_commands(CommandTable& table) {
  // The return type is spelled out because TW_TRY returns the error early while the last line
  // returns JSON, and a lambda cannot deduce one type from two different ones.
  table.add({"get_repo_state", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(RepoState state, read_repo_state(a.text("path")));
               return to_json(state);
             }});
  // A stop on conflicts arrives here as a failed result whose message begins "CONFLICT: ", not as
  // reply text.
  table.add({"merge_branch", {text("path"), text("branchName")}, [](const Args& a, const CallContext&) {
               return text_reply(merge_branch(a.text("path"), a.text("branchName")));
             }});
  table.add({"abort_merge", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(abort_merge(a.text("path"))); }});
  table.add({"rebase_branch", {text("path"), text("ontoBranch")}, [](const Args& a, const CallContext&) {
               return text_reply(rebase_branch(a.text("path"), a.text("ontoBranch")));
             }});
  table.add({"abort_rebase", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(abort_rebase(a.text("path"))); }});
  table.add({"continue_rebase", {text("path")},
             [](const Args& a, const CallContext&) { return text_reply(continue_rebase(a.text("path"))); }});
  // Without mainline no -m is passed; with 1, git runs as "cherry-pick -m 1 <commitHash>".
  table.add({"cherry_pick", {text("path"), text("commitHash"), opt_u32("mainline")},
             [](const Args& a, const CallContext&) {
               return text_reply(cherry_pick(a.text("path"), a.text("commitHash"), a.opt_u32("mainline")));
             }});
  table.add({"abort_cherry_pick", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(abort_cherry_pick(a.text("path"))); }});
  table.add({"continue_cherry_pick", {text("path")},
             [](const Args& a, const CallContext&) { return text_reply(continue_cherry_pick(a.text("path"))); }});
  table.add({"revert_commit", {text("path"), text("commitHash"), opt_u32("mainline")},
             [](const Args& a, const CallContext&) {
               return text_reply(revert_commit(a.text("path"), a.text("commitHash"), a.opt_u32("mainline")));
             }});
  table.add({"abort_revert", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(abort_revert(a.text("path"))); }});
  // mode is declared as plain text, so a wrong value is refused only in reset_to_commit, after the
  // repository and revision checks.
  table.add({"reset_to_commit", {text("path"), text("commitHash"), text("mode")},
             [](const Args& a, const CallContext&) {
               return null_reply(reset_to_commit(a.text("path"), a.text("commitHash"), a.text("mode")));
             }});
}

}  // namespace tw
