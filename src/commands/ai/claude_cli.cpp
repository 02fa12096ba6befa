/*
 * Finds the command-line tool, builds the arguments and process request for a run, and turns a
 * failed run into a message for the user. A run goes from find_claude_cli through the push
 * functions and claude_request to run_claude. When it fails, reported_failure reads the tool's own
 * JSON record, while without_notices and friendly_cli_error deal with plain text. No state is kept
 * between calls, so each function depends only on its arguments, the environment and the file
 * system.
 */
#include "commands/ai/claude_cli.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utf8.h>

#include "core/case_mapping.hpp"
#include "core/json.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace tw::claude {

// The bare name comes first, so an installation on the search path wins over the fixed places. A
// null or non-UTF-8 home leaves three candidates instead of six.
std::vector<std::string> candidates_for_home(const char* home) {
  std::vector<std::string> out{"claude"};
  if (home != nullptr && utf8::is_valid(std::string_view(home))) {
    std::string h = home;
    out.push_back(h + "/.npm-global/bin/claude");
    out.push_back(h + "/node_modules/.bin/claude");
    out.push_back(h + "/.local/share/pnpm/claude");
  }
  out.push_back("/usr/local/bin/claude");
  out.push_back("/usr/bin/claude");
  return out;
}

std::vector<std::string> default_candidates() { return candidates_for_home(std::getenv("HOME")); }

std::optional<CliLocation> find_claude_cli(const RunSettings& settings) {
  // An empty list in the settings is not the same as none: it leaves nothing to try, so the tool
  // is not found.
  const std::vector<std::string> candidates = settings.candidates ? *settings.candidates : default_candidates();
  for (const std::string& candidate : candidates) {
    // Resolved once here; the run later starts exactly this file.
    auto program = find_program(candidate);
    if (!program) continue;
    ProcessRequest probe;
    probe.argv = {*program, "--version"};
    // The limit holds for each candidate, and they are probed one after another: six that all hang
    // at the default 15 seconds block the caller for about 90 seconds.
    probe.timeout = settings.probe_timeout;
    probe.exit_grace = settings.exit_grace;
    probe.stdout_limit = kMaxVersionBytes;
    probe.stderr_limit = 0;  // never looked at
    probe.end_group_on_exit = true;
    auto outcome = run_process(probe);
    if (!outcome || !outcome->success()) continue;
    return CliLocation{candidate, std::string(trim(lossy_utf8(outcome->out))), *program};
  }
  return std::nullopt;
}

Status validate_model_name(std::string_view model) {
  // A leading dash would let the name be read as another option. The explicit length of 3 is
  // needed because the NUL would otherwise end the set after LF and CR.
  if (model.empty() || model.front() == '-' || model.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return fail("Invalid model");
  return {};
}

void push_explore_args(std::vector<std::string>& args) {
  for (const char* a : {"--tools", "Read,Grep,Glob", "--disallowedTools", "mcp__*", "--permission-mode", "dontAsk",
                        "--no-session-persistence"})
    args.emplace_back(a);
}

void push_isolation_args(std::vector<std::string>& args) {
  args.emplace_back("--setting-sources");
  args.emplace_back("user");
  args.emplace_back("--strict-mcp-config");
  // push_explore_args also adds this flag, so a caller that uses both must call this function last
  // to keep it single.
  bool kept_off = false;
  for (const auto& a : args) kept_off = kept_off || a == "--no-session-persistence";
  if (!kept_off) args.emplace_back("--no-session-persistence");
}

std::string compose_input(const std::optional<std::string>& system_prompt, const std::string& prompt) {
  // A system prompt that is present but empty still puts the separator before the prompt.
  if (!system_prompt) return prompt;
  return *system_prompt + "\n\n---\n\n" + prompt;
}

// Sets neither a time limit nor an output callback; a caller that needs them adds them to the
// returned request before running it.
ProcessRequest claude_request(const CliLocation& cli, std::vector<std::string> args, std::string input,
                              std::string cwd, const RunSettings& settings) {
  ProcessRequest r;
  r.argv.reserve(args.size() + 1);
  r.argv.push_back(cli.program);
  for (auto& a : args) r.argv.push_back(std::move(a));
  r.cwd = std::move(cwd);
  r.env_set = {{"FORCE_COLOR", "0"}, {"NO_COLOR", "1"}};
  r.stdin_data = std::move(input);
  r.exit_grace = settings.exit_grace;
  r.end_group_on_exit = true;
  return r;
}

Result<ProcessOutcome> run_claude(const ProcessRequest& request) {
  auto outcome = run_process(request);
  // Only a failure to run the process becomes an error here. A tool that ran and exited badly
  // comes back as an outcome, which the caller must check.
  if (!outcome) return fail("Failed to start Claude CLI: " + outcome.error());
  return outcome;
}

// A NUL is refused because c_str() would end the path there and a different folder would be
// tested. When stat fails for another reason, such as a missing permission, the entry counts as
// absent.
bool has_git_entry(const std::string& dir) {
  // A relative folder would be the application's own working folder, as
  // for the git commands.
  if (!dir.starts_with('/') || dir.find('\0') != std::string::npos) return false;
  struct stat st {};
  // stat follows links: a link counts only when its target exists.
  return ::stat((dir + "/.git").c_str(), &st) == 0;
}

namespace {

// The one JSON document the tool printed, when its output is one; nesting
// too deep to read safely is no document.
std::optional<Json> output_document(const ProcessOutcome& outcome) {
  // Decoded leniently first, so that a stray invalid byte in a string does not make the whole
  // document unparsable.
  const std::string out = lossy_utf8(outcome.out);
  if (json_text_deeper_than(out)) return std::nullopt;
  Json doc = Json::parse(out, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// The tool's output, or the "result" text of `doc`, the one JSON document
// it is (output_document).
std::string result_or_output(const std::optional<Json>& doc, const ProcessOutcome& outcome) {
  if (doc && doc->is_object()) {
    auto it = doc->find("result");
    if (it != doc->end() && it->is_string()) return it->get<std::string>();
  }
  return lossy_utf8(outcome.out);
}

constexpr std::string_view kUnrecognizedModelNotice = "Claude Code doesn't recognize the model ";
constexpr std::string_view kUnrecognizedModelTag = "[claude-code:unrecognized_model]";

bool is_notice(std::string_view line) {
  const std::string_view t = trim(line);
  return t.starts_with("\u26a0") || starts_with_ascii_nocase(t, "warning:") || t.starts_with(kUnrecognizedModelNotice) ||
         t.starts_with(kUnrecognizedModelTag);
}

}  // namespace

// The first matching group wins, so their order counts: "connection timeout" gives the timeout
// message, although "connection" would also match the network group.
std::string friendly_cli_error(std::string_view text, std::size_t dropped) {
  const std::string lower = unicode_lower(text);
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (lower.find(w) != std::string::npos) return true;
    return false;
  };
  if (any({"command not found", "not recognized"}))
    return "Claude Code CLI is not installed. Install with: npm install -g @anthropic-ai/claude-code";
  if (any({"not authenticated", "please log in", "unauthorized", "not logged in"}))
    return "Please authenticate Claude Code first. Click 'Authenticate' to sign in.";
  if (any({"rate limit", "429"})) return "Rate limited. Please wait a moment before trying again.";
  if (any({"timeout"})) return "Request timed out. Try a smaller prompt or increase timeout in settings.";
  if (any({"network", "connection"})) return "Network error. Please check your internet connection.";
  const std::string_view said = trim(text);
  // Even a short text takes the cut form when bytes were dropped: 10 bytes with 5 dropped are
  // reported as the first 10 of 15.
  if (said.size() <= kMaxCliErrorBytes && dropped == 0) return "CLI error: " + std::string(said);
  // If a three-byte character starts at byte 4094, a cut at 4096 would split it, so the cut moves
  // back to 4094.
  std::size_t cut = std::min(said.size(), kMaxCliErrorBytes);
  // Never split a character: step back over continuation bytes.
  while (cut > 0 && cut < said.size() && (static_cast<unsigned char>(said[cut]) & 0xC0) == 0x80) --cut;
  return "CLI error: " + std::string(said.substr(0, cut)) + " \u2026 (cut: the first " + std::to_string(cut) +
         " of " + std::to_string(said.size() + dropped) + " bytes are shown)";
}

std::string without_notices(std::string_view err) {
  std::string kept;
  for (std::string_view line : lines(err)) {
    if (is_notice(line)) continue;
    // Each kept line gets a line break, even a last one that had none, and empty lines stay.
    // Callers therefore trim before testing for blankness.
    kept.append(line).append("\n");
  }
  return kept;
}

std::string review_error_text(const Json& record, const std::string& subtype) {
  auto result = record.find("result");
  if (result != record.end() && result->is_string()) return result->get<std::string>();
  auto errors = record.find("errors");
  // The replace handler matters because dump throws on invalid UTF-8 by default, and this text is
  // already part of reporting an error.
  if (errors != record.end()) return errors->dump(-1, ' ', false, Json::error_handler_t::replace);
  return subtype;
}

std::optional<std::string> reported_failure(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  auto type = record.find("type");
  if (type == record.end() || *type != "result") return std::nullopt;
  auto e = record.find("is_error");
  // A value that is not a boolean counts as false, which leaves the decision to the subtype.
  const bool is_error = e != record.end() && e->is_boolean() && e->get<bool>();
  auto st = record.find("subtype");
  const std::string subtype = st != record.end() && st->is_string() ? st->get<std::string>() : "";
  if (!is_error && !subtype.starts_with("error")) return std::nullopt;
  const std::string message = review_error_text(record, subtype);
  // Returned without friendly_cli_error, since partial review text that happens to mention
  // "network" would otherwise be reported as a network error.
  if (subtype == "error_max_turns")
    return "The review hit its exploration limit before finishing. Partial output: " + message;
  return friendly_cli_error(message);
}

// With only "warning: x" on stderr and "Not logged in" on stdout, the stderr text is blank once
// notices are removed, so stdout is used and the user is asked to authenticate.
std::string failure_message(const ProcessOutcome& outcome, bool json_mode) {
  std::optional<Json> doc;
  if (json_mode) {
    doc = output_document(outcome);
    if (doc)
      if (auto reported = reported_failure(*doc)) return *reported;
  }
  const std::string err = lossy_utf8(outcome.err);
  if (const std::string failure = without_notices(err); !trim(failure).empty())
    return friendly_cli_error(failure, outcome.stderr_dropped);
  const std::string output = json_mode ? result_or_output(doc, outcome) : lossy_utf8(outcome.out);
  // When both streams are blank, this gives a bare "CLI error: ". The dropped count is left out
  // because it belongs to stderr, not to this text.
  if (!trim(output).empty() || trim(err).empty()) return friendly_cli_error(output);
  return friendly_cli_error(err, outcome.stderr_dropped);
}

}  // namespace tw::claude
