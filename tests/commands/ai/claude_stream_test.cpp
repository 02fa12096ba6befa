/*
 * Checks how a run of the tool becomes channel messages: lines arrive as chunks, and the run
 * closes with done or an error. A failure before the tool starts is a failed reply with no
 * messages, while a later one is a message and the reply still succeeds. Some tests go through the
 * dispatcher with the fake on the search path; others call send_to_claude_streaming directly with
 * a Channel whose callback collects the messages. The later tests cover stopping a hanging tool,
 * large output and delivery during the run.
 */
#include "commands/ai/claude_stream.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_claude.hpp"
#include "support/temp_repo.hpp"

namespace tw::claude {
namespace {

using namespace std::chrono_literals;
using test::FakeClaude;

// The smallest request, for tests in which the options do not matter.
SendOptions prompt_only() {
  SendOptions o;
  o.prompt = "P";
  return o;
}

// The caller writes the line feed into the content itself, because a chunk carries it as part of
// the text.
Json chunk(const std::string& s) { return {{"event", "chunk"}, {"data", {{"content", s}}}}; }
// The data of the closing message is an empty object, not null.
Json done() { return {{"event", "done"}, {"data", Json::object()}}; }
Json error(const std::string& s) { return {{"event", "error"}, {"data", {{"message", s}}}}; }

TEST(StreamToClaude, MessagesPerOutput) {
  struct Row {
    const char* name;
    Json control;
    std::vector<Json> events;
    // Null leaves the model out of the request, so rows that do not depend on it need not mention
    // it.
    const char* model = nullptr;
  };
  const std::string sign_in = "Please authenticate Claude Code first. Click 'Authenticate' to sign in.";
  // The whole sequence is compared, so order and count matter as much as content. Chunks end in a
  // plain line feed whatever the tool printed: "two\r\n" and an unfinished "two" both arrive as
  // "two\n". A read error is a message of its own and does not replace the closing one.
  const Row rows[] = {
      {"two lines and success", {{"reply", "one\ntwo\n"}}, {chunk("one\n"), chunk("two\n"), done()}},
      {"last line without a line feed", {{"stdout", "one\ntwo"}}, {chunk("one\n"), chunk("two\n"), done()}},
      {"CR LF line ends", {{"reply", "one\ntwo\n"}, {"crlf", true}}, {chunk("one\n"), chunk("two\n"), done()}},
      {"blank line kept", {{"stdout", "a\n\nb\n"}}, {chunk("a\n"), chunk("\n"), chunk("b\n"), done()}},
      {"empty output", {{"stdout", ""}}, {done()}},
      {"exit 1, nothing on stderr", {{"stdout", ""}, {"exit", 1}}, {error("Process exited with error")}},
      {"exit 1 with a rate-limit notice",
       {{"stdout", ""}, {"stderr", "rate limit exceeded"}, {"exit", 1}},
       {error("Rate limited. Please wait a moment before trying again.")}},
      {"not signed in: the notice on stdout is classified",
       {{"logged_out", true}},
       {chunk("Not logged in \xC2\xB7 Please run /login\n"),
        error("Please authenticate Claude Code first. Click 'Authenticate' to sign in.")}},
      // The tool warns on stderr of a model it remaps; the failure is what
      // it says beside the warning.
      {"not signed in, a remapped model: the warning beside it is not the failure",
       {{"logged_out", true}},
       {chunk("Not logged in \xC2\xB7 Please run /login\n"), error(sign_in)},
       "claude-opus-4-1"},
      {"a warning alone is all the tool said",
       {{"stdout", ""}, {"exit", 1}},
       {error("CLI error: \u26a0 claude-opus-4-1 is automatically remapped to Opus 5.5 \u2026")},
       "claude-opus-4-1"},
      // So does the notice of a model id the tool does not recognise.
      {"not signed in, an unknown model: the notice beside it is not the failure",
       {{"logged_out", true}},
       {chunk("Not logged in \xC2\xB7 Please run /login\n"), error(sign_in)},
       "my-gateway-model"},
      {"a notice beside an unclassified failure",
       {{"stdout", ""}, {"stderr", "disk full\n"}, {"exit", 1}},
       {error("CLI error: disk full")},
       "my-gateway-model"},
      {"failure after an ordinary reply",
       {{"reply", "partial answer\n"}, {"exit", 2}},
       {chunk("partial answer\n"), error("Process exited with error")}},
      // A read error stops the tool, which then has not ended with success.
      {"invalid UTF-8 in the second line, then the closing message",
       {{"stdout_hex", "6f6b0a62ad640a7468697264"}},
       {chunk("ok\n"), error("Read error: stream did not contain valid UTF-8"), error("Process exited with error")}},
      {"invalid UTF-8 in a last line without a line feed, after the tool's success",
       {{"stdout_hex", "6f6b0aff"}},
       {chunk("ok\n"), error("Read error: stream did not contain valid UTF-8"), done()}},
      {"a line that never ends, then the closing message",
       {{"endless_line", true}},
       {error("Read error: a line of the output is longer than 16 MiB"),
        error("Process exited with error")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    fake.control(row.control);
    // Declared after the fake, so it is destroyed first and the search path is restored while the
    // fake's directory still belongs to this row.
    test::ScopedPathPrefix on_path(fake.dir());
    std::vector<Json> events;
    Json options = {{"prompt", "P"}};
    if (row.model) options["model"] = row.model;
    // The channel is named by a string argument, and invoke() gathers what is sent to it in
    // events.
    auto reply = test::invoke("send_to_claude_streaming", {{"options", options}, {"onEvent", "__CHANNEL__:7"}}, &events);
    // Rows that end in an error message expect success here too: once the tool has started,
    // failures travel on the channel and the reply is null.
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(events, row.events);
  }
}

TEST(StreamToClaude, UsesOnlyPromptSystemPromptAndModel) {
  FakeClaude fake;
  auto repo = test::TestRepo::init();
  SendOptions o;
  o.prompt = "P";
  o.system_prompt = "S";
  o.model = "opus";
  // This option and the four after it must have no effect. Obeyed, json would show up in the
  // arguments and the working directory in the recorded cwd, and a limit of 1 ms would leave the
  // run little chance to reach done.
  o.timeout_ms = 1;
  o.output_format = "json";
  o.working_dir = repo.path();
  o.explore = true;
  RunSettings s;
  s.candidates = {fake.path()};
  std::vector<Json> events;
  Channel ch(1, [&](const Json& m) { events.push_back(m); });
  auto reply = send_to_claude_streaming(o, ch, s);
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto runs = fake.print_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], Json::array({"--print", "--model", "opus", "--setting-sources", "user",
                                          "--strict-mcp-config", "--no-session-persistence"}));
  // The system prompt is not an argument: it is put before the prompt on stdin with a separator
  // line between them.
  EXPECT_EQ(runs[0]["stdin"], "S\n\n---\n\nP");
  EXPECT_NE(runs[0]["cwd"], repo.path());
  EXPECT_EQ(events.back(), done());
}

TEST(StreamToClaude, ReadErrorKillsTheTool) {
  FakeClaude fake;
  // The bad line comes first; then the tool would run for ever.
  fake.control({{"stdout_hex", "ff0a"}, {"hang", true}});
  RunSettings s;
  s.candidates = {fake.path()};
  s.exit_grace = 50ms;
  std::vector<Json> events;
  Channel ch(1, [&](const Json& m) { events.push_back(m); });
  // That this call returns is half of the test: the tool hangs, so the read error itself has to
  // end it.
  auto reply = send_to_claude_streaming(prompt_only(), ch, s);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // A tool that was stopped has not succeeded, so the closing message is an error and not done.
  EXPECT_EQ(events, (std::vector<Json>{error("Read error: stream did not contain valid UTF-8"),
                                       error("Process exited with error")}));
}

TEST(StreamToClaude, FailuresBeforeTheRunAreReplies) {
  FakeClaude fake;
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    std::optional<std::string> model;
    std::string expected;
  };
  // The model becomes a command-line argument, where "-rf" could pass for an option. It is refused
  // although the tool exists at the given path.
  const Row rows[] = {
      {"no tool", {"/nonexistent/claude"}, std::nullopt, "Claude CLI not found"},
      {"bad model", {fake.path()}, "-rf", "Invalid model"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunSettings s;
    s.candidates = row.candidates;
    std::vector<Json> events;
    Channel ch(1, [&](const Json& m) { events.push_back(m); });
    SendOptions o;
    o.prompt = "P";
    o.model = row.model;
    auto reply = send_to_claude_streaming(o, ch, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), row.expected);
    // The caller hears of such a failure once, through the reply, and not a second time on the
    // channel.
    EXPECT_TRUE(events.empty());
  }
}

TEST(StreamToClaude, EveryLineArrivesWholeBeforeDone) {
  // The tool exits long before its 100,000 lines have been sent on.
  FakeClaude fake;
  fake.control({{"line_count", 100000}});
  RunSettings s;
  s.candidates = {fake.path()};
  std::vector<Json> events;
  Channel ch(1, [&](const Json& m) { events.push_back(m); });
  auto reply = send_to_claude_streaming(prompt_only(), ch, s);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // 100,000 chunks and the closing message. This has to be an ASSERT because the loop below
  // indexes up to that size.
  ASSERT_EQ(events.size(), 100001u);
  for (std::size_t i = 0; i < 100000; ++i)
    if (events[i] != chunk("line " + std::to_string(i + 1) + "\n")) FAIL() << i << ": " << events[i].dump();
  EXPECT_EQ(events.back(), done());
}

TEST(StreamToClaude, ChunksArriveWhileTheToolWorks) {
  // The tool holds its last line back until the test has seen the first
  // chunk: a reading that waited for the end would never release it.
  FakeClaude fake;
  // The file does not exist at first; the callback below creates it.
  const std::string release = fake.path() + ".release";
  fake.control({{"reply", "a\nb\nc\n"}, {"await_file", release}});
  RunSettings s;
  s.candidates = {fake.path()};
  std::vector<Json> events;
  Channel ch(1, [&](const Json& m) {
    // An empty list marks the first message, so the file is written once. The temporary stream is
    // closed at the end of the statement, which puts the content on disk before the callback
    // returns.
    if (events.empty()) std::ofstream(release) << "go";
    events.push_back(m);
  });
  auto reply = send_to_claude_streaming(prompt_only(), ch, s);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Three chunks and done.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3]["event"], "done");
}

}  // namespace
}  // namespace tw::claude
