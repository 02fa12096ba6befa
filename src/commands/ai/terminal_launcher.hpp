#pragma once
// Opening a terminal that runs the Claude Code sign-in (`claude`), behind
// one small interface with a Linux and a macOS implementation. The terminal
// is started and not waited for.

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
  // Fails with "Failed to open terminal: <error>".
  virtual Status open_sign_in() const = 0;
};

// The first terminal emulator found among x-terminal-emulator,
// gnome-terminal, konsole and xterm, each with its own way of being told
// what to run.
class LinuxTerminalLauncher : public TerminalLauncher {
 public:
  using Finder = std::function<std::optional<std::string>(std::string_view)>;
  // `find` looks a program up (the search path by default).
  explicit LinuxTerminalLauncher(Finder find = {});
  // The command line to start: the emulator's absolute path, then its
  // arguments; nullopt when none is installed.
  std::optional<std::vector<std::string>> command_line() const;
  Status open_sign_in() const override;

 private:
  Finder find_;
};

// Terminal, told through `osascript` to run `claude`.
class MacTerminalLauncher : public TerminalLauncher {
 public:
  static std::vector<std::string> command_line();
  Status open_sign_in() const override;
};

// The launcher of the platform this program was built for.
const TerminalLauncher& platform_terminal_launcher();

}  // namespace tw::claude
