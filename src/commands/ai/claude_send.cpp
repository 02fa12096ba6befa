/*
 * Runs the tool once for one prompt and turns its finished output into a response record. The
 * settings are checked first, then the request is built and run, and the outcome is sorted into an
 * error or a reply. Whether JSON output was asked for decides the arguments, how a failure is read
 * and how the reply is unpacked, and json_mode answers that in all three places.
 */
#include "commands/ai/claude_send.hpp"

#include "core/json_duplicates.hpp"
#include "core/text.hpp"

namespace tw::claude {

namespace {
// Only the exact text "json" counts; another format adds no flag and its output is returned as
// plain text.
bool json_mode(const SendOptions& o) { return o.output_format && *o.output_format == "json"; }
}  // namespace

std::vector<std::string> send_args(const SendOptions& options) {
  std::vector<std::string> args{"--print"};
  if (options.model) {
    args.push_back("--model");
    args.push_back(*options.model);
  }
  if (json_mode(options)) {
    args.push_back("--output-format");
    args.push_back("json");
  }
  if (options.explore.value_or(false)) push_explore_args(args);
  push_isolation_args(args);
  return args;
}

Result<Json> send_to_claude(const SendOptions& options, const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  if (!cli) return fail("Claude CLI not found");
  // A time limit beyond the clock's range ("no limit" values such as
  // 2^64-1) is no limit, not one already past.
  const auto timeout = timeout_from_ms(options.timeout_ms.value_or(kDefaultSendTimeoutMs));
  // Checked before send_args places the name on the command line.
  if (options.model) TW_CHECK(validate_model_name(*options.model));
  std::string cwd;
  if (options.working_dir) {
    if (!has_git_entry(*options.working_dir)) return fail("Working directory is not a git repository");
    cwd = *options.working_dir;
  }

  ProcessRequest request =
      claude_request(*cli, send_args(options), compose_input(options.system_prompt, options.prompt), cwd, settings);
  request.timeout = timeout;
  request.stdout_limit = kMaxReplyBytes;
  TW_TRY(ProcessOutcome outcome, run_claude(request));
  // Tested ahead of the way the run ended, so an oversized reply is reported as such even if the
  // run also counts as stopped.
  if (outcome.stdout_over_limit) return fail(std::string(kReplyTooLarge));

  switch (outcome.end) {
    case ProcessOutcome::End::timed_out: return fail("Request timed out");
    case ProcessOutcome::End::stopped: return fail("Process error: the tool could not be watched");
    default: break;
  }
  // The tool's own failure comes before a stdin error: a tool that exits early can also break the
  // write, and its message explains more.
  if (!outcome.success()) return fail(failure_message(outcome, json_mode(options)));
  // A reply to part of the prompt is no reply to the prompt.
  if (!outcome.stdin_error.empty()) return fail("Failed to write to stdin: " + outcome.stdin_error);

  // The raw output is the fallback content. It stays when the output is not JSON, is not an object
  // or has no string "result".
  std::string content = lossy_utf8(outcome.out);
  std::optional<Usage> usage;
  if (json_mode(options)) {
    if (auto doc = parse_json_noting_duplicates(content)) {
      if (doc->value.is_object()) {
        auto usage_it = doc->value.find("usage");
        if (usage_it != doc->value.end())
          usage = read_usage(*usage_it, doc->duplicate_objects.count("/usage") > 0);
        auto result_it = doc->value.find("result");
        if (result_it != doc->value.end() && result_it->is_string()) content = result_it->get<std::string>();
      }
    }
  }
  return response_json(content, options.model, usage);
}

}  // namespace tw::claude
