#pragma once
// The fixed table of application commands. Each family of commands adds its
// rows in one place (its register function); the table is built once, on
// first use, and never changes afterwards.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "dispatch/command.hpp"

namespace tw {

class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::string, std::size_t> index_;
};

const CommandTable& command_table();

}  // namespace tw
