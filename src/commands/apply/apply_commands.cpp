/*
 * Registers the commands that preview a repository file as base64 and that read or replace one as
 * text. Each handler takes its declared arguments by name, calls one plain function and wraps the
 * result as a reply. A name in the argument list must match the one the handler asks for.
 */
#include "commands/apply/file_preview.hpp"
#include "commands/apply/repo_file_text.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {

void register_apply_commands(CommandTable& table) {
  table.add({"read_file_base64",
             {text("repoPath"), text("filePath"), opt_text("rev")},
             [](const Args& a, const CallContext&) {
               // Without rev the bytes come from the working tree.
               return written_reply(read_file_base64(a.text("repoPath"), a.text("filePath"), a.opt_text("rev")));
             }});
  table.add({"read_repo_file_text",
             {text("repoPath"), text("filePath")},
             [](const Args& a, const CallContext&) {
               return text_reply(read_repo_file_text(a.text("repoPath"), a.text("filePath")));
             }});
  table.add({"write_repo_file_text",
             {text("repoPath"), text("filePath"), text("content")},
             [](const Args& a, const CallContext&) {
               return null_reply(write_repo_file_text(a.text("repoPath"), a.text("filePath"), a.text("content")));
             }});
}

}  // namespace tw
