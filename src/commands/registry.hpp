/*
 * Gives the code that builds the command table a single header to include instead of one per
 * family. The functions add to a table the caller passes in, and register_all_commands runs the
 * others on it.
 */
#pragma once
// Each family of commands registers its rows in one function.

namespace tw {

// Declaring the class is enough for reference parameters; a source file that adds rows includes
// its full definition.
class CommandTable;

void register_repo_info_commands(CommandTable& table);
void register_history_commands(CommandTable& table);
void register_branch_commands(CommandTable& table);
void register_working_tree_commands(CommandTable& table);
void register_integration_commands(CommandTable& table);
void register_sync_commands(CommandTable& table);
void register_stash_commands(CommandTable& table);
void register_ai_commands(CommandTable& table);
void register_uasset_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_secrets_commands(CommandTable& table);
void register_shell_commands(CommandTable& table);
void register_lfs_commands(CommandTable& table);
void register_submodule_commands(CommandTable& table);
void register_repo_tools_commands(CommandTable& table);
void register_apply_commands(CommandTable& table);

void register_all_commands(CommandTable& table);

}  // namespace tw
