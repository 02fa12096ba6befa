/*
 * Binds the names of working-tree commands to the functions that carry them out, covering status,
 * staging, discarding, ignoring, stashing and committing. Each row pairs a name and its parameter
 * list with a handler that reads the same parameters from Args and calls one function with them.
 * The handlers keep no state between calls, so a result depends only on the arguments and the
 * repository. Outcomes without a value go through null_reply, while the commit rows turn theirs
 * into Json.
 */
#include "commands/git/commits.hpp"
#include "commands/git/gitignore.hpp"
#include "commands/git/hunk_staging.hpp"
#include "commands/git/staging.hpp"
#include "commands/git/working_status.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
namespace {

using HunkFn = Status (*)(const std::string&, const std::string&, std::uint64_t, const std::optional<std::string>&);

// Builds the row shared by the hunk commands, which differ only in name and function. The handler
// outlives this call, so it captures the function pointer by value; a reference to the parameter
// would dangle.
Command hunk_command(const char* name, HunkFn fn) {
  return {name,
          {text("path"), text("filePath"), usize("hunkIndex"), opt_text("expectedHeader")},
          [fn](const Args& a, const CallContext&) {
            // The header stays an optional on its way through, so the hunk function itself can
            // tell an omitted one from an empty one.
            return null_reply(fn(a.text("path"), a.text("filePath"), a.usize("hunkIndex"), a.opt_text("expectedHeader")));
          }};
}

}  // namespace

void register_working_tree_commands(CommandTable& table) {
  table.add({"get_working_dir_status", {text("path")}, [](const Args& a, const CallContext&) {
               // The status arrives as JSON text already written while git's output streamed in,
               // so no Json tree is built for it.
               return written_reply(working_dir_status_json(a.text("path")));
             }});
  table.add({"stage_file", {text("path"), text("filePath")}, [](const Args& a, const CallContext&) {
               return null_reply(stage_file(a.text("path"), a.text("filePath")));
             }});
  table.add({"unstage_file", {text("path"), text("filePath")}, [](const Args& a, const CallContext&) {
               return null_reply(unstage_file(a.text("path"), a.text("filePath")));
             }});
  table.add({"stage_all", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(stage_all(a.text("path"))); }});
  table.add({"unstage_all", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(unstage_all(a.text("path"))); }});
  table.add({"discard_file_changes", {text("path"), text("filePath")}, [](const Args& a, const CallContext&) {
               return null_reply(discard_file_changes(a.text("path"), a.text("filePath")));
             }});
  table.add({"discard_all_changes", {text("path")},
             [](const Args& a, const CallContext&) { return null_reply(discard_all_changes(a.text("path"))); }});
  // A function whose parameters or result do not fit HunkFn fails to compile here and needs a row
  // of its own.
  table.add(hunk_command("stage_hunk", &stage_hunk));
  table.add(hunk_command("unstage_hunk", &unstage_hunk));
  table.add(hunk_command("discard_hunk", &discard_hunk));
  table.add({"add_to_gitignore", {text("path"), text("pattern")}, [](const Args& a, const CallContext&) {
               return null_reply(add_to_gitignore(a.text("path"), a.text("pattern")));
             }});
  table.add({"stash_file", {text("path"), text("filePath")}, [](const Args& a, const CallContext&) {
               return null_reply(stash_file(a.text("path"), a.text("filePath")));
             }});
  table.add({"delete_untracked_files", {text("path"), text_list("filePaths")}, [](const Args& a, const CallContext&) {
               return null_reply(delete_untracked_files(a.text("path"), a.list("filePaths")));
             }});
  // The return type is spelled out because the handler can leave in two ways, with the failure
  // from TW_TRY or with a Json value, and both must convert to Reply.
  table.add({"create_commit", {text("path"), text("message")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(CommitInfo c, create_commit(a.text("path"), a.text("message")));
               return to_json(c);
             }});
  table.add({"amend_commit", {text("path"), text("message")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(CommitInfo c, amend_commit(a.text("path"), a.text("message")));
               return to_json(c);
             }});
  table.add({"get_head_commit_message", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(std::string m, head_commit_message(a.text("path")));
               return Json(m);
             }});
}

}  // namespace tw
