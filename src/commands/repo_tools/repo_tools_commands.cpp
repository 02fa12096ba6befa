/*
 * Adds three repository commands to the command table. Each handler reads its arguments by name,
 * passes them to one repo function and turns the result into a text reply, so a name used in a
 * handler must match the one declared in its argument list.
 */
#include "commands/registry.hpp"
#include "commands/repo_tools/repo_read_file.hpp"
#include "commands/repo_tools/repo_search.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {

void register_repo_tools_commands(CommandTable& table) {
  table.add({"repo_read_file",
             {text("repoPath"), text("filePath"), opt_u32("offset"), opt_u32("limit")},
             [](const Args& a, const CallContext&) {
               return text_reply(
                   repo_read_file(a.text("repoPath"), a.text("filePath"), a.opt_u32("offset"), a.opt_u32("limit")));
             }});
  table.add({"repo_grep",
             {text("repoPath"), text("pattern"), opt_text("fileGlob")},
             [](const Args& a, const CallContext&) {
               // No time bound is passed, so the search runs under the default kGrepTimeBound.
               return text_reply(repo_grep(a.text("repoPath"), a.text("pattern"), a.opt_text("fileGlob")));
             }});
  table.add({"repo_list_files",
             {text("repoPath"), opt_text("filter")},
             [](const Args& a, const CallContext&) {
               return text_reply(repo_list_files(a.text("repoPath"), a.opt_text("filter")));
             }});
}

}  // namespace tw
