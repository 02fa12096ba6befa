/*
 * Checks which terminal emulator is picked for signing in and the exact arguments it is started
 * with. The lookup of emulators is a function passed to the launcher, so results do not depend on
 * what the machine has installed. The program path stays a separate argument on both platforms
 * instead of being pasted into a script. The last test joins this with open_claude_auth, which
 * chooses the program to run.
 */
#include "commands/ai/terminal_launcher.hpp"

#include <gtest/gtest.h>

#include <set>

#include "commands/ai/claude_status.hpp"
#include "support/fake_claude.hpp"

namespace tw::claude {
namespace {

// A program path that a shell would split and expand: it must reach the
// terminal as one value, never as shell text.
const std::string kProgram = "/home/a b/$(touch x)';\"/.npm-global/bin/claude";

TEST(TerminalLauncher, FirstInstalledEmulatorWithItsOwnArguments) {
  struct Row {
    const char* name;
    std::set<std::string> installed;
    std::vector<std::string> expected;  // empty: none
  };
  // With sh -c, the first argument after the command text becomes $0. The path is thus expanded
  // once, inside quotes, and its spaces, quotes and $( ) stay plain characters.
  const std::vector<std::string> run{"/bin/sh", "-c", "exec \"$0\"", kProgram};
  // Only the head differs between emulators: gnome-terminal takes "--" before the command, the
  // others "-e".
  auto with_run = [&](std::vector<std::string> head) {
    head.insert(head.end(), run.begin(), run.end());
    return head;
  };
  const Row rows[] = {
      {"all installed", {"x-terminal-emulator", "gnome-terminal", "konsole", "xterm"},
       with_run({"/bin/x-terminal-emulator", "-e"})},
      {"gnome-terminal before konsole", {"gnome-terminal", "konsole"}, with_run({"/bin/gnome-terminal", "--"})},
      {"konsole", {"konsole", "xterm"}, with_run({"/bin/konsole", "-e"})},
      {"xterm only", {"xterm"}, with_run({"/bin/xterm", "-e"})},
      {"none", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookup turns a name into a path, so the expected list starts with "/bin/xterm" and not
    // "xterm".
    LinuxTerminalLauncher launcher([&](std::string_view name) -> std::optional<std::string> {
      if (row.installed.count(std::string(name))) return "/bin/" + std::string(name);
      return std::nullopt;
    });
    // command_line() is enough to check the arguments. open_sign_in() is called only in the row
    // without an emulator, where there is nothing to start.
    auto argv = launcher.command_line(kProgram);
    if (row.expected.empty()) {
      EXPECT_FALSE(argv.has_value());
      auto s = launcher.open_sign_in(kProgram);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(),
                "Failed to open terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, "
                "konsole, xterm)");
    } else {
      ASSERT_TRUE(argv.has_value());
      EXPECT_EQ(*argv, row.expected);
    }
  }
}

TEST(TerminalLauncher, EmulatorThatCannotStart) {
  // The lookup reports an emulator at a path that does not exist, so the failure comes from
  // starting it and carries the system's own error text.
  LinuxTerminalLauncher launcher([](std::string_view) -> std::optional<std::string> { return "/nonexistent/xterm"; });
  auto s = launcher.open_sign_in("claude");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Failed to open terminal: No such file or directory")) << s.error();
}

TEST(TerminalLauncher, MacCommandLine) {
  // Each -e adds one line of the script, and what follows them is passed to it as argv. "quoted
  // form of" is needed because do script hands its text to a shell.
  EXPECT_EQ(MacTerminalLauncher::command_line(kProgram),
            (std::vector<std::string>{"osascript", "-e", "on run argv", "-e",
                                      "tell app \"Terminal\" to do script (quoted form of item 1 of argv)", "-e",
                                      "end run", kProgram}));
}

// Notes the program it is asked to run and opens no terminal, so the choice made by
// open_claude_auth can be read afterwards.
class RecordingLauncher : public TerminalLauncher {
 public:
  Status open_sign_in(const std::string& program) const override {
    programs.push_back(program);
    return {};
  }
  // Mutable because open_sign_in() is const in the interface.
  mutable std::vector<std::string> programs;
};

TEST(SignIn, RunsTheToolThatWasFound) {
  // Found only in a home location, which a terminal's search path lacks.
  test::FakeClaude fake(".npm-global/bin");
  std::vector<std::string> at_home = candidates_for_home(fake.root().c_str());
  at_home.erase(at_home.begin());  // not the search path: a real tool there would win
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    std::string program;
  };
  // A tool that is not found does not stop the sign-in: the bare name is passed on.
  const Row rows[] = {
      {"found under a home location", at_home, fake.path()},
      {"not found: the bare name", {"/nonexistent/claude"}, "claude"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunSettings s;
    s.candidates = row.candidates;
    RecordingLauncher launcher;
    ASSERT_TRUE(open_claude_auth(launcher, s).ok());
    // Comparing the whole vector also shows that the launcher was called exactly once.
    EXPECT_EQ(launcher.programs, std::vector<std::string>{row.program});
    LinuxTerminalLauncher xterm([](std::string_view name) -> std::optional<std::string> {
      if (name == "xterm") return "/usr/bin/xterm";
      return std::nullopt;
    });
    // Follows the chosen program to the final arguments: the full path found under the home
    // location must arrive there unchanged.
    EXPECT_EQ(xterm.command_line(launcher.programs.at(0)),
              (std::vector<std::string>{"/usr/bin/xterm", "-e", "/bin/sh", "-c", "exec \"$0\"", row.program}));
  }
}

}  // namespace
}  // namespace tw::claude
