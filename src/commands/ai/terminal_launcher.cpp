#include "commands/ai/terminal_launcher.hpp"

#include "core/process.hpp"

namespace tw::claude {

namespace {

struct Emulator {
  const char* program;
  std::vector<std::string> args;
};

const std::vector<Emulator>& emulators() {
  static const std::vector<Emulator> list = {
      {"x-terminal-emulator", {"-e", "claude"}},
      {"gnome-terminal", {"--", "claude"}},
      {"konsole", {"-e", "claude"}},
      {"xterm", {"-e", "claude"}},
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
  if (!find_) find_ = [](std::string_view name) { return find_program(name); };
}

std::optional<std::vector<std::string>> LinuxTerminalLauncher::command_line() const {
  for (const Emulator& e : emulators()) {
    if (auto path = find_(e.program)) {
      std::vector<std::string> argv{*path};
      argv.insert(argv.end(), e.args.begin(), e.args.end());
      return argv;
    }
  }
  return std::nullopt;
}

Status LinuxTerminalLauncher::open_sign_in() const {
  auto argv = command_line();
  if (!argv)
    return fail(
        "Failed to open terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, konsole, "
        "xterm)");
  return start(*argv);
}

std::vector<std::string> MacTerminalLauncher::command_line() {
  return {"osascript", "-e", "tell app \"Terminal\" to do script \"claude\""};
}

Status MacTerminalLauncher::open_sign_in() const { return start(command_line()); }

const TerminalLauncher& platform_terminal_launcher() {
#ifdef __APPLE__
  static const MacTerminalLauncher launcher;
#else
  static const LinuxTerminalLauncher launcher;
#endif
  return launcher;
}

}  // namespace tw::claude
