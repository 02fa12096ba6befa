// tarnwell-invoke NAME ['JSON-ARGS' | -]: runs one command through the same
// dispatcher the window uses and prints its reply. Progress messages of
// channel arguments ("__CHANNEL__:<id>") are printed first, one JSON line
// each. With "-" the arguments are read from standard input. Exit 0 with the
// reply JSON on stdout, or 1 with the error on stderr.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>

#include "core/json_limits.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

std::filesystem::path default_config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "tarnwell";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "tarnwell";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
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
      std::cerr << "arguments are not valid JSON: " << e.what() << "\n";
      return 2;
    }
  }

  std::mutex out_mu;
  std::promise<tw::Reply> done;
  tw::CommandMessage msg;
  msg.name = name;
  msg.args = std::move(args);
  msg.config_dir = default_config_dir();
  msg.resolver = [&done](tw::Reply r) { done.set_value(std::move(r)); };
  msg.channels = [&out_mu](std::uint64_t id) {
    return tw::Channel(id, [&out_mu](const tw::Json& m) {
      std::lock_guard lock(out_mu);
      std::cout << m.dump(-1, ' ', false, tw::Json::error_handler_t::replace) << "\n" << std::flush;
    });
  };
  auto fut = done.get_future();
  if (!tw::dispatch_command(std::move(msg))) {
    std::cerr << tw::not_found_message(name) << "\n";
    return 1;
  }
  tw::Reply reply = fut.get();
  std::lock_guard lock(out_mu);
  if (!reply) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  tw::ByteBuffer text = reply->take_text();
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout << "\n";
  std::cout.flush();
  std::_Exit(0);  // worker threads may still be parked; nothing to tear down
}
