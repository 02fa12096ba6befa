/*
 * Runs the one-shot send command against a scripted fake tool, with real child processes, pipes
 * and signals, and checks the reply and what the tool was given. Direct calls mostly pass settings
 * that name the fake as the sole candidate; successful calls through the dispatcher put the fake's
 * folder at the front of the search path instead, and that entry must stay in place until the
 * command has found its tool. Later tests look at the processes themselves: deadlines, helpers
 * left in the background, and an application that is killed while the tool works.
 */
#include "commands/ai/claude_send.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <cerrno>
#include <limits>
#include <thread>
#include <iterator>
#include <filesystem>
#include <fstream>

#include "support/invoke_path.hpp"
#include "support/fake_claude.hpp"
#include "support/processes.hpp"
#include "support/temp_repo.hpp"

namespace tw::claude {
namespace {

using namespace std::chrono_literals;
using test::FakeClaude;

const std::vector<std::string> kIsolation{"--setting-sources", "user", "--strict-mcp-config"};

// `session_flag` adds the flag that the isolation arguments bring along when the explore block,
// which already holds it, is absent. The list is taken by value, so the caller's own stays as it
// was.
std::vector<std::string> with_isolation(std::vector<std::string> a, bool session_flag) {
  a.insert(a.end(), kIsolation.begin(), kIsolation.end());
  if (session_flag) a.push_back("--no-session-persistence");
  return a;
}

// Already ends in --no-session-persistence, so lists built from it take kIsolation directly and
// not through with_isolation.
const std::vector<std::string> kExplore{"--tools",           "Read,Grep,Glob", "--disallowedTools",       "mcp__*",
                                        "--permission-mode", "dontAsk",        "--no-session-persistence"};

// A tool started without a working folder must report the folder of this process. The result is
// empty when getcwd fails, for instance on a path that does not fit the 4096 bytes.
std::string current_dir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

// Names the fake as the sole candidate, so a tool installed on the machine cannot be picked
// instead. The settings hold its path and not the fake itself, which must stay alive for the run.
RunSettings only(const FakeClaude& fake) {
  RunSettings s;
  s.candidates = {fake.path()};
  s.exit_grace = 50ms;
  return s;
}

TEST(SendToClaude, ArgumentListsInputAndEnvironmentPerMode) {
  auto repo = test::TestRepo::init();
  struct Row {
    const char* name;
    Json options;
    std::vector<std::string> argv;
    std::string stdin_text;
    std::string cwd;  // empty: ours
  };
  std::vector<std::string> all{"--print", "--model", "sonnet[1m]", "--output-format", "json"};
  all.insert(all.end(), kExplore.begin(), kExplore.end());
  all.insert(all.end(), kIsolation.begin(), kIsolation.end());
  std::vector<std::string> explore{"--print"};
  explore.insert(explore.end(), kExplore.begin(), kExplore.end());
  explore.insert(explore.end(), kIsolation.begin(), kIsolation.end());
  // Just the exact lower-case `json` adds --output-format. A null counts as absent, but an empty
  // system prompt does not: the input then starts with the separator. Exploring needs no working
  // folder; the tool then runs in ours.
  const Row rows[] = {
      {"prompt only", {{"prompt", "Review this"}}, with_isolation({"--print"}, true), "Review this", ""},
      {"system prompt, model, json, explore, working folder",
       {{"prompt", "P"},
        {"systemPrompt", "S"},
        {"model", "sonnet[1m]"},
        {"outputFormat", "json"},
        {"explore", true},
        {"workingDir", repo.path()}},
       all,
       "S\n\n---\n\nP",
       repo.path()},
      {"capital JSON is plain text", {{"prompt", "P"}, {"outputFormat", "JSON"}}, with_isolation({"--print"}, true),
       "P", ""},
      {"explore without a working folder", {{"prompt", "P"}, {"explore", true}}, explore, "P", ""},
      {"explore false and nulls", {{"prompt", "P"}, {"explore", false}, {"model", nullptr}, {"systemPrompt", nullptr}},
       with_isolation({"--print"}, true), "P", ""},
      {"empty system prompt still separates", {{"prompt", "P"}, {"systemPrompt", ""}}, with_isolation({"--print"}, true),
       "\n\n---\n\nP", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    auto options = read_send_options(row.options);
    ASSERT_TRUE(options.ok()) << options.error();
    auto reply = send_to_claude(*options, only(fake));
    ASSERT_TRUE(reply.ok()) << reply.error();
    auto runs = fake.print_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["argv"].get<std::vector<std::string>>(), row.argv);
    EXPECT_EQ(runs[0]["stdin"], row.stdin_text);
    EXPECT_EQ(runs[0]["cwd"], row.cwd.empty() ? current_dir() : row.cwd);
    EXPECT_EQ(runs[0]["env"], Json({{"FORCE_COLOR", "0"}, {"NO_COLOR", "1"}}));
  }
}

TEST(SendToClaude, PlainReplyThroughTheDispatcher) {
  FakeClaude fake;
  fake.control({{"reply", "Line one\nLine two\n"}});
  test::ScopedPathPrefix on_path(fake.dir());
  auto reply = test::invoke("send_to_claude", {{"options", {{"prompt", "hi"}}}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json({{"content", "Line one\nLine two\n"}, {"model", nullptr}, {"usage", nullptr}}));
}

// Content and usage are read apart from each other. A result of 5 is no text, so the whole output
// becomes the content, yet its usage of 1 output token still counts; in turn a bad usage gives
// null and leaves the content alone.
TEST(SendToClaude, JsonOutputContentAndUsage) {
  struct Row {
    const char* name;
    std::string stdout_text;
    Json content;  // null: the whole output
    Json usage;
  };
  // One bad count spoils the whole usage: 1.5, the text "3" and 9223372036854775808, one above the
  // largest signed 64-bit integer, all give null. Either spelling of a field will do, but both at
  // once, or one key twice, is refused, though a repeated key elsewhere is not. An array of two is
  // read by position, input first: [4,null] gives 4 and null, and [4,5,6] is refused.
  const Row rows[] = {
      {"result and snake usage with a cache counter",
       R"({"type":"result","result":"Looks good","usage":{"input_tokens":12,"output_tokens":3,"cache_read_input_tokens":9}})"
       "\n",
       "Looks good", {{"inputTokens", 12}, {"outputTokens", 3}}},
      {"camel usage", R"({"result":"R","usage":{"inputTokens":1,"outputTokens":2}})", "R",
       {{"inputTokens", 1}, {"outputTokens", 2}}},
      {"array usage", R"({"result":"R","usage":[4,null]})", "R", {{"inputTokens", 4}, {"outputTokens", nullptr}}},
      {"array usage of three", R"({"result":"R","usage":[4,5,6]})", "R", nullptr},
      {"only output tokens", R"({"result":"R","usage":{"output_tokens":7}})", "R",
       {{"inputTokens", nullptr}, {"outputTokens", 7}}},
      {"both spellings of one field", R"({"result":"R","usage":{"input_tokens":5,"inputTokens":6}})", "R", nullptr},
      {"same key twice", R"({"result":"R","usage":{"output_tokens":5,"output_tokens":6}})", "R", nullptr},
      {"repeated key elsewhere does not matter", R"({"result":"R","x":1,"x":2,"usage":{"output_tokens":5}})", "R",
       {{"inputTokens", nullptr}, {"outputTokens", 5}}},
      {"fraction", R"({"result":"R","usage":{"input_tokens":1.5}})", "R", nullptr},
      {"beyond 64 bits", R"({"result":"R","usage":{"input_tokens":9223372036854775808}})", "R", nullptr},
      {"lowest 64-bit integer", R"({"result":"R","usage":{"input_tokens":-9223372036854775808}})", "R",
       {{"inputTokens", INT64_MIN}, {"outputTokens", nullptr}}},
      {"text count", R"({"result":"R","usage":{"input_tokens":"3"}})", "R", nullptr},
      {"usage of another kind", R"({"result":"R","usage":"none"})", "R", nullptr},
      {"no usage", R"({"result":"R"})", "R", nullptr},
      {"result is a number", R"({"result":5,"usage":{"output_tokens":1}})", nullptr,
       {{"inputTokens", nullptr}, {"outputTokens", 1}}},
      {"progress line before the document", "working...\n{\"result\":\"R\"}", nullptr, nullptr},
      {"not JSON", "plain words", nullptr, nullptr},
      {"nested too deep to read", R"({"result":"R","x":)" + std::string(300, '[') + std::string(300, ']') + "}",
       nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    // Given as raw text and not as a JSON value: a repeated key or a progress line before the
    // document would not survive in one.
    fake.control({{"stdout", row.stdout_text}});
    SendOptions o;
    o.prompt = "P";
    o.output_format = "json";
    auto reply = send_to_claude(o, only(fake));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["content"], row.content.is_null() ? Json(row.stdout_text) : row.content);
    EXPECT_EQ((*reply)["usage"], row.usage);
    EXPECT_EQ((*reply)["model"], nullptr);
  }
}

// The kind of output that json mode takes apart comes back whole here. `model` in the reply is the
// one asked for, as the output does not name any.
TEST(SendToClaude, PlainModeKeepsAJsonOutputWhole) {
  FakeClaude fake;
  const std::string doc = R"({"result":"R","usage":{"output_tokens":1}})";
  fake.control({{"stdout", doc}});
  SendOptions o;
  o.prompt = "P";
  o.output_format = "text";
  o.model = "opus";
  auto reply = send_to_claude(o, only(fake));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json({{"content", doc}, {"model", "opus"}, {"usage", nullptr}}));
}

// The message is taken from stderr before stdout, and in json mode from the failing result before
// stderr. A warning or notice about the model is set aside while there is something else to
// report, and is the message when it stands alone.
TEST(SendToClaude, FailuresOfTheTool) {
  const std::string sign_in = "Please authenticate Claude Code first. Click 'Authenticate' to sign in.";
  struct Row {
    const char* name;
    Json control;
    std::string format;
    std::string expected;
    std::optional<std::string> model = std::nullopt;
  };
  const std::string warning = "\u26a0 claude-opus-4-1 is automatically remapped to Opus 5.5 \u2026";
  // The notice has a second line, a tag and a JSON record, which the row expecting the whole text
  // adds.
  const std::string unknown_model_notice =
      "Claude Code doesn't recognize the model \"my-gateway-model\", so it assumes a context window of 1m tokens. "
      "Update Claude Code, or see https://code.claude.com/docs/en/model-config#correct-the-window-for-a-gateway-or-"
      "custom-model-id to set the window.";
  // Where the text is cut, the count covers what the tool wrote, not what was kept: 17 << 20 is
  // 17825792 bytes, of which 16777216 are kept and 1048576 dropped, and the note names the sum. A
  // tool that said nothing gives the bare prefix, whether it exited or was killed by a signal.
  const Row rows[] = {
      {"rate limit on stderr", {{"stderr", "API Error: 429 rate limit"}, {"exit", 1}}, "", 
       "Rate limited. Please wait a moment before trying again."},
      {"nothing said", {{"stdout", ""}, {"exit", 1}}, "", "CLI error: "},
      {"unclassified stderr", {{"stderr", "  boom \n"}, {"exit", 3}}, "", "CLI error: boom"},
      {"stderr wins over stdout", {{"stdout", "not logged in"}, {"stderr", "disk full"}, {"exit", 1}}, "",
       "CLI error: disk full"},
      {"not signed in, plain", {{"logged_out", true}}, "", sign_in},
      {"not signed in, json", {{"logged_out", true}}, "json", sign_in},
      // The tool warns on stderr of a model it remaps; the failure is what
      // it says beside the warning.
      {"not signed in, a remapped model, plain", {{"logged_out", true}}, "", sign_in, "claude-opus-4-1"},
      {"not signed in, a remapped model, json", {{"logged_out", true}}, "json", sign_in,
       "claude-3-5-sonnet-20241022"},
      {"a warning beside an unclassified failure", {{"stderr", "disk full\n"}, {"exit", 1}}, "",
       "CLI error: disk full", "claude-opus-4-1"},
      {"a warning beside an unclassified stdout", {{"stdout", "boom\n"}, {"exit", 1}}, "", "CLI error: boom",
       "claude-opus-4-1"},
      {"a warning alone is all the tool said", {{"stdout", ""}, {"exit", 1}}, "", "CLI error: " + warning,
       "claude-opus-4-1"},
      // Given a model id it does not recognise (a gateway's or a custom
      // one), the tool writes a notice to stderr; the failure is what it
      // reports on stdout, in its result.
      {"not signed in, an unknown model, plain", {{"logged_out", true}}, "", sign_in, "my-gateway-model"},
      {"not signed in, an unknown model, json", {{"logged_out", true}}, "json", sign_in, "my-gateway-model"},
      {"a notice beside an unclassified failure", {{"stderr", "disk full\n"}, {"exit", 1}}, "", "CLI error: disk full",
       "my-gateway-model"},
      {"a notice alone is all the tool said", {{"stdout", ""}, {"exit", 1}}, "",
       "CLI error: " + unknown_model_notice + "\n[claude-code:unrecognized_model] "
       "{\"model\":\"my-gateway-model\",\"query_source\":\"sdk\"}",
       "my-gateway-model"},
      // The result the tool prints in json mode is its own account of the
      // failure, whatever else stderr holds.
      {"json: the failure the result reports, before stderr",
       {{"result", {{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"result", "Not logged in"}}},
        {"stderr", "something else\n"},
        {"exit", 1}},
       "json", sign_in},
      {"killed by a signal", {{"stdout", ""}, {"signal", 9}}, "", "CLI error: "},
      {"a long unclassified stderr is cut, saying so",
       {{"stderr", std::string(10000, 'x')}, {"exit", 1}}, "",
       "CLI error: " + std::string(4096, 'x') + " \u2026 (cut: the first 4096 of 10000 bytes are shown)"},
      // The runner keeps 16 MiB of stderr; the note counts what it dropped.
      {"stderr past the runner's cap", {{"stdout", ""}, {"flood", 17 << 20}, {"exit", 1}}, "",
       "CLI error: " + std::string(4096, 'e') + " \u2026 (cut: the first 4096 of 17825792 bytes are shown)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    fake.control(row.control);
    SendOptions o;
    o.prompt = "P";
    if (!row.format.empty()) o.output_format = row.format;
    o.model = row.model;
    auto reply = send_to_claude(o, only(fake));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), row.expected);
  }
}

// The order is tool, model, folder. Rows with two faults prove it: without a tool the bad model -x
// is not mentioned, and with -x and a plain folder the model is reported. A missing folder gets
// the same message as one without .git.
TEST(SendToClaude, ChecksInOrderBeforeStarting) {
  FakeClaude fake;
  auto plain = test::TempDir();
  struct Row {
    const char* name;
    bool tool_present;
    std::optional<std::string> model;
    std::optional<std::string> dir;
    std::string expected;
  };
  const Row rows[] = {
      {"no tool hides a bad model", false, "-x", std::nullopt, "Claude CLI not found"},
      {"bad model before the folder", true, "-x", plain.str(), "Invalid model"},
      {"model ending in a line feed", true, "opus\n", std::nullopt, "Invalid model"},
      {"folder without .git", true, std::nullopt, plain.str(), "Working directory is not a git repository"},
      {"missing folder", true, std::nullopt, "/nonexistent/folder", "Working directory is not a git repository"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SendOptions o;
    o.prompt = "P";
    o.model = row.model;
    o.working_dir = row.dir;
    RunSettings s = only(fake);
    if (!row.tool_present) s.candidates = {"/nonexistent/claude"};
    auto reply = send_to_claude(o, s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), row.expected);
  }
  // The one fake serves the whole table, so a run started by any row would show here. The version
  // probe is not counted among these runs.
  EXPECT_TRUE(fake.print_runs().empty());
}

// A .git that is a file, as in linked worktrees and submodules, must do as well as a folder. It
// points to a place this test does not create, so the check rests on the entry itself and not on
// what it refers to.
TEST(SendToClaude, WorkingFolderWithGitFileIsAccepted) {
  FakeClaude fake;
  test::TempDir dir;
  std::ofstream(dir.path() / ".git") << "gitdir: /somewhere/else\n";
  SendOptions o;
  o.prompt = "P";
  o.working_dir = dir.str();
  auto reply = send_to_claude(o, only(fake));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(fake.print_runs().at(0)["cwd"], dir.str());
}

TEST(SendToClaude, RepositoryCannotSupplyItsOwnTool) {
  FakeClaude fake;
  auto repo = test::TestRepo::init();
  const auto marker = repo.path() + "/ran";
  repo.write("claude", "#!/bin/sh\ntouch '" + marker + "'\necho planted\n");
  // Without the execute permission the planted file could not run at all, and the test would
  // succeed for the wrong reason.
  std::filesystem::permissions(repo.path() + "/claude", std::filesystem::perms::owner_all);
  // A relative search-path entry would find the repository's file once the
  // child is in the repository.
  test::ScopedPathPrefix dot(".");
  test::ScopedPathPrefix on_path(fake.dir());
  SendOptions o;
  o.prompt = "P";
  o.working_dir = repo.path();
  RunSettings s;
  s.candidates = {"claude"};
  auto reply = send_to_claude(o, s);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["content"], "No issues found.\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(fake.print_runs().size(), 1u);
}

// The hanging tool has a grandchild as well, so the reply must come without waiting for the
// processes to end by themselves. A timeout of 0 is a deadline that has already come, not the lack
// of one.
TEST(SendToClaude, DeadlineKillsTheTool) {
  struct Row {
    std::uint64_t timeout_ms;
  };
  for (const Row row : {Row{0}, Row{150}}) {
    SCOPED_TRACE(row.timeout_ms);
    FakeClaude fake;
    fake.control({{"hang", true}, {"grandchild", true}});
    SendOptions o;
    o.prompt = "P";
    o.timeout_ms = row.timeout_ms;
    // Taken around the whole call, finding the tool included, so it is good for a lower bound
    // alone. The steady clock does not jump when the system time is set.
    auto t0 = std::chrono::steady_clock::now();
    auto reply = send_to_claude(o, only(fake));
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Request timed out");
    // Never before the deadline; that it ends at all is the deadline's work,
    // since the tool hangs for ever.
    EXPECT_GE(took, std::chrono::milliseconds(row.timeout_ms));
  }
}

// The third value is just over the edge: 9.3e12 ms are 9.3e18 ns, while a signed 64-bit count ends
// at about 9.22e18. The other two are far beyond it. A deadline that wrapped round could lie in
// the past and end the run at once.
TEST(SendToClaude, NoLimitTimeoutsAreNoDeadline) {
  // Natural "no limit" values overflow the clock; they must not time out.
  for (std::uint64_t ms : {std::numeric_limits<std::uint64_t>::max(), (std::uint64_t{1} << 53) - 1,
                           std::uint64_t{9'300'000'000'000}}) {
    SCOPED_TRACE(ms);
    FakeClaude fake;
    SendOptions o;
    o.prompt = "P";
    o.timeout_ms = ms;
    auto reply = send_to_claude(o, only(fake));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["content"], "No issues found.\n");
  }
}

// The application has to be a process of its own here, since killing it must not end the test. The
// fake writes its process id to a file, and the test climbs from that id to the application by
// name, because run_process is still blocked in the other thread and has handed nothing back.
TEST(SendToClaude, TheToolEndsWhenTheApplicationDies) {
  // The application (here tarnwell-invoke) is killed outright while the
  // tool works; the tool must not live on. One that ignores SIGTERM is
  // ended with SIGKILL after the grace.
  for (bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term);
    FakeClaude fake;
    const std::string pid_file = (fake.root() / "tool.pid").string();
    fake.control({{"pid_file", pid_file}, {"hang", true}, {"ignore_term", ignores_term}});
    test::ScopedPathPrefix on_path(fake.dir());
    // run_process returns once the application has ended, so it needs a thread of its own while
    // this one looks for the tool.
    std::thread driver([] {
      ProcessRequest app;
      app.argv = {test::invoke_path(), "send_to_claude", R"({"options":{"prompt":"P"}})"};
      (void)run_process(app);
    });
    // Waits up to 6000 * 10 ms, one minute. If the file is there but still empty, reading fails
    // and leaves -1, so the loop goes on.
    pid_t tool = -1;
    for (int i = 0; i < 6000 && tool < 0; ++i) {
      if (std::ifstream in(pid_file); in) in >> tool;
      if (tool < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(tool, 0);
    // The tool's run has a parent of its own between it and the application.
    const pid_t app = test::ancestor_named(tool, "tarnwell-invoke");
    // Must be above 1 before it goes to kill: 0 and negative ids address whole groups of
    // processes, and 1 is the system's first process.
    ASSERT_GT(app, 1);
    // SIGKILL cannot be caught, so the application gets no chance to stop the tool itself;
    // something outside it has to.
    ASSERT_EQ(::kill(app, SIGKILL), 0);
    driver.join();
    const bool gone = test::wait_until_gone(tool);
    EXPECT_TRUE(gone);
    if (!gone) ::kill(tool, SIGKILL);
  }
}

TEST(ClaudeRuns, NothingTheToolStartedOutlivesTheRun) {
  // Every run of the tool, the --version probes included, leaves a process
  // that let go of the pipes (in the tool's session, or in one of its own
  // that no signal to the tool's group reaches); each must be gone once its
  // command replied.
  auto repo = test::TestRepo::init();
  struct Row {
    const char* command;
    Json args;
    std::size_t runs;  // the probe, then the run itself
    bool own_session;
  };
  // check_claude_cli stops after asking for the version, hence one run; the others find the tool
  // and then use it, hence two.
  const Row rows[] = {
      {"check_claude_cli", Json::object(), 1, false},
      {"send_to_claude", {{"options", {{"prompt", "P"}}}}, 2, false},
      {"send_to_claude_streaming", {{"options", {{"prompt", "P"}}}, {"onEvent", "__CHANNEL__:1"}}, 2, false},
      {"list_claude_models", Json::object(), 2, false},
      {"run_agentic_review",
       {{"options", {{"repoPath", repo.path()}, {"prompt", "P"}}}, {"onEvent", "__CHANNEL__:1"}}, 2, false},
      {"send_to_claude", {{"options", {{"prompt", "P"}}}}, 2, true},
      {"send_to_claude_streaming", {{"options", {{"prompt", "P"}}}, {"onEvent", "__CHANNEL__:1"}}, 2, true},
      {"run_agentic_review",
       {{"options", {{"repoPath", repo.path()}, {"prompt", "P"}}}, {"onEvent", "__CHANNEL__:1"}}, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + (row.own_session ? ", a helper that called setsid" : ""));
    FakeClaude fake;
    const std::string pid_file = (fake.root() / "background.pids").string();
    fake.control({{"background", pid_file}, {"background_setsid", row.own_session}});
    test::ScopedPathPrefix on_path(fake.dir());
    std::vector<Json> events;
    (void)test::invoke(row.command, row.args, &events);
    const auto pids = test::pids_in_file(pid_file);
    // Shows that the runs did leave their helpers; without the count, a fake that started none
    // would pass.
    EXPECT_EQ(pids.size(), row.runs);
    for (pid_t pid : pids) {
      // Gone already: the reply waits for it.
      const bool gone = test::process_gone(pid);
      EXPECT_TRUE(gone) << pid;
      // Only a live one: the id of one that ended may already be another's.
      if (!gone) ::kill(pid, SIGKILL);
    }
  }
}

TEST(SendToClaude, HeavyTrafficCompletes) {
  struct Row {
    const char* name;
    Json control;
    std::size_t prompt_size;
    std::size_t min_content;
  };
  // The large prompt is 8388608 bytes, and the tool writes 1048576 before it reads; a Linux pipe
  // holds 65536 by default, so neither side can finish unless the other is served at the same
  // time.
  const Row rows[] = {
      {"megabytes on both pipes", {{"flood", 4 << 20}}, 10, 4u << 20},
      // The tool writes before it reads: a prompt written whole before
      // reading would deadlock once both pipe buffers are full.
      {"large prompt to a tool that writes first", {{"write_first", 1 << 20}}, 8u << 20, 1u << 20},
      {"a grandchild keeps the pipes open", {{"grandchild", true}}, 10, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    fake.control(row.control);
    SendOptions o;
    o.prompt = std::string(row.prompt_size, 'p');
    // Turns a deadlock into a failed row instead of a test that hangs.
    o.timeout_ms = 20000;
    auto reply = send_to_claude(o, only(fake));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_GE((*reply)["content"].get<std::string>().size(), row.min_content);
    EXPECT_EQ(fake.print_runs().at(0)["stdin"].get<std::string>().size(), row.prompt_size);
  }
}

// Refused options come back with the argument and the command in front. A null prompt is an error,
// unlike a null model, and a wrong type is reported even when the prompt is missing too:
// {"explore": 1} names the type.
TEST(SendToClaude, OptionsAreReadByTheirOwnRules) {
  const std::string prefix = "invalid args `options` for command `send_to_claude`: ";
  struct Row {
    const char* name;
    Json options;
    std::string expected;
  };
  const Row rows[] = {
      {"missing prompt", {{"model", "opus"}}, "missing field `prompt`"},
      {"prompt null", {{"prompt", nullptr}}, "invalid type: null, expected a string"},
      {"prompt a number", {{"prompt", 5}}, "invalid type: integer `5`, expected a string"},
      {"timeout negative", {{"prompt", "P"}, {"timeoutMs", -1}}, "invalid value: integer `-1`, expected u64"},
      {"timeout fraction", {{"prompt", "P"}, {"timeoutMs", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {"explore text", {{"prompt", "P"}, {"explore", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {"type error before missing field", {{"explore", 1}}, "invalid type: integer `1`, expected a boolean"},
      {"not a record", "P", "invalid type: string \"P\", expected struct ClaudeSendOptions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = test::invoke("send_to_claude", {{"options", row.options}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), prefix + row.expected);
  }
}

// Fields go by position: prompt first, model third, timeout_ms fourth, explore seventh. Unset ones
// have to be written as null, since a shorter list is refused by its length, and a longer one with
// another message.
TEST(SendToClaude, ArrayFormOfTheOptions) {
  struct Row {
    const char* name;
    Json value;
    std::string error;  // empty: accepted
  };
  const Row rows[] = {
      {"seven elements", Json::array({"P", nullptr, "opus", 5, nullptr, nullptr, true}), ""},
      {"three elements", Json::array({"P", nullptr, nullptr}),
       "invalid length 3, expected struct ClaudeSendOptions with 7 elements"},
      {"eight elements", Json::array({"P", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1}),
       "invalid length 8, expected fewer elements in array"},
      {"wrong type inside", Json::array({"P", 1, nullptr, nullptr, nullptr, nullptr, nullptr}),
       "invalid type: integer `1`, expected a string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto o = read_send_options(row.value);
    if (row.error.empty()) {
      ASSERT_TRUE(o.ok()) << o.error();
      EXPECT_EQ(o->prompt, "P");
      EXPECT_EQ(o->model, "opus");
      EXPECT_EQ(o->timeout_ms, 5u);
      EXPECT_EQ(o->explore, true);
    } else {
      ASSERT_FALSE(o.ok());
      EXPECT_EQ(o.error(), row.error);
    }
  }
}

}  // namespace
}  // namespace tw::claude
