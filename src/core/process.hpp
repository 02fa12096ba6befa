#pragma once
// The one way this program starts child processes (git, the Claude Code tool,
// `which`, terminals, editors).
//
// Protocol of run_process:
//  1. Every argument, the working folder and every environment entry are
//     checked for NUL bytes; one found refuses the run before anything starts.
//  2. The program is resolved to an absolute path in the parent (PATH search
//     for a bare name) before the child's working folder changes, so a folder
//     can never supply its own copy of a program.
//  3. The child starts with posix_spawn in a new session (no controlling
//     terminal: nothing can prompt and wait), stdin from /dev/null or a pipe,
//     stdout and stderr on pipes. All our descriptors are O_CLOEXEC.
//  4. One poll loop feeds stdin and drains both outputs together, so no pipe
//     can fill and stall the child, whatever order it writes in.
//  5. On the deadline, a silence longer than the idle bound, an output limit,
//     or a consumer asking to stop, the
//     child's whole process group is killed and reaped.
//  6. When the child has exited but something it left behind still holds the
//     pipes, reading goes on for a short grace period; then the group is
//     killed and the pipes closed, so the call never hangs on a grandchild.
// Runs on the calling thread and blocks it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tw {

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is the program: a path or a bare name
  std::string cwd;                // empty: the parent's working folder
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_unset;
  std::optional<std::string> stdin_data;  // nullopt: /dev/null
  std::optional<std::chrono::milliseconds> timeout;
  // Ended like a timeout when neither stdout nor stderr delivered a byte for
  // this long (a peer that accepted and never answers); any output restarts
  // the count.
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Stop (and kill) once stdout holds more than this many bytes; the result
  // then keeps limit + 1 bytes so that callers can tell "over the limit".
  std::size_t stdout_limit = static_cast<std::size_t>(-1);
  // When set, stdout is handed over in chunks as it arrives instead of being
  // collected; returning false stops the run (the child is killed).
  std::function<bool(std::string_view)> on_stdout;
  // Grace period after the child exited for pipes still held by descendants.
  std::chrono::milliseconds exit_grace{200};
};

struct ProcessOutcome {
  enum class End { exited, signaled, timed_out, stopped };
  End end = End::exited;
  int exit_code = -1;  // valid when end == exited
  int signal = 0;      // valid when end == signaled
  std::string out;
  std::string err;
  bool stdout_over_limit = false;
  bool idle_timed_out = false;  // end == timed_out by the idle bound
  // Set when stdin was given but could not be written whole (the child
  // closed its end, or the pipe broke): the operating system's description.
  // The run itself goes on to the child's end.
  std::string stdin_error;

  bool success() const { return end == End::exited && exit_code == 0; }
};

// Fails only when the child cannot be started; the message is the operating
// system's description (or the NUL refusal).
Result<ProcessOutcome> run_process(const ProcessRequest& request);

// Starts a program without waiting for it (launchers). Its output goes to
// /dev/null; a background reaper collects it when it ends.
Status spawn_detached(const ProcessRequest& request);

// Absolute path of an executable found on PATH (or the path itself when it
// names a file), nullopt when there is none.
std::optional<std::string> find_program(std::string_view name);

// Text of an errno value, as the operating system describes it.
std::string os_error_text(int err);

}  // namespace tw
