#pragma once
// The single door between the interface and the native half.

#include <functional>
#include <string>

#include "dispatch/args.hpp"
#include "dispatch/command.hpp"

namespace tw {

// The one-shot reply path back to the calling page. Called exactly once, on
// a worker thread; the caller moves it to its own thread if it must.
using Resolver = std::function<void(Reply reply)>;

struct CommandMessage {
  std::string name;
  Json args = Json::object();
  bool raw_payload = false;
  Resolver resolver;
  ChannelResolver channels;  // bound to the sending window
  std::filesystem::path config_dir;
  TextSink reply_sink;  // see CallContext
};

// Main thread. True when the name is in the table and its task started;
// false (message released, nothing replied) when the name is unknown: the
// bridge then rejects the call with not_found_message(name).
bool dispatch_command(CommandMessage message);
bool invoke_handler(CommandMessage message);

std::string not_found_message(const std::string& name);

// Delivers the one reply of a call.
void respond_to_invoke(const Resolver& resolver, Reply reply);

// Runs one command to completion on the calling thread (used by the task
// and by tests): reads arguments, runs the body, catches what it throws.
Reply run_command(const Command& command, const CommandMessage& message);

}  // namespace tw
