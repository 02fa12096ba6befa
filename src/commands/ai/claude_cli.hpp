#pragma once
// Locating and running the Claude Code command-line tool: what every run of
// it shares (the candidates, the launch convention, the fixed arguments, the
// mapping of its error output to a message for the user).
//
// Nothing is cached between calls: each command locates the tool again.
// Every function runs on the calling worker thread and blocks it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/result.hpp"

namespace tw::claude {

// The tool as found: `path` is the candidate exactly as tried ("claude" when
// found through the search path), `program` its absolute path, resolved in
// this process so that no later working folder can supply its own `claude`.
struct CliLocation {
  std::string path;
  std::string version;
  std::string program;
};

// Internal parameters of a run. The defaults are the product's; tests
// shorten the limits and bring their own candidates.
struct RunSettings {
  // Candidates in order; nullopt: the usual places (default_candidates()).
  std::optional<std::vector<std::string>> candidates;
  // A `--version` probe that does not end by then is a candidate that failed.
  std::chrono::milliseconds probe_timeout{15000};
  // Time limit of the model-list run.
  std::chrono::milliseconds models_timeout{30000};
  // How long pipes held by something the tool left running are still read.
  std::chrono::milliseconds exit_grace{200};
};

// Bounds of what the tool prints: one line of a read line by line output,
// and one whole reply. A run over either is stopped with an error that
// names the bound.
inline constexpr std::size_t kMaxLineBytes = 16u << 20;
inline constexpr std::size_t kMaxReplyBytes = 64u << 20;
inline constexpr std::string_view kLineTooLong = "Read error: a line of the output is longer than 16 MiB";
inline constexpr std::string_view kReplyTooLarge = "Read error: the reply is longer than 64 MiB";

// What a `--version` probe may print: a version is one short line, and a
// candidate that prints more is not the tool.
inline constexpr std::size_t kMaxVersionBytes = 64 * 1024;
// How much of the tool's own words a "CLI error: " message quotes; a longer
// text is cut and says so.
inline constexpr std::size_t kMaxCliErrorBytes = 4096;

inline constexpr std::string_view kInstallHint =
    "Claude Code CLI not found. Install with: npm install -g @anthropic-ai/claude-code";

// "claude", then (when `home` is given and valid UTF-8) the three per-user
// install folders under it, then /usr/local/bin/claude and /usr/bin/claude.
std::vector<std::string> candidates_for_home(const char* home);
// The candidates for this process's HOME.
std::vector<std::string> default_candidates();

// The first candidate that answers `--version` with success, with what it
// printed decoded and trimmed; nullopt when none does.
std::optional<CliLocation> find_claude_cli(const RunSettings& settings);

// Refuses an empty model, one starting with "-" and one holding LF, CR or
// NUL with "Invalid model".
Status validate_model_name(std::string_view model);

// Appends the arguments that confine the tool to its read-only repository
// tools.
void push_explore_args(std::vector<std::string>& args);

// Appends the arguments every run carries: only the user's own settings
// (a reviewed repository's settings, hooks and MCP servers never apply) and
// no session saved on disk (prompts hold diffs, which can hold secrets).
void push_isolation_args(std::vector<std::string>& args);

// The standard-input text: the prompt alone, or the system prompt, a
// separator and the prompt.
std::string compose_input(const std::optional<std::string>& system_prompt, const std::string& prompt);

// The request for one run of the tool: its absolute program, the arguments,
// the colour variables turned off, stdin fed under the run's deadline.
ProcessRequest claude_request(const CliLocation& cli, std::vector<std::string> args, std::string input,
                              std::string cwd, const RunSettings& settings);

// Runs the request. A start failure is "Failed to start Claude CLI: <error>".
// The child is always reaped, and its whole process group ended, before this
// returns: nothing the tool started outlives the run.
Result<ProcessOutcome> run_claude(const ProcessRequest& request);

// True when `dir` is absolute and `<dir>/.git` exists (a folder, a file, or
// a link whose target exists).
bool has_git_entry(const std::string& dir);

// Maps the tool's error output to the message for the user, by its words.
// A text that names no known failure is quoted after "CLI error: " up to
// kMaxCliErrorBytes; a longer one, or one of which `dropped` further bytes
// never arrived (stderr past the runner's cap), is cut and followed by
// " … (cut: the first <n> of <total> bytes are shown)".
std::string friendly_cli_error(std::string_view text, std::size_t dropped = 0);

// The tool's stderr without what it may print beside a failure that is no
// failure: warnings, lines that begin with "⚠" or "warning:" (any case),
// and the notice of a model id it does not recognise ("Claude Code doesn't
// recognize the model …" and its "[claude-code:unrecognized_model] {…}"
// line). Given a model it remaps, or one it does not know (a gateway's or
// a custom id), the tool says so on stderr while the failure itself ("Not
// logged in") is on stdout. Blank when stderr holds nothing else.
std::string without_notices(std::string_view err);

// The message of a failed result record: its "result" text, else its
// "errors" as compact JSON, else its subtype.
std::string review_error_text(const Json& record, const std::string& subtype);

// The failure that a result record of the tool's JSON output reports
// (`is_error` true, or a subtype that begins with "error"): for
// "error_max_turns" the exploration-limit message with the partial output,
// else friendly_cli_error of review_error_text. None for a record of
// success, or a value that is no result record.
std::optional<std::string> reported_failure(const Json& record);

// The message for a run that did not succeed. In json mode the failure
// that the result document on stdout reports comes first, as the tool's
// own account of it; then friendly_cli_error of its stderr without
// notices; when that is blank, of its stdout (the real tool reports a
// missing sign-in there), in json mode the "result" text of the document
// it printed; when that is blank too, of the notices, as all it said.
std::string failure_message(const ProcessOutcome& outcome, bool json_mode);

}  // namespace tw::claude
