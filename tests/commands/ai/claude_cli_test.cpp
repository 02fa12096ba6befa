/*
 * Checks the pieces that the commands running the tool share: where the tool is looked for, which
 * candidate is taken, how its failure text becomes a message, which model names are refused, and
 * how input and arguments are put together. The search is tested with real child processes, fakes
 * whose behaviour is scripted per case; the rest are direct calls on plain values. Lists are
 * compared with their order, since a candidate's position decides which tool is used.
 */
#include "commands/ai/claude_cli.hpp"

#include <gtest/gtest.h>

#include "support/fake_claude.hpp"

namespace tw::claude {
namespace {

using namespace std::chrono_literals;
using test::FakeClaude;

// The bare name comes first, so the search path is tried before the fixed places. Without a usable
// HOME the three folders below it drop out, and three of the six candidates remain.
TEST(ClaudeCandidates, OrderWithAndWithoutHome) {
  struct Row {
    const char* name;
    const char* home;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"no HOME", nullptr, {"claude", "/usr/local/bin/claude", "/usr/bin/claude"}},
      {"HOME set",
       "/home/ann",
       {"claude", "/home/ann/.npm-global/bin/claude", "/home/ann/node_modules/.bin/claude",
        "/home/ann/.local/share/pnpm/claude", "/usr/local/bin/claude", "/usr/bin/claude"}},
      {"HOME ending in a slash is joined as text",
       "/h/",
       {"claude", "/h//.npm-global/bin/claude", "/h//node_modules/.bin/claude", "/h//.local/share/pnpm/claude",
        "/usr/local/bin/claude", "/usr/bin/claude"}},
      {"HOME not valid UTF-8", "/home/\xff", {"claude", "/usr/local/bin/claude", "/usr/bin/claude"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(candidates_for_home(row.home), row.expected);
  }
}

// Four candidates: a missing file, a tool that exits with 1, one that answers, and one that is not
// reached. The search stops at the first success, and the version loses the blanks around it.
TEST(ClaudeLocate, FirstCandidateThatAnswersVersionWins) {
  FakeClaude broken("a"), working("b"), later("c");
  broken.control({{"version_exit", 1}});
  working.control({{"version", "  2.1.347 (Claude Code)\n"}});
  RunSettings s;
  s.candidates = {"/nonexistent/claude", broken.path(), working.path(), later.path()};
  auto found = find_claude_cli(s);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, working.path());
  EXPECT_EQ(found->program, working.path());
  EXPECT_EQ(found->version, "2.1.347 (Claude Code)");
  EXPECT_EQ(broken.runs().size(), 1u);
  EXPECT_EQ(working.runs().at(0)["argv"], Json::array({"--version"}));
  EXPECT_TRUE(later.runs().empty()) << "a later candidate must not be started";
}

// The exit status decides, not the text: an empty version still counts as found. In the UTF-8 row
// c3 opens a two-byte character that the following line feed does not complete, so it is replaced
// by U+FFFD, and the line feed is trimmed.
TEST(ClaudeLocate, VersionOutcomes) {
  struct Row {
    const char* name;
    Json control;
    bool found;
    std::string version;
  };
  const Row rows[] = {
      {"empty output, success", {{"version", ""}}, true, ""},
      {"invalid UTF-8 replaced", {{"version_hex", "322e30c30a"}}, true, "2.0\xEF\xBF\xBD"},
      {"non-zero exit", {{"version_exit", 2}}, false, ""},
      {"probe that never ends", {{"version_hang", true}}, false, ""},
      // Ended at the cap, long before its time limit.
      {"probe that floods its output", {{"version_flood", true}}, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClaude fake;
    fake.control(row.control);
    RunSettings s;
    s.candidates = {fake.path()};
    // Short only where the bound itself is the case: a busy machine may
    // take longer than that to start a probe that does answer.
    s.probe_timeout = row.control.contains("version_hang") ? 200ms : 60s;
    auto found = find_claude_cli(s);
    EXPECT_EQ(found.has_value(), row.found);
    if (found) {
      EXPECT_EQ(found->version, row.version);
    }
  }
}

// `path` keeps the candidate as listed and `program` holds the file it led to, so the two differ
// for a bare name and agree for a full path.
TEST(ClaudeLocate, BareNameIsFoundOnTheSearchPathAndResolvedToAFile) {
  FakeClaude fake;
  test::ScopedPathPrefix on_path(fake.dir());
  RunSettings s;
  s.candidates = {"claude"};
  auto found = find_claude_cli(s);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, "claude");
  EXPECT_EQ(found->program, fake.path());
}

TEST(ClaudeLocate, NothingAnswers) {
  RunSettings s;
  s.candidates = {"/nonexistent/a/claude", "/nonexistent/b/claude"};
  EXPECT_FALSE(find_claude_cli(s).has_value());
}

// A text that fits several groups shows their order: the broken connection with a 401 is a sign-in
// failure, and `connection timeout` is a timeout and not a network error. Text of no group is
// trimmed at both ends, and its inner blanks stay.
TEST(ClaudeErrors, FriendlyMessagesByGroupInOrder) {
  const std::string install = "Claude Code CLI is not installed. Install with: npm install -g @anthropic-ai/claude-code";
  const std::string sign_in = "Please authenticate Claude Code first. Click 'Authenticate' to sign in.";
  const std::string rate = "Rate limited. Please wait a moment before trying again.";
  const std::string timeout = "Request timed out. Try a smaller prompt or increase timeout in settings.";
  const std::string network = "Network error. Please check your internet connection.";
  struct Row {
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"sh: claude: command not found", install},
      {"'claude' is not recognized as an internal command", install},
      {"Not logged in \xC2\xB7 Please run /login", sign_in},
      {"NOT LOGGED IN", sign_in},
      {"Error: not authenticated", sign_in},
      {"please log in again", sign_in},
      {"401 Unauthorized over a broken connection", sign_in},
      {"API Error: 429 Too Many Requests", rate},
      {"Rate limit reached", rate},
      {"connection timeout", timeout},
      {"Network unreachable", network},
      {"Connection refused", network},
      {"  Something  odd\thappened \n", "CLI error: Something  odd\thappened"},
      {"", "CLI error: "},
      {" \n\t", "CLI error: "},
      // Lower-casing is Unicode's: the Kelvin sign becomes a plain k.
      {"NETWOR\xE2\x84\xAA DOWN", network},
      // A long text is quoted up to its bound, never splitting a character.
      {"a" + std::string(6000, 'x'), "CLI error: a" + std::string(4095, 'x') +
                                         " \u2026 (cut: the first 4096 of 6001 bytes are shown)"},
      {[] {
         // One byte and 3000 two-byte characters make 6001 bytes, with the characters ending at
         // odd offsets.
         std::string t = "a";
         for (int i = 0; i < 3000; ++i) t += "\xC3\xA9";
         return t;
       }(),
       [] {
         // The bound of 4096 falls inside a character, so the cut goes back to 1 + 2 * 2047 = 4095
         // bytes.
         std::string t = "CLI error: a";
         for (int i = 0; i < 2047; ++i) t += "\xC3\xA9";
         return t + " \u2026 (cut: the first 4095 of 6001 bytes are shown)";
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(friendly_cli_error(row.text), row.expected);
  }
  // Bytes that never arrived (stderr past the runner's cap) are counted.
  EXPECT_EQ(friendly_cli_error(" boom ", 10), "CLI error: boom \u2026 (cut: the first 4 of 14 bytes are shown)");
}

TEST(ClaudeModelName, RefusesWhatCouldBecomeAnOptionOrBreakALine) {
  struct Row {
    std::string model;
    bool ok;
  };
  // A dash is refused at the start but not at the end, and a space inside is accepted. The length
  // 7 keeps the NUL in the string, which would otherwise end at `son`.
  const Row rows[] = {
      {"", false},
      {"-p", false},
      {"--model", false},
      {"sonnet\n", false},
      {"son\rnet", false},
      {std::string("son\0net", 7), false},
      {"claude-sonnet-4-6", true},
      {"sonnet[1m]", true},
      {"my model", true},
      {"a-", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    auto s = validate_model_name(row.model);
    EXPECT_EQ(s.ok(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(s.error(), "Invalid model");
    }
  }
}

// Absent and empty are different: no system prompt leaves the input as it is, an empty one still
// puts the separator before it.
TEST(ClaudeInput, SystemPromptSeparator) {
  EXPECT_EQ(compose_input(std::nullopt, "P"), "P");
  EXPECT_EQ(compose_input(std::string(""), "P"), "\n\n---\n\nP");
  EXPECT_EQ(compose_input(std::string("S"), "P"), "S\n\n---\n\nP");
}

// Both sets hold --no-session-persistence, but the isolation step adds it just when the list lacks
// it. It must therefore come after the explore step: `a` has the flag once, in the explore block,
// and `b` gets it at the end.
TEST(ClaudeArgs, ExploreAndIsolationArguments) {
  std::vector<std::string> a{"--print"};
  push_explore_args(a);
  push_isolation_args(a);
  EXPECT_EQ(a, (std::vector<std::string>{"--print", "--tools", "Read,Grep,Glob", "--disallowedTools", "mcp__*",
                                         "--permission-mode", "dontAsk", "--no-session-persistence",
                                         "--setting-sources", "user", "--strict-mcp-config"}));
  std::vector<std::string> b{"--print"};
  push_isolation_args(b);
  EXPECT_EQ(b, (std::vector<std::string>{"--print", "--setting-sources", "user", "--strict-mcp-config",
                                         "--no-session-persistence"}));
}

}  // namespace
}  // namespace tw::claude
