#pragma once
// The fixed table of application commands. Each family of commands adds its
// rows in one place (its register function); the process entry names the
// families, the table is filled once before the first call and never changes
// afterwards. The dispatcher itself knows no command.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "dispatch/command.hpp"

namespace tw {

class CommandTable {
 public:
  // Room for every application command, so that filling the table at each
  // start never moves the rows already in it.
  CommandTable() {
    commands_.reserve(kExpectedCommands);
    index_.reserve(kExpectedCommands);
  }
  void add(Command command);
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  static constexpr std::size_t kExpectedCommands = 128;
  std::vector<Command> commands_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Fills the process's table with `register_families`, once: later calls do
// nothing. The entry (the program, the headless driver, the test programs)
// calls it before the first command is dispatched.
void install_commands(void (*register_families)(CommandTable& table));

// The installed table; empty (every name unknown) before install_commands.
const CommandTable& command_table();

}  // namespace tw
