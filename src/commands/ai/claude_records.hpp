#pragma once
// The records of the Claude Code commands: the two option records the
// interface sends (read by their own rules, with the reader's detail texts),
// token counts read from the tool's JSON output, and the replies.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw::claude {

// `ClaudeSendOptions`: one single or streamed request.
struct SendOptions {
  std::string prompt;
  std::optional<std::string> system_prompt;
  std::optional<std::string> model;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> output_format;
  std::optional<std::string> working_dir;
  std::optional<bool> explore;
};

// `AgenticReviewOptions`: one repository-exploring review.
struct ReviewOptions {
  std::string repo_path;
  std::string prompt;
  std::optional<std::string> model;
  std::optional<std::uint32_t> max_turns;
  std::optional<std::uint64_t> timeout_ms;
};

// Accepted: an object with the record's keys (null counts as absent, other
// keys ignored) or an array of exactly the record's fields in order. The
// failure is the detail text ("missing field `prompt`", "invalid type:
// integer `5`, expected a string", "invalid length 3, expected struct
// ClaudeSendOptions with 7 elements").
Result<SendOptions> read_send_options(const Json& value);
Result<ReviewOptions> read_review_options(const Json& value);

// Record checks for the dispatcher's parameter list.
std::optional<std::string> check_send_options(const Json& value);
std::optional<std::string> check_review_options(const Json& value);

// `ClaudeUsage`.
struct Usage {
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
};

// Reads the tool's "usage" member: an object (snake or camel keys) or an
// array of two counts. A repeated field (`repeated` says the object named a
// key twice), a value that is not a 64-bit integer or null, or a member of
// another kind gives nullopt.
std::optional<Usage> read_usage(const Json& usage, bool repeated);

// An integer of the JSON value within the signed 64-bit range.
std::optional<std::int64_t> as_i64(const Json& v);

Json usage_json(const std::optional<Usage>& usage);

// `ClaudeResponse`.
Json response_json(const std::string& content, const std::optional<std::string>& model,
                   const std::optional<Usage>& usage);

}  // namespace tw::claude
