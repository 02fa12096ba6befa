/*
 * Runs the lookup of the claude tool, the sign-in report and the model listing against a scripted
 * fake instead of the real tool. A test sets the fake's behaviour with control(), makes it
 * reachable through RunSettings::candidates or the search path, calls the function, and reads
 * print_runs() to see how the tool was started. parse_model_list is first tested alone on plain
 * text, then as part of list_claude_models. Error texts are compared word for word, so changing a
 * message means changing it here too.
 */
#include "commands/ai/claude_status.hpp"

#include <gtest/gtest.h>

#include "support/fake_claude.hpp"

namespace tw::claude {
namespace {

using namespace std::chrono_literals;
using test::FakeClaude;

// The status check and the sign-in check must both report a missing tool with exactly this text.
const std::string kInstall = "Claude Code CLI not found. Install with: npm install -g @anthropic-ai/claude-code";

TEST(ClaudeStatus, FoundAndNotFound) {
  FakeClaude fake;
  // The leading space and the line feed must not reach the reply: the version is expected back as
  // "2.1.347 (Claude Code)".
  fake.control({{"version", " 2.1.347 (Claude Code)\n"}});
  RunSettings found;
  // The first candidate does not exist, so the lookup has to move on to the second; cliPath then
  // names the one that answered.
  found.candidates = {"/nonexistent/claude", fake.path()};
  RunSettings missing;
  missing.candidates = {"/nonexistent/claude"};

  EXPECT_EQ(check_claude_cli(found),
            Json({{"available", true}, {"version", "2.1.347 (Claude Code)"}, {"cliPath", fake.path()}, {"error", nullptr}}));
  EXPECT_EQ(check_claude_cli(missing),
            Json({{"available", false}, {"version", nullptr}, {"cliPath", nullptr}, {"error", kInstall}}));
  // Signed in or not, the tool is not asked: only its presence is known.
  fake.control({{"logged_out", true}});
  EXPECT_EQ(check_claude_auth_status(found), Json({{"authenticated", true}, {"verified", false}, {"error", nullptr}}));
  EXPECT_EQ(check_claude_auth_status(missing), Json({{"authenticated", false}, {"verified", false}, {"error", kInstall}}));
  // The version query did run the fake, so print_runs() leaves such calls out. An empty list means
  // that no prompt was sent to learn about the sign-in.
  EXPECT_TRUE(fake.print_runs().empty());
}

TEST(ClaudeStatus, ThroughTheDispatcherOnTheSearchPath) {
  FakeClaude fake;
  // The dispatcher call carries no RunSettings, so the fake is reached by name. That is why
  // cliPath is the bare "claude" below and not a full path. The prefix must stay in scope until
  // the last invoke().
  test::ScopedPathPrefix on_path(fake.dir());
  auto reply = test::invoke("check_claude_cli", Json::object());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply,
            Json({{"available", true}, {"version", "2.1.347 (Claude Code)"}, {"cliPath", "claude"}, {"error", nullptr}}));
  auto auth = test::invoke("check_claude_auth_status", Json::object());
  ASSERT_TRUE(auth.ok());
  EXPECT_EQ((*auth)["authenticated"], true);
}

TEST(ClaudeModels, PromptIsFixed) {
  // Length and both ends together pin the prompt, so an edit that adds or drops characters has to
  // update 304. The ending shows the model the same object shape that the parser accepts.
  EXPECT_EQ(kModelListPrompt.size(), 304u);
  EXPECT_TRUE(kModelListPrompt.starts_with("List all available Claude model IDs"));
  EXPECT_TRUE(kModelListPrompt.ends_with(R"([{"id":"model-id","name":"Display Name","description":"Brief desc"}])"));
}

TEST(ClaudeModels, ParseFallbacks) {
  // A model without a description is expected with an explicit null, not with the key left out.
  const Json two = Json::array({{{"id", "opus"}, {"name", "Opus"}, {"description", "Deep"}},
                                {{"id", "sonnet"}, {"name", "Sonnet"}, {"description", nullptr}}});
  struct Row {
    const char* name;
    std::string text;
    Json expected;  // null: no list
  };
  // The list may sit inside prose or a code fence. A model is an object or an array of exactly id,
  // name and description, so ["sonnet","Sonnet",null] equals the object without a description. An
  // empty list or one unusable element gives no list at all, not a shorter one.
  const Row rows[] = {
      {"bare array", R"( [{"id":"opus","name":"Opus","description":"Deep"},{"id":"sonnet","name":"Sonnet"}] )", two},
      {"in a code fence with prose",
       "Here are the models:\n```json\n[{\"id\":\"opus\",\"name\":\"Opus\",\"description\":\"Deep\"},"
       "[\"sonnet\",\"Sonnet\",null]]\n```\nEnjoy.",
       two},
      {"extra keys ignored", R"([{"id":"a","name":"A","tier":1}])",
       Json::array({{{"id", "a"}, {"name", "A"}, {"description", nullptr}}})},
      {"empty array", "[]", nullptr},
      {"closing bracket only before the opening one", "] then [", nullptr},
      {"no brackets", "no models here", nullptr},
      {"missing name", R"([{"id":"a"}])", nullptr},
      {"number as id", R"([{"id":1,"name":"A"}])", nullptr},
      {"repeated key in a model", R"([{"id":"a","id":"b","name":"A"}])", nullptr},
      {"repeated key deeper does not matter", R"([{"id":"a","name":"A","x":{"k":1,"k":2}}])",
       Json::array({{{"id", "a"}, {"name", "A"}, {"description", nullptr}}})},
      {"array of two", R"([["a","A"]])", nullptr},
      {"array of four", R"([["a","A",null,1]])", nullptr},
      {"one bad element spoils the list", R"([{"id":"a","name":"A"},5])", nullptr},
      // The id would be copied level by level, deeper than any stack.
      {"nested too deep", "[[" + std::string(200000, '[') + std::string(200000, ']') + R"(,"A",null]])", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = parse_model_list(row.text);
    if (row.expected.is_null()) {
      // The message is evaluated only when the expectation fails, that is, when there is a list to
      // dereference.
      EXPECT_FALSE(list.has_value()) << list->dump();
    } else {
      ASSERT_TRUE(list.has_value());
      EXPECT_EQ(*list, row.expected);
    }
  }
}

TEST(ClaudeModels, RunsOfTheTool) {
  const Json one = Json::array({{{"id", "opus"}, {"name", "Opus"}, {"description", nullptr}}});
  struct Row {
    const char* name;
    Json control;
    Json expected;      // null: a failure
    std::string error;  // the failure
  };
  // The first two rows expect the same list from a result document and from raw output, so output
  // that is no such document must still be tried as the list itself. A silent failure keeps the
  // "CLI error: " prefix with nothing after it.
  const Row rows[] = {
      {"result text holding the array", {{"reply", R"([{"id":"opus","name":"Opus"}])"}}, one, ""},
      {"bare array printed without a document", {{"stdout", R"([{"id":"opus","name":"Opus"}])"}}, one, ""},
      {"result holding an empty array", {{"reply", "[]"}}, nullptr, "Could not parse model list from CLI response"},
      {"not signed in", {{"logged_out", true}}, nullptr,
       "Please authenticate Claude Code first. Click 'Authenticate' to sign in."},
      {"fails with nothing said", {{"stdout", ""}, {"exit", 1}}, nullptr, "CLI error: "},
      {"never answers", {{"hang", true}}, nullptr, "Request timed out. Try again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own fake, so the count of runs below is not mixed with those of earlier
    // rows.
    FakeClaude fake;
    fake.control(row.control);
    RunSettings s;
    s.candidates = {fake.path()};
    // Short only where the bound itself is the case.
    s.models_timeout = row.control.contains("hang") ? 300ms : 60s;
    s.exit_grace = 50ms;
    auto reply = list_claude_models(s);
    if (row.expected.is_null()) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), row.error);
    } else {
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(*reply, row.expected);
    }
    // Checked for failing rows as well: whatever the outcome, the tool is started exactly once,
    // without a retry. The prompt travels on stdin and does not appear among the arguments.
    auto runs = fake.print_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["argv"], Json::array({"--print", "--output-format", "json", "--setting-sources", "user",
                                            "--strict-mcp-config", "--no-session-persistence"}));
    EXPECT_EQ(runs[0]["stdin"], std::string(kModelListPrompt));
  }
  // With no tool there is nothing to run, and the message is shorter than the install hint that
  // the status calls give.
  RunSettings none;
  none.candidates = {"/nonexistent/claude"};
  auto reply = list_claude_models(none);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Claude CLI is not installed");
}

}  // namespace
}  // namespace tw::claude
