/*
 * Starts the application in a fixed order: invoke key, builder, context, app, windows, then the
 * event loop. The context is built on a thread of its own, which hands it back through a struct on
 * the waiting caller's stack. Failures reported here share one exit path, callable from either
 * thread.
 */
#include "main/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/registry.hpp"
#include "core/process.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "lib/invoke_key.hpp"
#include "webview/page_scripts.hpp"
#include "webview/plugin_set.hpp"

namespace tw {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "tarnwell: %s\n", message.c_str());
  std::fflush(stderr);
  // Skips static destructors and atexit handlers, since the start-up thread may call this while
  // the main thread still waits in the join.
  std::_Exit(101);
}

struct StartupJob {
  const EmbeddedAssets* assets;
  std::unique_ptr<AppContext> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  // An exception that left a thread's start routine would end in std::terminate, without the
  // message and status 101.
  try {
    job->context = build_app_context(*job->assets);
  } catch (const std::exception& e) {
    fatal(std::string("the generated application context failed during creation: ") + e.what());
  } catch (...) {
    fatal("the generated application context failed during creation");
  }
  return nullptr;
}

}  // namespace

shell::Builder assemble_application(std::string invoke_key) {
  shell::Builder builder(std::move(invoke_key));
  builder.plugin(shell::shell_plugin());
  builder.plugin(shell::dialog_plugin());
  builder.plugin(shell::updater_plugin());
  builder.plugin(shell::process_plugin());
  install_commands(register_all_commands);
  builder.invoke_handler([](CommandMessage message) { return invoke_handler(std::move(message)); });
  return builder;
}

std::unique_ptr<AppContext> build_context_on_startup_thread(const EmbeddedAssets& assets) {
  StartupJob job{&assets, nullptr};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  // Pthread calls return their error number, so `rc` keeps the first failure and the later steps
  // are skipped.
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
  // `job` lives on this stack frame, so the thread must have ended before `context` is read or the
  // function returns.
  pthread_join(thread, nullptr);
  // Reached when the build returned null without throwing.
  if (!job.context) fatal("the generated application context failed during creation");
  return std::move(job.context);
}

void run() {
  auto key = new_invoke_key();
  if (!key) fatal(key.error());
  shell::Builder builder = assemble_application(std::move(*key));
  auto context = build_context_on_startup_thread(EMBEDDED_ASSETS);
  auto app = builder.build(std::move(context));
  if (!app) fatal("failed to run the application: " + app.error());
  (*app)->open_configured_windows();
  (*app)->run();
}

}  // namespace tw
