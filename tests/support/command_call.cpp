/*
 * Finds a command in the table, fills in its message and hands it to run_command. wire_text goes
 * through call_command, while call_in_blocks builds its own message because it may have to attach
 * a sink.
 */
#include "support/command_call.hpp"

#include <gtest/gtest.h>

#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/test_env.hpp"

namespace tw::test {

Reply call_command(const std::string& name, Json args) {
  const Command* command = command_table().find(name);
  if (!command) return fail(not_found_message(name));
  CommandMessage msg;
  msg.name = name;
  msg.args = std::move(args);
  msg.config_dir = test_home() / ".config" / "tarnwell";
  return run_command(*command, msg);
}

std::string wire_text(const std::string& name, const Json& args) {
  Reply reply = call_command(name, args);
  EXPECT_TRUE(reply.ok()) << (reply ? "" : reply.error());
  return reply ? reply->dump() : "";
}

BlockedReply call_in_blocks(const std::string& name, const Json& args, bool with_sink) {
  BlockedReply w;
  const Command* command = command_table().find(name);
  EXPECT_TRUE(command) << name;
  // EXPECT_TRUE records a failure but does not stop the test, so return before the null pointer is
  // dereferenced.
  if (!command) return w;
  CommandMessage msg;
  msg.name = name;
  msg.args = args;
  msg.config_dir = test_home() / ".config" / "tarnwell";
  // The sink writes into w by reference and copies each block into a string of its own.
  if (with_sink) msg.reply_sink = [&w](std::string_view block) { w.blocks.emplace_back(block); };
  Reply reply = run_command(*command, msg);
  EXPECT_TRUE(reply.ok()) << (reply ? "" : reply.error());
  if (reply) w.rest = reply->take_text().str();
  return w;
}

}  // namespace tw::test
