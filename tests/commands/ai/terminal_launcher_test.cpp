#include "commands/ai/terminal_launcher.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tw::claude {
namespace {

TEST(TerminalLauncher, FirstInstalledEmulatorWithItsOwnArguments) {
  struct Row {
    const char* name;
    std::set<std::string> installed;
    std::vector<std::string> expected;  // empty: none
  };
  const Row rows[] = {
      {"all installed", {"x-terminal-emulator", "gnome-terminal", "konsole", "xterm"},
       {"/bin/x-terminal-emulator", "-e", "claude"}},
      {"gnome-terminal before konsole", {"gnome-terminal", "konsole"}, {"/bin/gnome-terminal", "--", "claude"}},
      {"konsole", {"konsole", "xterm"}, {"/bin/konsole", "-e", "claude"}},
      {"xterm only", {"xterm"}, {"/bin/xterm", "-e", "claude"}},
      {"none", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinuxTerminalLauncher launcher([&](std::string_view name) -> std::optional<std::string> {
      if (row.installed.count(std::string(name))) return "/bin/" + std::string(name);
      return std::nullopt;
    });
    auto argv = launcher.command_line();
    if (row.expected.empty()) {
      EXPECT_FALSE(argv.has_value());
      auto s = launcher.open_sign_in();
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
  LinuxTerminalLauncher launcher([](std::string_view) -> std::optional<std::string> { return "/nonexistent/xterm"; });
  auto s = launcher.open_sign_in();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Failed to open terminal: No such file or directory")) << s.error();
}

TEST(TerminalLauncher, MacCommandLine) {
  auto argv = MacTerminalLauncher::command_line();
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], "osascript");
  EXPECT_EQ(argv[1], "-e");
  EXPECT_EQ(argv[2], "tell app \"Terminal\" to do script \"claude\"");
  EXPECT_EQ(argv[2].size(), 41u);
}

}  // namespace
}  // namespace tw::claude
