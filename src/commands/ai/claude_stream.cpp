#include "commands/ai/claude_stream.hpp"

#include <utf8.h>

#include "commands/ai/line_splitter.hpp"
#include "core/text.hpp"

namespace tw::claude {

namespace {
// What is kept of the output to classify a failure that stderr leaves
// unexplained; the sign-in notice is one short line.
constexpr std::size_t kKeptOutput = 64 * 1024;
}  // namespace

void send_stream_event(const Channel& channel, const std::string& event, Json data) {
  try {
    channel.send_event(event, std::move(data));
  } catch (...) {
    // The interface may be gone; the run goes on.
  }
}

Result<Json> send_to_claude_streaming(const SendOptions& options, const Channel& channel,
                                      const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  if (!cli) return fail("Claude CLI not found");
  std::vector<std::string> args{"--print"};
  if (options.model) {
    TW_CHECK(validate_model_name(*options.model));
    args.push_back("--model");
    args.push_back(*options.model);
  }
  push_isolation_args(args);

  std::string kept;
  bool read_failed = false;
  std::size_t total = 0;
  LineSplitter lines([&](std::string_view line) {
    if (!utf8::is_valid(line.begin(), line.end())) {
      send_stream_event(channel, "error", {{"message", "Read error: stream did not contain valid UTF-8"}});
      read_failed = true;
      return false;
    }
    if (kept.size() < kKeptOutput) kept.append(line.substr(0, kKeptOutput - kept.size())).push_back('\n');
    std::string content(line);
    content.push_back('\n');
    send_stream_event(channel, "chunk", {{"content", std::move(content)}});
    return true;
  }, kMaxLineBytes);
  auto bounded = [&](bool go_on) {
    if (lines.line_too_long()) {
      send_stream_event(channel, "error", {{"message", std::string(kLineTooLong)}});
      read_failed = true;
    }
    return go_on;
  };

  ProcessRequest request =
      claude_request(*cli, std::move(args), compose_input(options.system_prompt, options.prompt), {}, settings);
  // A read error stops the run: the tool is ended with its process group.
  request.on_stdout = [&](std::string_view bytes) {
    total += bytes.size();
    if (total > kMaxReplyBytes) {
      send_stream_event(channel, "error", {{"message", std::string(kReplyTooLarge)}});
      read_failed = true;
      return false;
    }
    return bounded(lines.feed(bytes));
  };
  TW_TRY(ProcessOutcome outcome, run_claude(request));

  if (!read_failed) {
    if (outcome.end == ProcessOutcome::End::stopped || outcome.end == ProcessOutcome::End::timed_out)
      return fail("Process error: the tool could not be watched");
    bounded(lines.finish());
  }

  // The closing message follows a read error too, so that no stream is left
  // open; a tool stopped by the read error has not ended with success.
  if (outcome.success()) {
    if (!outcome.stdin_error.empty())
      send_stream_event(channel, "error", {{"message", "Failed to write to stdin: " + outcome.stdin_error}});
    else
      send_stream_event(channel, "done", Json::object());
    return Json();
  }
  const std::string err = lossy_utf8(outcome.err);
  const std::string failure = without_notices(err);
  std::string message = "Process exited with error";
  if (!trim(failure).empty()) {
    message = friendly_cli_error(failure, outcome.stderr_dropped);
  } else if (std::string from_output = friendly_cli_error(kept); !from_output.starts_with("CLI error: ")) {
    // The real tool says "Not logged in" on stdout, with stderr empty or
    // holding only a notice beside it; an output that names no known
    // failure is already on screen as chunks.
    message = std::move(from_output);
  } else if (trim(kept).empty() && !trim(err).empty()) {
    // The notices are all the tool said.
    message = friendly_cli_error(err, outcome.stderr_dropped);
  }
  send_stream_event(channel, "error", {{"message", message}});
  return Json();
}

}  // namespace tw::claude
