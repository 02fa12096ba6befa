/*
 * Builds an argument vector that opens a terminal on the given program and starts it detached. On
 * Linux the first emulator found is used, on macOS osascript is. Both paths end in start(), which
 * reports only whether the launch worked, not how the sign-in went.
 */
#include "commands/ai/terminal_launcher.hpp"

#include "core/process.hpp"

namespace tw::claude {

namespace {

struct Emulator {
  const char* program;
  const char* run_flag;  // what precedes the command to run
};

// The order is the order of preference: command_line stops at the first one found.
const std::vector<Emulator>& emulators() {
  static const std::vector<Emulator> list = {
      {"x-terminal-emulator", "-e"},
      {"gnome-terminal", "--"},
      {"konsole", "-e"},
      {"xterm", "-e"},
  };
  return list;
}

Status start(const std::vector<std::string>& argv) {
  ProcessRequest r;
  r.argv = argv;
  auto s = spawn_detached(r);
  if (!s) return fail("Failed to open terminal: " + s.error());
  return {};
}

}  // namespace

LinuxTerminalLauncher::LinuxTerminalLauncher(Finder find) : find_(std::move(find)) {
  // An empty std::function throws when called, so the default is put in place here and
  // command_line can call find_ without a test.
  if (!find_) find_ = [](std::string_view name) { return find_program(name); };
}

std::optional<std::vector<std::string>> LinuxTerminalLauncher::command_line(const std::string& program) const {
  for (const Emulator& e : emulators()) {
    // For xterm and "claude" this gives: path of xterm, -e, /bin/sh, -c, exec "$0", claude. The
    // shell sees the program only as $0, so spaces or quotes in its path are not read as shell
    // syntax.
    if (auto path = find_(e.program)) return std::vector<std::string>{*path, e.run_flag, "/bin/sh", "-c", "exec \"$0\"", program};
  }
  return std::nullopt;
}

Status LinuxTerminalLauncher::open_sign_in(const std::string& program) const {
  auto argv = command_line(program);
  if (!argv)
    return fail(
        "Failed to open terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, konsole, "
        "xterm)");
  return start(*argv);
}

std::vector<std::string> MacTerminalLauncher::command_line(const std::string& program) {
  // Each -e adds one line to the script; the argument after the last of them arrives as item 1 of
  // argv.
  return {"osascript", "-e", "on run argv",
          "-e", "tell app \"Terminal\" to do script (quoted form of item 1 of argv)",
          "-e", "end run", program};
}

Status MacTerminalLauncher::open_sign_in(const std::string& program) const { return start(command_line(program)); }

// The launcher is a function-local static, built on first use, so callers may keep the reference.
const TerminalLauncher& platform_terminal_launcher() {
#ifdef __APPLE__
  static const MacTerminalLauncher launcher;
#else
  static const LinuxTerminalLauncher launcher;
#endif
  return launcher;
}

}  // namespace tw::claude
