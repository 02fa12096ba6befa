#include "dispatch/command_table.hpp"

#include <stdexcept>

#include "commands/registry.hpp"

namespace tw {

void CommandTable::add(Command command) {
  if (command.name.size() < 8 || command.name.size() > 24)
    throw std::logic_error("command name must be 8 to 24 characters: " + command.name);
  if (index_.count(command.name)) throw std::logic_error("command registered twice: " + command.name);
  index_.emplace(command.name, commands_.size());
  commands_.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &commands_[it->second];
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_all_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tw
