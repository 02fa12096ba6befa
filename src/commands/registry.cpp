/*
 * Fills one table with the commands of all the families declared in registry.hpp, handing the same
 * reference to each in turn. A new family needs its call here too; a declaration alone adds no
 * rows.
 */
#include "commands/registry.hpp"

#include "dispatch/command_table.hpp"

namespace tw {

void register_all_commands(CommandTable& table) {
  register_repo_info_commands(table);
  register_history_commands(table);
  register_branch_commands(table);
  register_working_tree_commands(table);
  register_integration_commands(table);
  register_sync_commands(table);
  register_stash_commands(table);
  register_ai_commands(table);
  register_uasset_commands(table);
  register_settings_commands(table);
  register_secrets_commands(table);
  register_shell_commands(table);
  register_lfs_commands(table);
  register_submodule_commands(table);
  register_repo_tools_commands(table);
  register_apply_commands(table);
}

}  // namespace tw
