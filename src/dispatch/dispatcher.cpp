/*
 * Looks a call's name up in the command table and, when it is found, hands the call to a worker,
 * which reads the arguments, runs the handler and passes the reply to the message's resolver. An
 * unknown name returns false without a reply.
 */
#include "dispatch/dispatcher.hpp"

#include <exception>
#include <memory>

#include "dispatch/command_table.hpp"
#include "dispatch/worker_pool.hpp"

namespace tw {

std::string not_found_message(const std::string& name) { return "Command " + name + " not found"; }

void respond_to_invoke(const Resolver& resolver, Reply reply) {
  if (resolver) resolver(std::move(reply));
}

Reply run_command(const Command& command, const CommandMessage& message) {
  try {
    auto args = read_args(command, message.args, message.raw_payload, message.channels);
    // Arguments that fail to read become the error reply, and the handler is not run.
    if (!args) return args.err();
    CallContext ctx{command.name, message.config_dir, message.reply_sink};
    return command.handler(*args, ctx);
  } catch (const std::exception& e) {
    // A handler that throws still answers its call, with the message.
    return fail(e.what());
  } catch (...) {
    return fail("Command " + command.name + " failed");
  }
}

namespace {
void spawn_command_task(const Command& command, CommandMessage message) {
  auto owned = std::make_shared<CommandMessage>(std::move(message));
  // The command is captured by reference, which relies on the table's rows staying put after
  // installation; the message is owned by the task, since dispatch_command may return before it
  // finishes.
  run_on_worker([&command, owned] {
    Reply reply = run_command(command, *owned);
    respond_to_invoke(owned->resolver, std::move(reply));
  });
}
}  // namespace

bool dispatch_command(CommandMessage message) {
  // Every name of the table is 8 to 24 bytes long; others cannot match.
  if (message.name.size() < 8 || message.name.size() > 24) return false;
  const Command* command = command_table().find(message.name);
  if (!command) return false;
  spawn_command_task(*command, std::move(message));
  return true;
}

bool invoke_handler(CommandMessage message) { return dispatch_command(std::move(message)); }

}  // namespace tw
