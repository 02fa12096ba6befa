/*
 * Runs one review of a repository with the command-line tool and turns its line-by-line JSON
 * output into a single reply. Standard output goes through a LineSplitter into a ReviewReader,
 * which passes tool uses on to the channel while the run lasts and keeps the closing record. Once
 * the process has ended, run_agentic_review chooses between that record, the tool's stderr and the
 * run's own errors. The order of those checks matters, because several of them can hold at once
 * and the first one gives the message.
 */
#include "commands/ai/agentic_review.hpp"

#include <utf8.h>

#include <cmath>

#include "commands/ai/line_splitter.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace tw::claude {

namespace {

// The figures are optional so that one the tool left out reaches the caller as null and is not
// mistaken for zero.
struct SuccessRecord {
  std::string content;
  std::optional<double> total_cost_usd;
  std::optional<std::int64_t> input_tokens, output_tokens, num_turns;
};

Json result_json(const SuccessRecord& r) {
  auto opt = [](const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); };
  Json j = Json::object();
  j["content"] = r.content;
  // JSON has no form for NaN or infinity, so such a cost is sent as null, like an absent one.
  j["totalCostUsd"] = r.total_cost_usd && std::isfinite(*r.total_cost_usd) ? Json(*r.total_cost_usd) : Json();
  j["inputTokens"] = opt(r.input_tokens);
  j["outputTokens"] = opt(r.output_tokens);
  j["numTurns"] = opt(r.num_turns);
  return j;
}

// The pointer leads into `obj` and holds only while that document lives unchanged. A key whose
// value is JSON null still gives a non-null pointer, so callers test the value's type as well.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::int64_t> int_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v ? as_i64(*v) : std::nullopt;
}

// The reading state of one run: at most one success record and one pending
// failure, each replaced by later lines of its kind.
class ReviewReader {
 public:
  explicit ReviewReader(const Channel& channel) : channel_(channel) {}

  void line(std::string_view text) {
    // A line nested too deep to walk safely is not one of the tool's records.
    if (json_text_deeper_than(text)) return;
    // With exceptions turned off, malformed text gives a discarded value, so a stray line of plain
    // text is skipped and the run continues.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return;
    const Json* type = member(doc, "type");
    if (!type || !type->is_string()) return;
    if (*type == "assistant")
      activity(doc);
    else if (*type == "result")
      result(doc);
  }

  // Both fields can be set after a run, since storing one does not clear the other. The caller
  // looks at the failure first, whichever came last.
  std::optional<std::string> pending_failure;
  std::optional<SuccessRecord> success;

 private:
  void activity(const Json& doc) {
    const Json* message = member(doc, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array()) return;
    for (const Json& item : *content) {
      const Json* type = member(item, "type");
      // Comparing a non-string value with a text is simply false, so the type needs no string
      // check here.
      if (!type || *type != "tool_use") continue;
      const Json* name = member(item, "name");
      const Json* input = member(item, "input");
      send_review_activity(channel_, name && name->is_string() ? name->get<std::string>() : "Tool",
                           input ? tool_use_detail(*input) : "");
    }
  }

  void result(const Json& doc) {
    if (auto failure = reported_failure(doc)) {
      pending_failure = std::move(*failure);
      return;
    }
    SuccessRecord r;
    const Json* text = member(doc, "result");
    // A record without a text result still counts as a success, with empty content.
    if (text && text->is_string()) r.content = text->get<std::string>();
    const Json* cost = member(doc, "total_cost_usd");
    if (cost && cost->is_number()) r.total_cost_usd = cost->get<double>();
    if (const Json* usage = member(doc, "usage")) {
      r.input_tokens = int_member(*usage, "input_tokens");
      r.output_tokens = int_member(*usage, "output_tokens");
    }
    r.num_turns = int_member(doc, "num_turns");
    success = std::move(r);
  }

  // Held by reference, so the channel must outlive the reader.
  const Channel& channel_;
};

}  // namespace

std::uint32_t clamp_turns(std::optional<std::uint32_t> max_turns) {
  // Absent gives 30, 0 gives 1 and 250 gives 100.
  std::uint32_t n = max_turns.value_or(kDefaultMaxTurns);
  if (n == 0) return 1;
  return n > 100 ? 100 : n;
}

std::string tool_use_detail(const Json& input) {
  // The order of the keys decides: for an input with "pattern" set to "foo" and "path" set to
  // "src", the detail is "foo".
  for (const char* key : {"file_path", "pattern", "path", "query"}) {
    const Json* v = member(input, key);
    if (v && v->is_string()) return v->get<std::string>();
  }
  return "";
}

void send_review_activity(const Channel& channel, const std::string& tool, const std::string& detail) {
  try {
    Json data = Json::object();
    data["tool"] = tool;
    data["detail"] = detail;
    channel.send_event("activity", std::move(data));
  } catch (...) {
    // The interface may be gone; the review goes on.
  }
}

Result<Json> run_agentic_review(const ReviewOptions& options, const Channel& channel, const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  if (!cli) return fail("Claude CLI not found");
  if (!has_git_entry(options.repo_path)) return fail("Not a valid git repository");
  // A deadline beyond the clock's range is no deadline, not one already past.
  const auto deadline = timeout_from_ms(options.timeout_ms.value_or(kDefaultReviewTimeoutMs));

  std::vector<std::string> args{"--print",     "--output-format", "stream-json", "--verbose",
                                "--max-turns", std::to_string(clamp_turns(options.max_turns))};
  push_explore_args(args);
  if (options.model) {
    TW_CHECK(validate_model_name(*options.model));
    args.push_back("--model");
    args.push_back(*options.model);
  }
  // Comes after push_explore_args, because it looks through the arguments already present to avoid
  // adding a flag twice.
  push_isolation_args(args);

  ReviewReader reader(channel);
  bool unreadable = false;
  LineSplitter lines([&](std::string_view line) {
    // A line that is not UTF-8 ends the reading, as the end of output would.
    if (!utf8::is_valid(line.begin(), line.end())) {
      // Remembered so that the checks after the run can tell this deliberate stop from other
      // stops, and still use the records read before it.
      unreadable = true;
      return false;
    }
    reader.line(line);
    return true;
  }, kMaxLineBytes);

  ProcessRequest request = claude_request(*cli, std::move(args), options.prompt, options.repo_path, settings);
  request.timeout = deadline;
  request.on_stdout = [&](std::string_view bytes) { return lines.feed(bytes); };
  TW_TRY(ProcessOutcome outcome, run_claude(request));

  if (outcome.end == ProcessOutcome::End::timed_out) return fail("Review timed out while exploring the repository");
  if (lines.line_too_long()) return fail(std::string(kLineTooLong));
  // An overlong line has been answered just above and an unreadable one is excluded here, so what
  // remains is a stop with no cause in the output.
  if (outcome.end == ProcessOutcome::End::stopped && !unreadable)
    return fail("Process error: the tool could not be watched");
  // The splitter is finished before the reader's records are looked at; after an unreadable line
  // this is skipped, as reading ended there.
  if (!unreadable && !lines.finish() && lines.line_too_long()) return fail(std::string(kLineTooLong));

  const std::string write_failure = "Failed to write to stdin: " + outcome.stdin_error;
  // A kept record outranks the exit status: a success record is returned even when the tool exits
  // with an error.
  if (reader.pending_failure) return fail(*reader.pending_failure);
  if (reader.success) {
    // A review of part of the prompt is no review of the prompt.
    if (!outcome.stdin_error.empty()) return fail(write_failure);
    return result_json(*reader.success);
  }
  if (!outcome.success()) {
    // A notice beside the failure (a remapped or unknown model) is not the
    // failure; alone, it is all the tool said.
    const std::string err = lossy_utf8(outcome.err);
    const std::string failure = without_notices(err);
    if (!trim(failure).empty()) return fail(friendly_cli_error(failure, outcome.stderr_dropped));
    if (!trim(err).empty()) return fail(friendly_cli_error(err, outcome.stderr_dropped));
  }
  if (!outcome.stdin_error.empty()) return fail(write_failure);
  return fail("The Claude CLI produced no result");
}

}  // namespace tw::claude
