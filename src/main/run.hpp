#pragma once
// The run routine: assembles the desktop application (invoke key, the four
// plug-ins, the command dispatcher, the built-in configuration) and hands the
// main thread to the window event loop.

#include <memory>
#include <string>

#include "webview/shell.hpp"

namespace tw {

// Steps before the context: a builder with `invoke_key`, the plug-ins shell,
// dialog, updater and process (in this order), every command family in the
// table and the dispatcher as the invoke handler.
shell::Builder assemble_application(std::string invoke_key);

// Builds the context on a start-up thread with an 8 MiB stack and waits for
// it. A failure to start the thread, or inside it, ends the process with
// status 101.
std::unique_ptr<AppContext> build_context_on_startup_thread(const EmbeddedAssets& assets);

// Main thread; returns when the last window closes. Every failure is fatal
// (message on standard error, exit status 101).
void run();

}  // namespace tw
