#include "commands/registry.hpp"
#include "commands/uasset/asset_summary.hpp"
#include "dispatch/command_table.hpp"

namespace tw {

void register_uasset_commands(CommandTable& table) {
  table.add({"uasset_summary",
             {text("repoPath"), text("filePath"), opt_text("rev")},
             [](const Args& a, const CallContext&) -> Reply {
               return uasset_summary(a.text("repoPath"), a.text("filePath"), a.opt_text("rev"));
             }});
}

}  // namespace tw
