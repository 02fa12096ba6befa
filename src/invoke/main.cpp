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
#include <iostream>
#include <iterator>
#include <mutex>

#include "commands/registry.hpp"
#include "core/json_limits.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

std::filesystem::path default_config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "tarnwell";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "tarnwell";
  return {};
}

// Everything on standard output goes through here, so the reply (possibly
// hundreds of megabytes) is written straight from its buffer.
void write_all(std::string_view bytes) {
  std::cout.flush();
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away: nothing more can be said
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Threads a command started (a keychain watchdog, a reaper) may still be
// parked, and nothing needs tearing down: the streams are flushed and the
// process ends at once.
[[noreturn]] void finish(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // Ends the process groups of our children once we have ended, however.
  tw::start_child_guardian();
  tw::install_commands(tw::register_all_commands);
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: tarnwell-invoke NAME ['JSON-ARGS' | -]\n";
    return 2;
  }
  std::string name = argv[1];
  tw::Json args = tw::Json::object();
  if (argc == 3) {
    // "-": the arguments come on standard input (values larger than one
    // command-line argument may be).
    std::string text = argv[2];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // Refused before parsing, as the window's bridge does.
    if (tw::json_text_deeper_than(text)) {
      std::cerr << "invalid arguments for command " << name << ": " << tw::too_deep_text() << "\n";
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
      std::cerr << "arguments are not valid JSON: " << tw::bounded_prefix(text, 2 * tw::kQuotedValueBytes) << "\n";
      return 2;
    }
  }

  // Same table look-up, argument reading and error handling as the
  // window's calls, run on this thread: the tool has nothing else to do
  // while the command runs, and a worker thread of its own would only add
  // its start-up (a thread, a memory arena) to every call.
  if (name.size() < 8 || name.size() > 24 || !tw::command_table().find(name)) {
    std::cerr << tw::not_found_message(name) << "\n";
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
      std::cout << m.dump(-1, ' ', false, tw::Json::error_handler_t::replace) << "\n" << std::flush;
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
    std::cerr << reply.error() << "\n";
    finish(1);
  }
  tw::ByteBuffer text = reply->take_text();
  write_all(text.view());
  write_all("\n");
  finish(0);
}
