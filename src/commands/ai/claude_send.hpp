#pragma once
// `send_to_claude`: one prompt, the tool's whole reply once it has finished.

#include "commands/ai/claude_cli.hpp"
#include "commands/ai/claude_records.hpp"
#include "core/json.hpp"

namespace tw::claude {

inline constexpr std::uint64_t kDefaultSendTimeoutMs = 120000;

// The argument list of a single reply (without the program).
std::vector<std::string> send_args(const SendOptions& options);

// Replies with a `ClaudeResponse`, or one of the messages "Claude CLI not
// found", "Invalid model", "Working directory is not a git repository",
// "Failed to start Claude CLI: <error>", "Failed to write to stdin:
// <error>", "Request timed out", "Process error: <error>" or the tool's
// classified error.
Result<Json> send_to_claude(const SendOptions& options, const RunSettings& settings = {});

}  // namespace tw::claude
