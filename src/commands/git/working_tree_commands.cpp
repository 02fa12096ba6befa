#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"

namespace tw {

void register_working_tree_commands(CommandTable& table) { (void)table; }

}  // namespace tw
