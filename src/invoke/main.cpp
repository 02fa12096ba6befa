// tarnwell-invoke NAME ['JSON-ARGS' | -]: runs one command through the same
// dispatcher the window uses and prints its reply. Progress messages of
// channel arguments ("__CHANNEL__:<id>") are printed first, one JSON line
// each. With "-" the arguments are read from standard input. Exit 0 with the
// reply JSON on stdout, or 1 with the error on stderr. A large reply is
// written while the command runs; should the command fail after its first
// megabyte went out, stdout keeps that part and the exit status is 1.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "commands/registry.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

std::filesystem::path default_config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "tarnwell";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "tarnwell";
  return {};
}

// Everything on standard output and error goes through here, so the reply
// (possibly hundreds of megabytes) is written straight from its buffer.
// (No iostreams: their set-up, run before main in every process, was a
// tenth of the driver's start.)
void write_all(std::string_view bytes, int fd = 1) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away: nothing more can be said
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void say_error(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_all(line, 2);
}

// Standard input to its end (the arguments given as "-").
std::string read_stdin() {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// Threads a command started (a keychain watchdog, a reaper) may still be
// parked, and nothing needs tearing down: everything was written as it was
// said, and the process ends at once.
[[noreturn]] void finish(int code) { std::_Exit(code); }

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // The child guardian, which ends our children's process groups once we
  // have ended, however, starts with the first child (core/process.hpp):
  // a command that starts none (settings, keys, a refused call) does not
  // pay for its fork, and this process is as small at the first git run
  // as here.
  tw::install_commands(tw::register_all_commands);
  if (argc < 2 || argc > 3) {
    say_error("usage: tarnwell-invoke NAME ['JSON-ARGS' | -]");
    return 2;
  }
  std::string name = argv[1];
  tw::Json args = tw::Json::object();
  if (argc == 3) {
    // "-": the arguments come on standard input (values larger than one
    // command-line argument may be).
    std::string text = argv[2];
    if (text == "-") text = read_stdin();
    // Refused before parsing, as the window's bridge does.
    if (tw::json_text_deeper_than(text)) {
      say_error("invalid arguments for command " + name + ": " + tw::too_deep_text());
      return 2;
    }
    try {
      args = tw::Json::parse(text);
    } catch (const std::exception& e) {
      // The parser's text quotes what it last read, which may be most of
      // a huge argument: only a bounded prefix of that is shown.
      std::string text = e.what();
      if (auto at = text.find("; last read: "); at != std::string::npos)
        text = text.substr(0, at + 13) + tw::bounded_prefix(std::string_view(text).substr(at + 13));
      say_error("arguments are not valid JSON: " + tw::bounded_prefix(text, 2 * tw::kQuotedValueBytes));
      return 2;
    }
  }

  // Same table look-up, argument reading and error handling as the
  // window's calls, run on this thread: the tool has nothing else to do
  // while the command runs, and a worker thread of its own would only add
  // its start-up (a thread, a memory arena) to every call.
  if (name.size() < 8 || name.size() > 24 || !tw::command_table().find(name)) {
    say_error(tw::not_found_message(name));
    finish(1);
  }
  std::mutex out_mu;
  tw::CommandMessage msg;
  msg.name = name;
  msg.args = std::move(args);
  msg.config_dir = default_config_dir();
  msg.channels = [&out_mu](std::uint64_t id) {
    return tw::Channel(id, [&out_mu](const tw::Json& m) {
      std::lock_guard lock(out_mu);
      write_all(m.dump(-1, ' ', false, tw::Json::error_handler_t::replace) + "\n");
    });
  };
  // A large reply goes out in blocks while the command writes it, so it is
  // never held whole (see CallContext::reply_sink).
  msg.reply_sink = [&out_mu](std::string_view block) {
    std::lock_guard lock(out_mu);
    write_all(block);
  };
  // A roomier pipe lets a block go out without waiting on the reader
  // (best effort: standard output may be no pipe).
  ::fcntl(1, F_SETPIPE_SZ, 1 << 20);
  tw::Reply reply = tw::run_command(*tw::command_table().find(name), msg);
  std::lock_guard lock(out_mu);
  if (!reply) {
    say_error(reply.error());
    finish(1);
  }
  tw::ByteBuffer text = reply->take_text();
  write_all(text.view());
  write_all("\n");
  finish(0);
}
