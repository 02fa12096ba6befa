#pragma once
// What the parts of the process runner share: owned descriptors, the plan
// a new child is started from, and the small system helpers of more than
// one part. Not for use outside src/core's process runner.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "core/process.hpp"
#include "core/result.hpp"

namespace tw::process_detail {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// Both ends O_CLOEXEC.
Result<Pipe> make_pipe();
void set_nonblocking(int fd);
// Bytes a pipe holds that nobody has read yet (0 when it cannot be told).
std::size_t bytes_waiting(const Fd& fd);
void ignore_sigpipe_once();
// Sleeps through interruptions; safe in a forked child.
void sleep_ms(long ms);
int open_pidfd(pid_t pid);
// Whether a process other than `leader` (the unreaped child) still lives in
// the group it leads. Zombies count as gone.
bool group_has_others(pid_t leader);

// What one child is started from. The child touches only this, through
// plain system calls: it runs on a stack of its own in the memory of the
// process that starts it (clone with CLONE_VM | CLONE_VFORK, as posix_spawn
// does), which waits until it has called execve or failed.
struct SpawnPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int std_fds[3] = {-1, -1, -1};  // -1: /dev/null
  int side_src = -1, side_target = -1;  // the side channel, when there is one
  bool new_session = true;  // false: stays in the session and group of its starter
  int death_signal = 0;     // sent to it when its starter's thread ends; 0: none
  void* stack = nullptr;    // the top of the stack it runs on until execve
  volatile int error = 0;   // errno of the step that failed in the child
};

// Starts the plan's program; -1 with errno when no child could be made. A
// child that failed before execve has exited with 127 and left its errno in
// plan.error; the caller reaps it.
pid_t start_planned_child(SpawnPlan& plan);

// A watched child: the process run_process waits for, and our ends of its
// pipes.
struct Spawned {
  pid_t pid = -1;
  Fd in, out, err, side;
  // The child is a run parent that ends all it leaves behind itself (see
  // child_guardian.hpp): it is given time for that before SIGKILL.
  bool ends_descendants = false;
  // Known to the guardian (a run left to finish is not).
  bool guarded = true;
};

}  // namespace tw::process_detail
