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

}  // namespace tw::test
