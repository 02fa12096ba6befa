#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"

namespace tw {

void register_branch_commands(CommandTable& table) { (void)table; }

}  // namespace tw
