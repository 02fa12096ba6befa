#pragma once
// `send_to_claude_streaming`: the tool's plain reply handed over line by
// line as "chunk" messages, closed by one "done" or one "error" message.

#include "commands/ai/claude_cli.hpp"
#include "commands/ai/claude_records.hpp"
#include "dispatch/command.hpp"

namespace tw::claude {

// Sends one stream message ({"event": ..., "data": ...}); a failure to
// deliver it is not the run's concern.
void send_stream_event(const Channel& channel, const std::string& event, Json data);

// Replies null once the tool has ended and the closing message is sent, or
// fails before the run ("Claude CLI not found", "Invalid model", "Failed to
// start Claude CLI: <error>") or when the child could not be watched
// ("Process error: <error>"). Only `prompt`, `systemPrompt` and `model` are
// used; the run has no time limit.
Result<Json> send_to_claude_streaming(const SendOptions& options, const Channel& channel,
                                      const RunSettings& settings = {});

}  // namespace tw::claude
