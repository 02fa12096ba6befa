/*
 * Binds each LFS command name to its function: a handler reads its arguments by the names declared
 * beside it, calls the function and turns the result into a reply.
 */
#include "commands/git/lfs.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
void register_lfs_commands(CommandTable& table) {
  // The return type is spelled out where TW_TRY is used: the handler can leave with a failure or
  // with JSON, and a lambda cannot deduce one type from both.
  table.add({"lfs_status", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(LfsStatus status, lfs_status(a.text("path")));
               return to_json(status);
             }});
  table.add({"lfs_locks", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(std::vector<LfsLock> locks, lfs_locks(a.text("path")));
               return list_json(locks);
             }});
  table.add({"lfs_lock", {text("path"), text("filePath")}, [](const Args& a, const CallContext&) {
               // Commands with no value to give pass their Status through null_reply. The path
               // rules are applied inside lfs_lock, not here.
               return null_reply(lfs_lock(a.text("path"), a.text("filePath")));
             }});
  table.add({"lfs_unlock", {text("path"), text("filePath"), opt_flag("force")}, [](const Args& a, const CallContext&) {
               // A caller that leaves out `force` gets an unlock without force.
               return null_reply(lfs_unlock(a.text("path"), a.text("filePath"), a.opt_flag("force").value_or(false)));
             }});
  table.add({"lfs_track_patterns", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(std::vector<std::string> patterns, lfs_track_patterns(a.text("path")));
               return Json(patterns);
             }});
  table.add({"lfs_track", {text("path"), text("pattern")}, [](const Args& a, const CallContext&) {
               return null_reply(lfs_track(a.text("path"), a.text("pattern")));
             }});
  table.add({"lfs_untrack", {text("path"), text("pattern")}, [](const Args& a, const CallContext&) {
               return null_reply(lfs_untrack(a.text("path"), a.text("pattern")));
             }});
  table.add({"lfs_pull", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(lfs_pull(a.text("path"))); }});
}

}  // namespace tw
