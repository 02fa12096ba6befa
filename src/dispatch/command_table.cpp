/*
 * Keeps commands in a vector with a name-to-position index beside it, and publishes one
 * process-wide table through an atomic pointer that is set only once the table is filled.
 */
#include "dispatch/command_table.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace tw {

void CommandTable::add(Command command) {
  // dispatch_command turns away names outside these same bounds before any lookup, so the two
  // checks must change together.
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

namespace {

std::once_flag installing;
std::atomic<const CommandTable*> installed{nullptr};

}  // namespace

void install_commands(void (*register_families)(CommandTable& table)) {
  std::call_once(installing, [register_families] {
    static CommandTable table;
    register_families(table);
    // Pairs with the acquire load in command_table(): a thread that sees the pointer also sees the
    // filled rows.
    installed.store(&table, std::memory_order_release);
  });
}

const CommandTable& command_table() {
  static const CommandTable empty;
  const CommandTable* table = installed.load(std::memory_order_acquire);
  return table ? *table : empty;
}

}  // namespace tw
