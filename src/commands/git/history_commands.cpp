// The history and diff commands: commit list and graph, the files and diffs
// of a commit, working-tree diffs, raw diff texts for review and a file with
// its changes.

#include "commands/git/commit_diff.hpp"
#include "commands/git/commit_files.hpp"
#include "commands/git/commit_graph.hpp"
#include "commands/git/commit_list.hpp"
#include "commands/git/file_with_changes.hpp"
#include "commands/git/local_diff.hpp"
#include "commands/git/raw_diff.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {
// Each entry joins a command name, its parameter list and a handler. A handler reads its arguments
// by the names and kinds declared in the list beside it, so the two must change together. Defaults
// for omitted optional arguments are set in the handlers, not in the list.
void register_history_commands(CommandTable& table) {
  table.add({"get_commits",
             {text("path"), opt_text("branch"), opt_u32("limit"), opt_u32("skip")},
             [](const Args& a, const CallContext&) {
               // `branch` is read (and type-checked) but selects nothing: the
               // listing always covers all references.
               return written_reply(list_commits_json(a.text("path"), a.opt_u32("limit").value_or(100),
                                                      a.opt_u32("skip").value_or(0)));
             }});
  // Pages like get_commits, but a call without a limit asks for 500 entries instead of 100.
  table.add({"get_commits_for_graph",
             {text("path"), opt_u32("limit"), opt_u32("skip")},
             [](const Args& a, const CallContext&) {
               return written_reply(commit_graph_json(a.text("path"), a.opt_u32("limit").value_or(500),
                                                      a.opt_u32("skip").value_or(0)));
             }});
  // The return type is spelled out because TW_TRY leaves with an error while the last line returns
  // Json; the lambda could not deduce one type from both.
  table.add({"get_file_diff",
             {text("path"), text("commit"), text("filePath"), opt_flag("isMerge")},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(FileDiff f, commit_file_diff(a.text("path"), a.text("commit"), a.text("filePath"),
                                                   a.opt_flag("isMerge").value_or(false)));
               return to_json(f);
             }});
  // An omitted commit is passed on as an empty optional, not as an empty string. With the sink,
  // text can leave before the handler returns, so the returned value may be only the rest of the
  // reply.
  table.add({"get_diff",
             {text("path"), opt_text("commit"), opt_flag("isMerge")},
             [](const Args& a, const CallContext& ctx) {
               return written_reply(commit_diff_json(a.text("path"), a.opt_text("commit"),
                                                     a.opt_flag("isMerge").value_or(false), &ctx.reply_sink));
             }});
  table.add({"get_commit_files",
             {text("path"), text("commit")},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto files, list_commit_files(a.text("path"), a.text("commit")));
               return list_json(files);
             }});
  // staged is required, unlike isMerge above: the caller has to say which side is meant. No sink
  // is passed, so the whole reply is in the returned value.
  table.add({"get_local_file_diff",
             {text("path"), text("filePath"), flag("staged")},
             [](const Args& a, const CallContext&) {
               return written_reply(local_file_diff_json(a.text("path"), a.text("filePath"), a.flag("staged")));
             }});
  // Takes the same arguments as get_local_file_diff, but the result is a patch and goes out
  // through text_reply, not as JSON of a diff.
  table.add({"get_file_patch",
             {text("path"), text("filePath"), flag("staged")},
             [](const Args& a, const CallContext&) -> Reply {
               return text_reply(local_file_patch(a.text("path"), a.text("filePath"), a.flag("staged")));
             }});
  // The reply is built as a Json tree with one object per line, which stays bounded because each
  // of the two texts compared is held to kMaxShownFileBytes.
  table.add({"get_file_with_changes",
             {text("path"), text("filePath"), flag("staged")},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(FileWithChanges f, file_with_changes(a.text("path"), a.text("filePath"), a.flag("staged")));
               return to_json(f);
             }});
  // This entry and the three after it hand over the context's sink, as get_diff does.
  table.add({"get_staged_diff_raw",
             {text("path")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return written_reply(staged_diff_raw(a.text("path"), &ctx.reply_sink));
             }});
  // The list only requires scope to be text; its value is passed on unexamined, so
  // local_changes_diff has to deal with an unknown one.
  table.add({"get_local_changes_diff",
             {text("path"), text("scope")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return written_reply(local_changes_diff(a.text("path"), a.text("scope"), &ctx.reply_sink));
             }});
  // Both refs are plain strings, so swapping them would still compile; fromRef goes first.
  table.add({"get_diff_range",
             {text("path"), text("fromRef"), text("toRef")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return written_reply(diff_range(a.text("path"), a.text("fromRef"), a.text("toRef"), &ctx.reply_sink));
             }});
  // Here the branch goes before its base, in the parameter list and in the call alike.
  table.add({"get_branch_diff",
             {text("path"), text("branch"), text("base")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return written_reply(branch_diff(a.text("path"), a.text("branch"), a.text("base"), &ctx.reply_sink));
             }});
}

}  // namespace tw
