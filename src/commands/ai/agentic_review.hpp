#pragma once
// `run_agentic_review`: the tool explores the repository with its read-only
// tools, reports each tool use as an "activity" message while it works, and
// answers with the review from its closing result line.

#include "commands/ai/claude_cli.hpp"
#include "commands/ai/claude_records.hpp"
#include "dispatch/command.hpp"

namespace tw::claude {

inline constexpr std::uint64_t kDefaultReviewTimeoutMs = 600000;
inline constexpr std::uint32_t kDefaultMaxTurns = 30;

// 30 when absent, then within 1..100.
std::uint32_t clamp_turns(std::optional<std::uint32_t> max_turns);

// What a tool use works on: the first text among "file_path", "pattern",
// "path", "query" of its input; empty when there is none.
std::string tool_use_detail(const Json& input);

// Sends one activity message; a failure to deliver it is ignored.
void send_review_activity(const Channel& channel, const std::string& tool, const std::string& detail);

// Replies with an `AgenticReviewResult` or fails with "Claude CLI not
// found", "Not a valid git repository", "Invalid model", "Failed to start
// Claude CLI: <error>", "Failed to write to stdin: <error>", "Review timed
// out while exploring the repository", "Process error: <error>", the
// exploration-limit message, the tool's classified error or "The Claude CLI
// produced no result". The deadline covers the whole run, the wait for the
// tool's exit included.
Result<Json> run_agentic_review(const ReviewOptions& options, const Channel& channel,
                                const RunSettings& settings = {});

}  // namespace tw::claude
