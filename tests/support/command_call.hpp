// Runs a registered command on the calling thread, as a worker of the
// dispatcher would, for tests that look at a command's whole reply.
#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"
#include "dispatch/command.hpp"

namespace tw::test {

// The arguments are moved in, so a test never copies a hostile value. The
// settings folder is the test home's. Unknown names answer "not found".
Reply call_command(const std::string& name, Json args);

// The reply's text as it goes on the wire; a failure is reported to the
// running test and gives "".
std::string wire_text(const std::string& name, const Json& args);

// A reply as a sink receives it: the blocks sent while it was written, then
// the text left once the call is done. Without a sink every byte is in
// `rest`.
struct BlockedReply {
  std::vector<std::string> blocks;
  std::string rest;
};
BlockedReply call_in_blocks(const std::string& name, const Json& args, bool with_sink);

}  // namespace tw::test
