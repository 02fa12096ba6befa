// A stand-in for the Claude Code command-line tool: it speaks the real
// tool's flags, refusals and output shapes (plain text, one JSON document,
// JSON lines) so that the backend can be tested without the service.
//
// It is installed by copying (or hard-linking) it into a folder as `claude`.
// Beside itself it reads `fake-claude.json` (what to do, all keys optional)
// and appends one JSON line per run to `fake-claude.log` with its argv, its
// stdin, its working folder and its colour variables.
//
// Control keys:
//   version          text printed for --version (default "2.1.347 (Claude Code)\n")
//   version_hex      raw bytes (hex) printed for --version instead
//   version_exit     exit code of --version (default 0); version_hang: true
//   version_flood    --version prints without end instead
//   background       every run (probes too) first leaves a process that lets
//                    go of the pipes and waits for ever; its id is appended
//                    to the file this names
//   background_setsid  that process first leaves for a session of its own
//   reply            the reply text (plain mode output; json "result")
//   result           JSON object printed as-is in json mode
//   stream_lines     array of texts printed as lines in stream-json mode
//   stdout           text printed instead of any normal output
//   stdout_hex       raw bytes (hex) printed instead of any normal output
//   stderr           text written to stderr; exit: exit code (default 0)
//   logged_out       answer as the real tool does without a sign-in
//   crlf             plain-mode line ends are CR LF
//   flood            bytes written to both pipes before the output
//   write_first      bytes written to stdout before stdin is read
//   line_delay_ms    pause between output lines
//   await_file       plain mode: before the last line, wait until this file
//                    exists (the test makes it once it has seen the first
//                    chunk); exit 3 if it never does within two minutes
//   hang             sleep for ever after the output
//   signal           end by this signal after the output
//   grandchild       leave a child that holds both pipes for 30 seconds
//   line_count       plain mode: print this many lines "line <i>" at full speed
//   endless_line     print one line without a line break for ever
//   pid_file         write the process id to this file (by a rename) first
//   ignore_term      ignore SIGTERM
//
// As the real tool does, a run given a model it remaps (claude-opus-4-1,
// claude-3-5-sonnet-20241022) first warns so on stderr, whatever else it
// prints; and one given a model id it does not recognise (neither an alias
// such as "opus" or "sonnet[1m]" nor a Claude model's id: a gateway's or a
// custom id such as "my-gateway-model") writes the notice of 2.1.351 to
// stderr: in plain mode its sentence and its tagged line, in the JSON modes
// the tagged line alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t w = ::write(fd, s.data(), s.size());
    if (w <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(w));
  }
}

[[noreturn]] void refuse(const std::string& message) {
  write_all(2, message + "\n");
  std::exit(1);
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string read_stdin() {
  std::string data;
  char buf[65536];
  ssize_t r;
  while ((r = ::read(0, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(r));
  return data;
}

// Waits for the test's signal; a signal that never comes ends the run with
// exit code 3, which the test sees as a failure.
void await_release(const json& control) {
  if (!control.contains("await_file")) return;
  const fs::path file = control["await_file"].get<std::string>();
  for (int i = 0; i < 120000 / 5; ++i) {
    if (fs::exists(file)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  write_all(2, "fake claude: never released\n");
  std::exit(3);
}

void pause_ms(const json& control) {
  int ms = control.value("line_delay_ms", 0);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const char* kLoggedOut = "Not logged in \xC2\xB7 Please run /login";

json result_object(const std::string& text, bool is_error) {
  return json{{"type", "result"},
              {"subtype", "success"},
              {"is_error", is_error},
              {"duration_ms", 1234},
              {"duration_api_ms", 1000},
              {"num_turns", 1},
              {"result", text},
              {"session_id", "00000000-0000-4000-8000-000000000000"},
              {"total_cost_usd", is_error ? 0.0 : 0.0123},
              {"usage",
               {{"input_tokens", is_error ? 0 : 12},
                {"cache_creation_input_tokens", 0},
                {"cache_read_input_tokens", 0},
                {"output_tokens", is_error ? 0 : 3}}}};
}

// Whether the real tool knows the model id: an alias, or the id of a Claude
// model under any prefix ("claude-sonnet-4-6", "anthropic.claude-3-haiku").
bool recognized_model(const std::string& model) {
  std::string base = model;
  if (base.ends_with("[1m]")) base.resize(base.size() - 4);
  for (const char* alias : {"sonnet", "opus", "haiku", "opusplan", "default", "best"})
    if (base == alias) return true;
  for (std::size_t at = base.find("claude-"); at != std::string::npos; at = base.find("claude-", at + 1)) {
    const std::string rest = base.substr(at + 7);
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') return true;
    for (const char* family : {"opus", "sonnet", "haiku", "instant"})
      if (rest.starts_with(family)) return true;
  }
  return false;
}

json init_line() {
  char cwd[4096];
  std::string where = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  return json{{"type", "system"},
              {"subtype", "init"},
              {"cwd", where},
              {"session_id", "00000000-0000-4000-8000-000000000000"},
              {"tools", {"Read", "Grep", "Glob"}},
              {"model", "claude-sonnet-4-6"},
              {"permissionMode", "dontAsk"}};
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path dir = self.parent_path();
  json control = json::object();
  if (std::ifstream in(dir / "fake-claude.json"); in) {
    control = json::parse(in, nullptr, false);
    if (!control.is_object()) control = json::object();
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  json record = {{"argv", args}};
  char cwd[4096];
  record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  for (const char* v : {"FORCE_COLOR", "NO_COLOR"}) {
    const char* val = std::getenv(v);
    record["env"][v] = val ? json(val) : json(nullptr);
  }
  auto log = [&](const json& r) {
    std::ofstream(dir / "fake-claude.log", std::ios::app) << r.dump(-1, ' ', false, json::error_handler_t::replace)
                                                          << "\n";
  };

  if (control.contains("background")) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (control.value("background_setsid", false)) ::setsid();
      int null_fd = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
      for (;;) ::pause();
    }
    std::ofstream(control["background"].get<std::string>(), std::ios::app) << pid << "\n";
  }

  // The real tool answers --version before it looks at anything else.
  for (const auto& a : args) {
    if (a == "--version" || a == "-v") {
      log(record);
      if (control.value("version_hang", false))
        for (;;) ::pause();
      if (control.value("version_flood", false)) {
        std::string block(65536, 'v');
        while (::write(1, block.data(), block.size()) > 0) {
        }
        return 1;
      }
      if (control.contains("version_hex"))
        write_all(1, from_hex(control["version_hex"].get<std::string>()));
      else
        write_all(1, control.value("version", std::string("2.1.347 (Claude Code)\n")));
      return control.value("version_exit", 0);
    }
  }

  const std::set<std::string> with_value = {"--model",          "--output-format",   "--max-turns",
                                            "--tools",          "--disallowedTools", "--permission-mode",
                                            "--setting-sources"};
  const std::set<std::string> switches = {"--print", "-p", "--verbose", "--strict-mcp-config",
                                          "--no-session-persistence"};
  bool print = false, verbose = false;
  std::string format = "text", model;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool inline_value = false;
    if (a.starts_with("--")) {
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        inline_value = true;
      }
    }
    if (switches.count(a) && !inline_value) {
      if (a == "--print" || a == "-p") print = true;
      if (a == "--verbose") verbose = true;
      continue;
    }
    if (with_value.count(a)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) refuse("error: option '" + a + " <value>' argument missing");
        value = args[++i];
      }
      if (a == "--model") model = value;
      if (a == "--output-format") {
        if (value != "text" && value != "json" && value != "stream-json")
          refuse("error: option '--output-format <format>' argument '" + value +
                 "' is invalid. Allowed choices are text, json, stream-json.");
        format = value;
      }
      if (a == "--permission-mode" && value != "acceptEdits" && value != "bypassPermissions" &&
          value != "default" && value != "dontAsk" && value != "plan")
        refuse("error: option '--permission-mode <mode>' argument '" + value +
               "' is invalid. Allowed choices are acceptEdits, bypassPermissions, default, dontAsk, plan.");
      continue;
    }
    if (a.starts_with("-")) refuse("error: unknown option '" + a + "'");
    positional.push_back(a);
  }
  if (!print) refuse("fake claude: only print mode is available here");
  if (format == "stream-json" && !verbose)
    refuse("Error: When using --print, --output-format=stream-json requires --verbose");

  const std::pair<const char*, const char*> remapped[] = {{"claude-opus-4-1", "Opus 5.5"},
                                                          {"claude-3-5-sonnet-20241022", "Sonnet 5"}};
  for (const auto& [old_name, now] : remapped)
    if (model == old_name)
      write_all(2, std::string("\xE2\x9A\xA0 ") + old_name + " is automatically remapped to " + now +
                       " \xE2\x80\xA6\n");

  if (!model.empty() && !recognized_model(model)) {
    if (format == "text") {
      std::string shown;
      for (char c : model)
        if (c != ' ') shown += c;
      write_all(2, "Claude Code doesn't recognize the model \"" + shown +
                       "\", so it assumes a context window of 1m tokens. Update Claude Code, or see "
                       "https://code.claude.com/docs/en/model-config#correct-the-window-for-a-gateway-or-custom-"
                       "model-id to set the window.\n");
    }
    write_all(2, "[claude-code:unrecognized_model] " + json{{"model", model}, {"query_source", "sdk"}}.dump() + "\n");
  }

  if (int n = control.value("write_first", 0); n > 0) write_all(1, std::string(static_cast<std::size_t>(n), 'w'));
  std::string input = read_stdin();
  record["stdin"] = input;
  log(record);
  if (input.empty() && positional.empty())
    refuse("Error: Input must be provided either through stdin or as a prompt argument when using --print");

  if (control.value("ignore_term", false)) ::signal(SIGTERM, SIG_IGN);
  if (control.contains("pid_file")) {
    std::string target = control["pid_file"].get<std::string>();
    std::ofstream(target + ".tmp") << ::getpid();
    fs::rename(target + ".tmp", target, ec);
  }
  if (control.value("endless_line", false)) {
    std::string block(65536, 'x');
    while (::write(1, block.data(), block.size()) > 0) {
    }
    return 1;
  }
  if (long n = control.value("line_count", 0L); n > 0) {
    for (long k = 1; k <= n; ++k) std::printf("line %ld\n", k);
    std::fflush(stdout);
    return 0;
  }
  if (control.value("grandchild", false)) {
    if (::fork() == 0) {
      ::sleep(30);
      _exit(0);
    }
  }
  if (int n = control.value("flood", 0); n > 0) {
    std::string o(4096, 'o'), e(4096, 'e');
    for (int left = n; left > 0; left -= 4096) {
      std::size_t k = static_cast<std::size_t>(std::min(left, 4096));
      write_all(1, std::string_view(o).substr(0, k));
      write_all(2, std::string_view(e).substr(0, k));
    }
  }

  int exit_code = control.value("exit", 0);
  if (control.contains("stdout")) {
    write_all(1, control["stdout"].get<std::string>());
  } else if (control.contains("stdout_hex")) {
    write_all(1, from_hex(control["stdout_hex"].get<std::string>()));
  } else if (control.value("logged_out", false)) {
    exit_code = 1;
    if (format == "text") {
      write_all(1, std::string(kLoggedOut) + "\n");
    } else if (format == "json") {
      write_all(1, result_object(kLoggedOut, true).dump() + "\n");
    } else {
      write_all(1, init_line().dump() + "\n");
      json assistant = {{"type", "assistant"},
                        {"message",
                         {{"id", "msg_0"},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"content", {{{"type", "text"}, {"text", kLoggedOut}}}}}},
                        {"error", "authentication_failed"}};
      write_all(1, assistant.dump() + "\n");
      write_all(1, result_object(kLoggedOut, true).dump() + "\n");
    }
  } else {
    std::string reply = control.value("reply", std::string("No issues found.\n"));
    if (format == "text") {
      if (control.value("crlf", false)) {
        std::string crlf;
        for (char c : reply) {
          if (c == '\n') crlf += '\r';
          crlf += c;
        }
        reply = crlf;
      }
      std::istringstream lines(reply);
      std::string line;
      std::size_t pos = 0;
      while (pos < reply.size()) {
        std::size_t nl = reply.find('\n', pos);
        std::size_t end = nl == std::string::npos ? reply.size() : nl + 1;
        if (pos > 0 && end == reply.size()) await_release(control);
        write_all(1, reply.substr(pos, end - pos));
        pos = end;
        if (pos < reply.size()) pause_ms(control);
      }
    } else if (format == "json") {
      json doc = control.contains("result") ? control["result"] : result_object(reply, false);
      write_all(1, doc.dump() + "\n");
    } else if (control.contains("stream_lines")) {
      for (const auto& l : control["stream_lines"]) {
        write_all(1, l.get<std::string>() + "\n");
        pause_ms(control);
      }
    } else {
      write_all(1, init_line().dump() + "\n");
      json tool_use = {{"type", "assistant"},
                       {"message",
                        {{"role", "assistant"},
                         {"content",
                          {{{"type", "tool_use"},
                            {"id", "toolu_1"},
                            {"name", "Read"},
                            {"input", {{"file_path", "README.md"}}}}}}}}};
      write_all(1, tool_use.dump() + "\n");
      pause_ms(control);
      write_all(1, result_object(reply, false).dump() + "\n");
    }
  }
  if (control.contains("stderr")) write_all(2, control["stderr"].get<std::string>());
  if (control.value("hang", false))
    for (;;) ::pause();
  if (int sig = control.value("signal", 0); sig > 0) ::kill(::getpid(), sig);
  return exit_code;
}
