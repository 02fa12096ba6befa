#pragma once
// Tool status, sign-in state and the model list.

#include <optional>
#include <string_view>

#include "commands/ai/claude_cli.hpp"
#include "commands/ai/terminal_launcher.hpp"
#include "core/json.hpp"

namespace tw::claude {

// `ClaudeCliStatus`; a missing tool is reported inside the record.
Json check_claude_cli(const RunSettings& settings = {});

// `ClaudeAuthStatus`: `authenticated` only says that the tool was found;
// whether it is signed in is learned from a real request.
Json check_claude_auth_status(const RunSettings& settings = {});

// What the sign-in terminal runs: the tool as found (its absolute path: it
// may live in a home location off the terminal's search path), else the
// bare name "claude".
std::string sign_in_program(const RunSettings& settings = {});

// Opens a terminal running sign_in_program(). Fails with "Failed to open
// terminal: <error>".
Status open_claude_auth(const TerminalLauncher& launcher, const RunSettings& settings = {});

// The fixed standard input of the model-list run.
extern const std::string_view kModelListPrompt;

// Reads a model list: one JSON array of `ClaudeModelInfo` (objects with
// "id", "name" and an optional "description", or arrays of those three), or
// such an array inside other text. nullopt when there is no usable,
// non-empty list.
std::optional<Json> parse_model_list(std::string_view text);

// Asks the tool for the models it accepts. Fails with "Claude CLI is not
// installed", "Failed to start Claude CLI: <error>", "Request timed out.
// Try again.", "Process error: <error>", the tool's classified error or
// "Could not parse model list from CLI response".
Result<Json> list_claude_models(const RunSettings& settings = {});

}  // namespace tw::claude
