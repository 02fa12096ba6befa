#pragma once
// Reads a call's JSON arguments by a command's parameter list, with the
// error texts the interface receives.

#include "dispatch/command.hpp"

namespace tw {

// Resolves "__CHANNEL__:<id>" to a channel bound to the calling window.
using ChannelResolver = std::function<Channel(std::uint64_t id)>;

// Reads the parameters in order; the first failure decides the message.
// `raw_payload` marks a call whose arguments came as bytes, not JSON.
Result<Args> read_args(const Command& command, const Json& args, bool raw_payload,
                       const ChannelResolver& channels);

// The reader's description of a JSON value ("string \"x\"", "integer `-1`").
std::string describe_json_value(const Json& v);

}  // namespace tw
