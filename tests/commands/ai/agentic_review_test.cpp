/*
 * Runs the repository review against a scripted fake of the command line tool and checks the
 * reply, the activity events and what the tool was started with. Tests that script the tool's
 * output go through one helper, which plays a single run and returns all three. The builders of
 * stream lines and of expected replies share their figures, so they have to change together. The
 * tests of the early checks and of the dispatcher call the code directly, as they need their own
 * search for the tool.
 */
#include "commands/ai/agentic_review.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_claude.hpp"
#include "support/temp_repo.hpp"

namespace tw::claude {
namespace {

using namespace std::chrono_literals;
using test::FakeClaude;

const std::string kSignIn = "Please authenticate Claude Code first. Click 'Authenticate' to sign in.";

Json activity(const std::string& tool, const std::string& detail) {
  return {{"event", "activity"}, {"data", {{"tool", tool}, {"detail", detail}}}};
}

std::string assistant(const Json& content) {
  return Json({{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", content}}}}).dump();
}

// The figures (0.25, 100, 20, 4) come back in success_reply; changing them in one place fails the
// comparisons.
std::string success_line(const std::string& text) {
  return Json({{"type", "result"},
               {"subtype", "success"},
               {"is_error", false},
               {"result", text},
               {"total_cost_usd", 0.25},
               {"usage", {{"input_tokens", 100}, {"output_tokens", 20}}},
               {"num_turns", 4}})
      .dump();
}

// The reply flattens `usage` and renames the fields: usage.input_tokens 100 in the stream becomes
// inputTokens 100 here.
Json success_reply(const std::string& text) {
  return {{"content", text}, {"totalCostUsd", 0.25}, {"inputTokens", 100}, {"outputTokens", 20}, {"numTurns", 4}};
}

struct Run {
  Result<Json> reply;
  std::vector<Json> events;
  std::vector<Json> runs;
};

// Plays one review with a fake tool of its own. The default repository ends with this call, so a
// test that compares the folder passes its own path. An empty path or prompt counts as not given
// and is replaced, so emptiness cannot be tested through here.
Run review(const Json& control, ReviewOptions options = {}, std::chrono::milliseconds grace = 50ms) {
  FakeClaude fake;
  fake.control(control);
  auto repo = test::TestRepo::init();
  if (options.repo_path.empty()) options.repo_path = repo.path();
  if (options.prompt.empty()) options.prompt = "Review the diff";
  RunSettings s;
  s.candidates = {fake.path()};
  s.exit_grace = grace;
  std::vector<Json> events;
  Channel ch(3, [&](const Json& m) { events.push_back(m); });
  auto reply = run_agentic_review(options, ch, s);
  // The recorded runs are read while `fake` is still alive: the returned value is complete before
  // the locals are destroyed.
  return Run{std::move(reply), std::move(events), fake.print_runs()};
}

// The turn count is 30 when absent and otherwise held between 1 and 100: 0 becomes 1, 250 becomes
// 100, 7 stays 7. The arguments are compared as a whole list, so their order counts too.
TEST(AgenticReview, ArgumentListTurnsAndModel) {
  struct Row {
    std::optional<std::uint32_t> max_turns;
    std::optional<std::string> model;
    std::string turns;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, "30"}, {0, std::nullopt, "1"}, {250, "opus", "100"}, {100, std::nullopt, "100"},
      {7, "sonnet[1m]", "7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.turns);
    ReviewOptions o;
    o.max_turns = row.max_turns;
    o.model = row.model;
    auto r = review({}, o);
    ASSERT_TRUE(r.reply.ok()) << r.reply.error();
    ASSERT_EQ(r.runs.size(), 1u);
    // The flag --no-session-persistence stands once, among the explore arguments. A model goes
    // after that block and before the isolation arguments, which is why the list is finished in
    // steps.
    std::vector<std::string> expected{"--print",
                                      "--output-format",
                                      "stream-json",
                                      "--verbose",
                                      "--max-turns",
                                      row.turns,
                                      "--tools",
                                      "Read,Grep,Glob",
                                      "--disallowedTools",
                                      "mcp__*",
                                      "--permission-mode",
                                      "dontAsk",
                                      "--no-session-persistence"};
    if (row.model) {
      expected.push_back("--model");
      expected.push_back(*row.model);
    }
    for (const char* a : {"--setting-sources", "user", "--strict-mcp-config"}) expected.push_back(a);
    EXPECT_EQ(r.runs[0]["argv"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(r.runs[0]["stdin"], "Review the diff");
    EXPECT_EQ(r.runs[0]["env"], Json({{"FORCE_COLOR", "0"}, {"NO_COLOR", "1"}}));
  }
}

// Mixes lines that bring events with lines that must be passed over without ending the run: text
// that is not JSON, a user message, a tool use on a line without the assistant type, empty content
// and content that is plain text.
TEST(AgenticReview, RunsInTheRepositoryAndReportsActivityInOrder) {
  const std::vector<std::string> lines = {
      R"({"type":"system","subtype":"init","cwd":"/x","tools":["Read"]})",
      "not json at all",
      R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})",
      R"({"message":{"content":[{"type":"tool_use","name":"Read"}]}})",
      assistant(Json::array({{{"type", "tool_use"}, {"name", "Read"}, {"input", {{"file_path", "src/a.cpp"}, {"offset", 3}}}},
                             {{"type", "text"}, {"text", "thinking"}},
                             {{"type", "tool_use"}, {"name", "Grep"}, {"input", {{"pattern", "TODO"}, {"path", "src"}}}}})),
      assistant(Json::array({{{"type", "tool_use"}, {"input", {{"path", "docs"}}}},
                             {{"type", "tool_use"}, {"name", "Glob"}},
                             {{"type", "tool_use"}, {"name", ""}, {"input", {{"limit", 5}}}},
                             {{"type", "tool_use"}, {"name", "Search"}, {"input", {{"path", 3}, {"query", "q"}}}},
                             {{"type", "tool_use"}, {"name", "Read"}, {"input", {{"file_path", ""}}}},
                             {{"type", "tool_use"}, {"name", 5}, {"input", "text"}}})),
      assistant(Json::array()),
      R"({"type":"assistant","message":{"content":"plain"}})",
      success_line("R"),
      R"({"type":"system","subtype":"after"})",
  };
  auto repo = test::TestRepo::init();
  ReviewOptions o;
  o.repo_path = repo.path();
  auto r = review({{"stream_lines", lines}}, o);
  ASSERT_TRUE(r.reply.ok()) << r.reply.error();
  EXPECT_EQ(*r.reply, success_reply("R"));
  EXPECT_EQ(r.events, (std::vector<Json>{activity("Read", "src/a.cpp"), activity("Grep", "TODO"),
                                         activity("Tool", "docs"), activity("Glob", ""), activity("", ""),
                                         activity("Search", "q"), activity("Read", ""), activity("Tool", "")}));
  EXPECT_EQ(r.runs.at(0)["cwd"], repo.path());
}

// A failure line beats a success line whichever comes first; between two lines of the same kind
// the later one counts. A line is a failure when is_error is true or when it has a lower-case
// error_ subtype, even if is_error is false.
TEST(AgenticReview, ResultLines) {
  const std::string limit = "The review hit its exploration limit before finishing. Partial output: ";
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    Json reply;         // null: a failure
    std::string error;  // the failure
  };
  // After the exploration limit the partial output is the list of errors, the result text or, with
  // neither, the subtype. Odd counts do not fail a review: turns of 2.5 and 18446744073709551615
  // tokens, which is above the signed 64-bit range, become null, while -3 passes and a cost of 0
  // is kept as 0.0. A result that is not text gives empty content.
  const Row rows[] = {
      {"a failure line followed by a success line",
       {R"({"type":"result","is_error":true,"result":"API Error: 429"})", success_line("R")},
       nullptr,
       "Rate limited. Please wait a moment before trying again."},
      {"a success line followed by a failure line",
       {success_line("R"), R"({"type":"result","subtype":"error_during_execution","is_error":false})"},
       nullptr,
       "CLI error: error_during_execution"},
      {"two success lines: the second counts", {success_line("first"), success_line("second")}, success_reply("second"),
       ""},
      {"two failure lines: the last counts",
       {R"({"type":"result","is_error":true,"result":"network down"})",
        R"({"type":"result","is_error":true,"result":"Not logged in"})"},
       nullptr,
       kSignIn},
      {"exploration limit with errors as compact JSON",
       {R"({"type":"result","subtype":"error_max_turns","errors":[ "a", {"b" : 1} ]})"},
       nullptr,
       limit + R"(["a",{"b":1}])"},
      {"exploration limit with a result text",
       {R"({"type":"result","subtype":"error_max_turns","is_error":true,"result":"half done"})"},
       nullptr,
       limit + "half done"},
      {"exploration limit with nothing else", {R"({"type":"result","subtype":"error_max_turns"})"}, nullptr,
       limit + "error_max_turns"},
      {"subtype of another case is no failure",
       {R"({"type":"result","subtype":"Error_x","result":"R"})"},
       {{"content", "R"}, {"totalCostUsd", nullptr}, {"inputTokens", nullptr}, {"outputTokens", nullptr},
        {"numTurns", nullptr}},
       ""},
      {"odd values of the counts",
       {R"({"type":"result","subtype":"success","result":7,"total_cost_usd":0,"num_turns":2.5,"usage":{"input_tokens":-3,"output_tokens":18446744073709551615}})"},
       {{"content", ""}, {"totalCostUsd", 0.0}, {"inputTokens", -3}, {"outputTokens", nullptr}, {"numTurns", nullptr}},
       ""},
      {"no result line", {R"({"type":"system"})"}, nullptr, "The Claude CLI produced no result"},
      // Its errors would be written out level by level, deeper than any stack.
      {"a line nested too deep is passed over",
       {success_line("R"), R"({"type":"result","subtype":"error_max_turns","errors":)" + std::string(200000, '[') +
                               std::string(200000, ']') + "}"},
       success_reply("R"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = review({{"stream_lines", row.lines}});
    if (row.reply.is_null()) {
      ASSERT_FALSE(r.reply.ok());
      EXPECT_EQ(r.reply.error(), row.error);
    } else {
      ASSERT_TRUE(r.reply.ok()) << r.reply.error();
      EXPECT_EQ(*r.reply, row.reply);
    }
  }
}

// The message has to come from what the tool said before it ended. A warning about the model is
// set aside when there is other text and reported when it stands alone; with nothing said at all,
// the run is reported as having produced no result.
TEST(AgenticReview, EndingsOfTheTool) {
  struct Row {
    const char* name;
    Json control;
    std::string error;
    std::optional<std::string> model = std::nullopt;
  };
  const Row rows[] = {
      {"not signed in, the real tool's three lines", {{"logged_out", true}}, kSignIn},
      // The tool warns on stderr of a model it remaps; the failure is what
      // it says beside the warning.
      {"not signed in, a remapped model", {{"logged_out", true}}, kSignIn, "claude-opus-4-1"},
      {"exit 1 before any result, a warning beside the sign-in notice",
       {{"stream_lines", Json::array()}, {"stderr", "Error: not logged in\n"}, {"exit", 1}}, kSignIn,
       "claude-3-5-sonnet-20241022"},
      // So is the notice of a model id the tool does not recognise.
      {"not signed in, an unknown model", {{"logged_out", true}}, kSignIn, "my-gateway-model"},
      {"exit 1 before any result, a notice beside an unclassified failure",
       {{"stream_lines", Json::array()}, {"stderr", "disk full\n"}, {"exit", 1}}, "CLI error: disk full",
       "my-gateway-model"},
      {"exit 1 before any result, a warning alone", {{"stream_lines", Json::array()}, {"exit", 1}},
       "CLI error: \u26a0 claude-opus-4-1 is automatically remapped to Opus 5.5 \u2026", "claude-opus-4-1"},
      {"exit 1 before any result, sign-in notice on stderr",
       {{"stream_lines", Json::array()}, {"stderr", "Error: not logged in"}, {"exit", 1}},
       kSignIn},
      {"exit 1 before any result, stderr empty", {{"stream_lines", Json::array()}, {"exit", 1}},
       "The Claude CLI produced no result"},
      {"exit 0 without a result line", {{"stream_lines", Json::array({R"({"type":"system"})"})}},
       "The Claude CLI produced no result"},
      {"killed by a signal", {{"stream_lines", Json::array()}, {"signal", 9}}, "The Claude CLI produced no result"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReviewOptions o;
    o.model = row.model;
    auto r = review(row.control, o);
    ASSERT_FALSE(r.reply.ok());
    EXPECT_EQ(r.reply.error(), row.error);
  }
}

// A result already read does not save a run that reaches its deadline: the first row has sent its
// success line and must still fail. In the second row a further process holds the output open, so
// waiting for the end of the output would not return.
TEST(AgenticReview, DeadlineEndsTheRunEvenAfterAResult) {
  struct Row {
    const char* name;
    Json control;
  };
  const Row rows[] = {
      {"still working after a success line", {{"stream_lines", Json::array({success_line("R")})}, {"hang", true}}},
      {"a grandchild keeps the output open", {{"stream_lines", Json::array()}, {"hang", true}, {"grandchild", true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReviewOptions o;
    o.timeout_ms = 200;
    // The tool never ends by itself: only the deadline can bring this reply.
    auto r = review(row.control, o);
    ASSERT_FALSE(r.reply.ok());
    EXPECT_EQ(r.reply.error(), "Review timed out while exploring the repository");
  }
}

TEST(AgenticReview, UnreadableLineEndsTheReading) {
  // The success line before it still counts; the tool is stopped.
  std::string hex;
  // Written as hex because a JSON control cannot carry the bad byte added below. The loop variable
  // is unsigned so that a byte above 7f stays two digits; as a negative char it would print as
  // eight and be cut to ff.
  for (unsigned char c : success_line("R") + "\n") {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  // A whole line holding the byte ff, which UTF-8 never uses. The tool then hangs, so the reply
  // shows that reading stopped at this line and did not wait for the tool to end.
  hex += "ff0a";
  auto after = review({{"stdout_hex", hex}, {"hang", true}});
  ASSERT_TRUE(after.reply.ok()) << after.reply.error();
  EXPECT_EQ(*after.reply, success_reply("R"));
}

TEST(AgenticReview, NoLimitDeadlinesAndLineBound) {
  // "No limit" values beyond the clock's range are no deadline at all.
  for (std::uint64_t ms : {std::numeric_limits<std::uint64_t>::max(), (std::uint64_t{1} << 53) - 1}) {
    SCOPED_TRACE(ms);
    ReviewOptions o;
    o.timeout_ms = ms;
    auto run = review({{"stream_lines", {success_line("R")}}}, o);
    ASSERT_TRUE(run.reply.ok()) << run.reply.error();
    EXPECT_EQ(*run.reply, success_reply("R"));
  }
  // A line that never ends stops the run instead of filling the memory.
  auto endless = review({{"endless_line", true}});
  // The test sets no timeout, so the failure has to come from the bound on a line's length.
  ASSERT_FALSE(endless.reply.ok());
  EXPECT_EQ(endless.reply.error(), "Read error: a line of the output is longer than 16 MiB");
}

// The checks go tool, repository, model. The first two rows are wrong in the later points as well,
// so their message shows which check came first: with no tool, a plain folder and the model -x,
// the missing tool is reported.
TEST(AgenticReview, ChecksBeforeStarting) {
  FakeClaude fake;
  test::TempDir plain;
  auto repo = test::TestRepo::init();
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    std::string repo_path;
    std::optional<std::string> model;
    std::string expected;
  };
  const Row rows[] = {
      {"no tool", {"/nonexistent/claude"}, plain.str(), "-x", "Claude CLI not found"},
      {"no repository hides a bad model", {fake.path()}, plain.str(), "-x", "Not a valid git repository"},
      {"bad model", {fake.path()}, repo.path(), "bad\nmodel", "Invalid model"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReviewOptions o;
    o.repo_path = row.repo_path;
    o.prompt = "P";
    o.model = row.model;
    RunSettings s;
    s.candidates = row.candidates;
    std::vector<Json> events;
    Channel ch(1, [&](const Json& m) { events.push_back(m); });
    auto reply = run_agentic_review(o, ch, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), row.expected);
  }
  EXPECT_TRUE(fake.print_runs().empty());
}

TEST(AgenticReview, OptionsThroughTheDispatcher) {
  const std::string prefix = "invalid args `options` for command `run_agentic_review`: ";
  struct Row {
    const char* name;
    Json options;
    std::string expected;
  };
  const Row rows[] = {
      {"nothing", Json::object(), "missing field `repoPath`"},
      {"no prompt", {{"repoPath", "/r"}}, "missing field `prompt`"},
      {"turns too large", {{"repoPath", "/r"}, {"prompt", "P"}, {"maxTurns", 4294967296}},
       "invalid value: integer `4294967296`, expected u32"},
      {"not a record", 5, "invalid type: integer `5`, expected struct AgenticReviewOptions"},
  };
  // These rows run before the fake is on the search path, so the refusal cannot depend on it being
  // found. 4294967296 is 2^32, one more than u32 holds.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = test::invoke("run_agentic_review", {{"options", row.options}, {"onEvent", "__CHANNEL__:1"}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), prefix + row.expected);
  }

  FakeClaude fake;
  // The dispatcher is given no RunSettings, so the fake has to be found by name on the search
  // path.
  test::ScopedPathPrefix on_path(fake.dir());
  auto repo = test::TestRepo::init();
  std::vector<Json> events;
  auto reply = test::invoke("run_agentic_review",
                            {{"options", {{"repoPath", repo.path()}, {"prompt", "P"}, {"maxTurns", nullptr}}},
                             {"onEvent", "__CHANNEL__:1"}},
                            &events);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["content"], "No issues found.\n");
  EXPECT_EQ(events, (std::vector<Json>{activity("Read", "README.md")}));
}

}  // namespace
}  // namespace tw::claude
