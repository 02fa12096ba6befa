// The branch, tag and remote commands: argument lists and replies.

#include "commands/git/branch_list.hpp"
#include "commands/git/branch_ops.hpp"
#include "commands/git/remotes.hpp"
#include "commands/git/tags.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
// Adds the branch, tag and remote commands to the table. Handlers that use TW_TRY spell out the
// Reply return type, because they return both a failure and a JSON value and the lambda could not
// deduce one type from the two. Defaults for absent flags are chosen here, so the functions below
// receive plain booleans.
void register_branch_commands(CommandTable& table) {
  // Names come without their reference prefix: refs/remotes/origin/main is listed as "origin/main"
  // with is_remote set.
  table.add({"get_branches", {text("path")},
             [](const Args& a, const CallContext&) { return written_reply(branches_json(a.text("path"))); }});
  table.add({"get_branch_heads", {text("path")},
             [](const Args& a, const CallContext&) { return written_reply(ref_labels_json(a.text("path"))); }});
  table.add({"checkout_branch", {text("path"), text("branchName")}, [](const Args& a, const CallContext&) {
               // For "origin/topic", when no local branch has that full name but the
               // remote-tracking one exists, this checks out local "topic", or creates it with
               // --track if it is missing.
               return null_reply(checkout_branch(a.text("path"), a.text("branchName")));
             }});
  table.add({"create_branch",
             {text("path"), text("branchName"), opt_text("fromBranch"), opt_flag("checkout")},
             [](const Args& a, const CallContext&) -> Reply {
               // An absent checkout flag means true, so the new branch is switched to; false only
               // creates it. The returned record's is_current repeats that choice.
               TW_TRY(BranchInfo b, create_branch(a.text("path"), a.text("branchName"), a.opt_text("fromBranch"),
                                                  a.opt_flag("checkout").value_or(true)));
               return to_json(b);
             }});
  table.add({"delete_branch", {text("path"), text("branchName"), opt_flag("force")},
             [](const Args& a, const CallContext&) {
               // Without force git is given -d, which refuses a branch that is not fully merged;
               // true turns it into -D.
               return null_reply(
                   delete_branch(a.text("path"), a.text("branchName"), a.opt_flag("force").value_or(false)));
             }});
  table.add({"delete_remote_branch", {text("path"), text("remote"), text("branch")},
             [](const Args& a, const CallContext&) {
               return null_reply(delete_remote_branch(a.text("path"), a.text("remote"), a.text("branch")));
             }});
  table.add({"rename_branch", {text("path"), text("oldName"), text("newName")}, [](const Args& a, const CallContext&) {
               // The new name must be free: one that already exists as a local branch, including
               // the old name itself, is refused before git renames anything.
               return null_reply(rename_branch(a.text("path"), a.text("oldName"), a.text("newName")));
             }});
  table.add({"checkout_commit", {text("path"), text("commitHash")}, [](const Args& a, const CallContext&) {
               return null_reply(checkout_commit(a.text("path"), a.text("commitHash")));
             }});
  table.add({"list_tags", {text("path")},
             [](const Args& a, const CallContext&) { return written_list_reply(list_tags(a.text("path"))); }});
  table.add({"create_tag", {text("path"), text("tagName"), opt_text("commitHash"), opt_text("message")},
             [](const Args& a, const CallContext&) {
               return null_reply(
                   create_tag(a.text("path"), a.text("tagName"), a.opt_text("commitHash"), a.opt_text("message")));
             }});
  table.add({"delete_tag", {text("path"), text("tagName"), opt_flag("deleteRemote")},
             [](const Args& a, const CallContext&) {
               // The remote copy is asked for only by an explicit true; an absent flag counts as
               // false.
               return null_reply(
                   delete_tag(a.text("path"), a.text("tagName"), a.opt_flag("deleteRemote").value_or(false)));
             }});
  table.add({"push_tag", {text("path"), text("tagName"), opt_text("remote")}, [](const Args& a, const CallContext&) {
               // An absent remote is passed on as an empty optional, so no default is picked here.
               return null_reply(push_tag(a.text("path"), a.text("tagName"), a.opt_text("remote")));
             }});
  table.add({"get_remote_url", {text("path"), opt_text("remote")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(std::string url, get_remote_url(a.text("path"), a.opt_text("remote")));
               return Json(url);
             }});
  table.add({"get_default_branch", {text("path"), opt_text("remote")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto branch, get_default_branch(a.text("path"), a.opt_text("remote")));
               // Finding no default branch is a success with a JSON null, distinct from a failure,
               // which TW_TRY has already returned. Both arms are Json so that the conditional has
               // one type.
               return branch ? Json(*branch) : Json(nullptr);
             }});
  table.add({"get_ahead_behind", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(AheadBehind counts, get_ahead_behind(a.text("path")));
               return to_json(counts);
             }});
  table.add({"get_branch_tracking", {text("path")},
             [](const Args& a, const CallContext&) { return list_reply(get_branch_tracking(a.text("path"))); }});
}

}  // namespace tw
