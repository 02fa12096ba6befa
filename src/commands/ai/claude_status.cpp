/*
 * Reports whether the tool is present, opens its sign-in in a terminal and asks it for its models.
 * Each entry point looks the tool up afresh through find_claude_cli, so no state is kept between
 * calls. The model list takes the longest path: a fixed prompt is run, the reply text is taken out
 * of the JSON around it, and that text is parsed as an array which is accepted whole or not at
 * all.
 */
#include "commands/ai/claude_status.hpp"

#include <set>

#include "core/json_duplicates.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace tw::claude {

// A missing tool is data here, not a failure. The four keys are present in both cases, with null
// where there is nothing to say.
Json check_claude_cli(const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  Json j = Json::object();
  j["available"] = cli.has_value();
  j["version"] = cli ? Json(cli->version) : Json();
  j["cliPath"] = cli ? Json(cli->path) : Json();
  j["error"] = cli ? Json() : Json(std::string(kInstallHint));
  return j;
}

Json check_claude_auth_status(const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  Json j = Json::object();
  j["authenticated"] = cli.has_value();
  // Fixed at false because no request is made here that could prove a sign-in.
  j["verified"] = false;
  j["error"] = cli ? Json() : Json(std::string(kInstallHint));
  return j;
}

std::string sign_in_program(const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  return cli ? cli->program : std::string("claude");
}

Status open_claude_auth(const TerminalLauncher& launcher, const RunSettings& settings) {
  return launcher.open_sign_in(sign_in_program(settings));
}

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to its source file. The keys named in the text are those that model_of
// reads.
const std::string_view kModelListPrompt =
    "List all available Claude model IDs that can be used with Claude Code CLI, including aliases like opus, "
    "sonnet, haiku, sonnet[1m], opus[1m]. Return ONLY a valid JSON array with no other text, no markdown "
    "fences, no explanation. Format: [{\"id\":\"model-id\",\"name\":\"Display Name\",\"description\":\"Brief "
    "desc\"}]";

namespace {

// Empty text, signs and slashes all give false, which lets parse_model_array tell an element's own
// path from a deeper one.
bool is_decimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Builds a fresh object with exactly three keys, so extra keys are dropped and both input forms
// come out alike. An absent description becomes null; an absent id or name fails the string test
// below.
std::optional<Json> model_of(const Json& element, bool repeated_key) {
  Json id, name, description;
  if (element.is_array()) {
    if (element.size() != 3) return std::nullopt;
    id = element[0];
    name = element[1];
    description = element[2];
  } else if (element.is_object()) {
    if (repeated_key) return std::nullopt;
    auto get = [&](const char* k) { return element.contains(k) ? element[k] : Json(); };
    id = get("id");
    name = get("name");
    description = get("description");
  } else {
    return std::nullopt;
  }
  if (!id.is_string() || !name.is_string() || !(description.is_null() || description.is_string())) return std::nullopt;
  Json m = Json::object();
  m["id"] = id;
  m["name"] = name;
  m["description"] = description;
  return m;
}

// One unusable element rejects the whole list, and an empty array counts as no list.
std::optional<Json> parse_model_array(std::string_view text) {
  auto doc = parse_json_noting_duplicates(text);
  if (!doc || !doc->value.is_array() || doc->value.empty()) return std::nullopt;
  // Repeated keys matter only in the model objects themselves.
  std::set<std::size_t> repeated;
  for (const auto& p : doc->duplicate_objects) {
    std::string_view rest(p);
    // Keeps paths of the form "/3", which name element 3 itself. A path such as "/3/extra" has a
    // non-digit after the first slash and is passed over.
    if (rest.size() > 1 && rest[0] == '/' && is_decimal(rest.substr(1))) repeated.insert(std::stoul(std::string(rest.substr(1))));
  }
  Json out = Json::array();
  for (std::size_t i = 0; i < doc->value.size(); ++i) {
    auto m = model_of(doc->value[i], repeated.count(i) > 0);
    if (!m) return std::nullopt;
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace

// Tries the whole text first, then the span from the first '[' to the last ']', which copes with
// prose or fences around the array. With brackets at offsets 4 and 10 the span is 7 bytes long.
std::optional<Json> parse_model_list(std::string_view text) {
  if (auto list = parse_model_array(text)) return list;
  std::size_t open = text.find('[');
  std::size_t close = text.rfind(']');
  // A ']' before the first '[' must be refused here, since close - open would wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  return parse_model_array(text.substr(open, close - open + 1));
}

Result<Json> list_claude_models(const RunSettings& settings) {
  auto cli = find_claude_cli(settings);
  if (!cli) return fail("Claude CLI is not installed");
  std::vector<std::string> args{"--print", "--output-format", "json"};
  push_isolation_args(args);
  ProcessRequest request = claude_request(*cli, std::move(args), std::string(kModelListPrompt), {}, settings);
  request.timeout = settings.models_timeout;
  request.stdout_limit = kMaxReplyBytes;
  // A failed write is not fatal here: the answer is judged on its own.
  TW_TRY(ProcessOutcome outcome, run_claude(request));
  // A timeout is reported ahead of an oversized reply here, the reverse of send_to_claude.
  if (outcome.end == ProcessOutcome::End::timed_out) return fail("Request timed out. Try again.");
  if (outcome.stdout_over_limit) return fail(std::string(kReplyTooLarge));
  if (outcome.end == ProcessOutcome::End::stopped) return fail("Process error: the tool could not be watched");
  if (!outcome.success()) return fail(failure_message(outcome, true));

  std::string text = lossy_utf8(outcome.out);
  // The nesting depth is tested before the text reaches the parser. Text that is too deep becomes
  // null, and text that fails to parse gives a discarded value instead of an exception; neither is
  // an object, so `text` stays as it was.
  Json doc = json_text_deeper_than(text) ? Json() : Json::parse(text, nullptr, false);
  if (doc.is_object()) {
    auto it = doc.find("result");
    // The model's answer is a JSON string inside the tool's JSON object, so the list needs a
    // second parse of this inner text.
    if (it != doc.end() && it->is_string()) text = it->get<std::string>();
  }
  if (auto list = parse_model_list(text)) return *list;
  return fail("Could not parse model list from CLI response");
}

}  // namespace tw::claude
