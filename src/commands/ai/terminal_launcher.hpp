#pragma once
// Opening a terminal that runs the Claude Code sign-in (the tool itself, by
// the program found), behind one small interface with a Linux and a macOS
// implementation. The terminal is started and not waited for. The program
// reaches it as a value of its own: no shell text is ever built from it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tw::claude {

class TerminalLauncher {
 public:
  virtual ~TerminalLauncher() = default;
  // Runs `program` (an absolute path, or the bare name "claude") in a new
  // terminal. Fails with "Failed to open terminal: <error>".
  virtual Status open_sign_in(const std::string& program) const = 0;
};

// The first terminal emulator found among x-terminal-emulator,
// gnome-terminal, konsole and xterm, each with its own way of being told
// what to run. Each is given a command of several arguments (some read a
// lone argument as a command line and split it): /bin/sh with the fixed
// text `exec "$0"` and the program as $0.
class LinuxTerminalLauncher : public TerminalLauncher {
 public:
  using Finder = std::function<std::optional<std::string>(std::string_view)>;
  // `find` looks a program up (the search path by default).
  explicit LinuxTerminalLauncher(Finder find = {});
  // The command line to start: the emulator's absolute path, then its
  // arguments; nullopt when none is installed.
  std::optional<std::vector<std::string>> command_line(const std::string& program) const;
  Status open_sign_in(const std::string& program) const override;

 private:
  Finder find_;
};

// Terminal, told through `osascript` to run the program: the script is
// fixed and takes the program as its argument, quoted for Terminal's shell
// by AppleScript's `quoted form of`.
class MacTerminalLauncher : public TerminalLauncher {
 public:
  static std::vector<std::string> command_line(const std::string& program);
  Status open_sign_in(const std::string& program) const override;
};

// The launcher of the platform this program was built for.
const TerminalLauncher& platform_terminal_launcher();

}  // namespace tw::claude
