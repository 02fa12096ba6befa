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
//  3. The child starts in a new session (no controlling terminal: nothing can
//     prompt and wait), stdin from /dev/null or a pipe, stdout and stderr on
//     pipes, and a side channel's pipe at its own number when one is asked
//     for. All our descriptors are O_CLOEXEC. On Linux the child is told to
//     receive SIGTERM when the thread that started it ends, and its process
//     group is known to the child guardian (below) until it has been reaped.
//     A run that must end everything it starts (`end_group_on_exit`), or be
//     left to finish by our end (`left_to_finish`), gets a run parent of its
//     own between us and the program, which leads the session and group
//     instead (see core/child_guardian.hpp).
//  4. One poll loop feeds stdin and drains both outputs together, so no pipe
//     can fill and stall the child, whatever order it writes in. stdout is
//     read in large blocks through a pipe raised to 1 MiB where allowed;
//     with that pipe, once a megabyte has come, a read that found little
//     is followed by a millisecond's pause, so that one wake-up takes many
//     of the child's small writes.
//  5. On the deadline, a silence longer than the idle bound, an output limit,
//     or a consumer asking to stop, the child's whole process group is ended:
//     SIGTERM first (git removes its lock files and half-made clones on it),
//     SIGKILL after `term_grace`; then the child is reaped.
//  6. Everything the child itself wrote is read: when it exits, the bytes
//     still in its pipes are read whatever they take to consume. Only after
//     that, pipes still held by something it left behind are read for
//     `exit_grace`; then that group is ended as in 5 and the pipes closed, so
//     the call never hangs on a grandchild.
//  7. The child stays a zombie until the call is done with its group, so its
//     process id (the group's id) cannot be reused while it is signalled.
//     With `end_group_on_exit`, everything the program started is ended
//     then too, even what let go of the pipes or left for a session of its
//     own: its run parent is a subreaper of all of it.
// Runs on the calling thread and blocks it.

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // Without stdin_data: a descriptor of the caller's (still the caller's to
  // close) the child reads as its standard input, e.g. an open file it then
  // reads in place instead of through a pipe; -1: /dev/null.
  int stdin_fd = -1;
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
  // Grace period for pipes still held by descendants, counted once the
  // child has exited and everything it wrote has been read.
  std::chrono::milliseconds exit_grace{200};
  // Between SIGTERM and SIGKILL when a process group is ended.
  std::chrono::milliseconds term_grace{2000};
  // stderr beyond this many bytes is read and dropped (the first bytes kept);
  // the outcome counts what was dropped.
  std::size_t stderr_limit = 16u << 20;
  // What the child started and left behind once it has exited by itself:
  // when set, ended too, in whatever group or session it is (SIGTERM,
  // SIGKILL after `term_grace`), so nothing the run started outlives it;
  // when not, left running, as git's credential-cache daemon is meant to
  // outlive the command that started it. When set, every ending of the run
  // gives all it started the SIGTERM grace.
  bool end_group_on_exit = false;
  // When set, the run is left to finish if this program ends while it runs
  // (a crash, a kill, the window closed): neither the guardian nor our exit
  // ends it, and what it still writes is read and dropped for it, so that
  // no write of its fails. For a git run that changes the repository,
  // which a signal would stop between two of its steps. The run's own ends
  // (deadline, limits, a consumer that stops) are unchanged. Not with
  // `end_group_on_exit`, which wins.
  bool left_to_finish = false;
  // A side channel beside the outputs: the child gets the write end of one
  // more pipe at descriptor `side_fd` (3 to 9), and what arrives on it is
  // handed to `on_side` as it comes (returning false stops the run). It
  // never holds the run: once the child has exited it is closed, whatever
  // still holds its write end, and what comes later is no one's.
  std::optional<int> side_fd;
  std::function<bool(std::string_view)> on_side;
  // Asked while the child runs, after every wake-up: the instant by which
  // the run is ended as on a timeout (`watch_timed_out` set) unless the
  // answer has moved by then; nullopt: no such instant now.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> watch_deadline;
};

struct ProcessOutcome {
  enum class End { exited, signaled, timed_out, stopped };
  End end = End::exited;
  int exit_code = -1;  // valid when end == exited
  int signal = 0;      // valid when end == signaled
  std::string out;
  std::string err;
  bool stdout_over_limit = false;
  std::size_t stderr_dropped = 0;  // bytes of stderr read past stderr_limit
  bool idle_timed_out = false;  // end == timed_out by the idle bound
  bool watch_timed_out = false;  // end == timed_out by `watch_deadline`
  // Set when stdin was given but could not be written whole (the child
  // closed its end, or the pipe broke): the operating system's description.
  // The run itself goes on to the child's end.
  std::string stdin_error;

  bool success() const { return end == End::exited && exit_code == 0; }
};

// Fails only when the child cannot be started; the message is the operating
// system's description (or the NUL refusal).
Result<ProcessOutcome> run_process(const ProcessRequest& request);

// A deadline `timeout` after `start`, or nullopt when that instant cannot be
// represented (a "no limit" value such as 2^64-1 ms): too large a duration
// means no deadline, never one in the past. A negative timeout is `start`.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::steady_clock::time_point start,
                                                                    std::chrono::milliseconds timeout);

// A timeout of `ms` milliseconds, or nullopt (no limit) when it does not fit
// the clock's range from now on.
std::optional<std::chrono::milliseconds> timeout_from_ms(std::uint64_t ms);

// The child guardian: a small process forked from this one that learns the
// process group of every child run_process starts (but those left to
// finish) and, once this process
// has ended in any way (a crash and SIGKILL included), ends the groups still
// alive: SIGTERM, then SIGKILL after a grace. Started on the first run;
// calling it early in main (while the process is small and has one thread)
// keeps its copy of our memory small. Without it (fork failed) children get
// SIGKILL at our death instead of SIGTERM. Safe to call more than once.
void start_child_guardian();

// Ends every process group run_process still has running but those left to
// finish (SIGTERM, SIGKILL after a grace) and returns once they are gone.
// Registered to run at exit.
void end_all_children();

// Starts a program without waiting for it (launchers: terminals, editors,
// the file manager). Its output goes to /dev/null; a background reaper
// collects it when it ends. It is the user's window, not our worker, so it
// is neither watched by the guardian nor ended when we end.
Status spawn_detached(const ProcessRequest& request);

// Absolute path of an executable found on PATH (or the path itself when it
// names a file), nullopt when there is none.
std::optional<std::string> find_program(std::string_view name);

// Text of an errno value, as the operating system describes it.
std::string os_error_text(int err);

}  // namespace tw
