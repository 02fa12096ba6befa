// Runs a registered command on the calling thread, as a worker of the
// dispatcher would, for tests that look at a command's whole reply.
#pragma once

#include <string>

#include "core/json.hpp"
#include "dispatch/command.hpp"

namespace tw::test {

// The arguments are moved in, so a test never copies a hostile value. The
// settings folder is the test home's. Unknown names answer "not found".
Reply call_command(const std::string& name, Json args);

// The reply's text as it goes on the wire; a failure is reported to the
// running test and gives "".
std::string wire_text(const std::string& name, const Json& args);

}  // namespace tw::test
