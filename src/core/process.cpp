#include "core/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Why a program named by a path cannot be started, in the system's terms
// (a file that exists but may not be run is EACCES, not ENOENT); a bare
// name not found on the search path is ENOENT.
int unusable_program_errno(const std::string& name) {
  if (name.find('/') == std::string::npos) return ENOENT;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;  // what execve says of a folder or a FIFO
  if (::access(name.c_str(), X_OK) != 0) return errno;
  return ENOENT;
}

std::vector<std::string> build_env(const ProcessRequest& r) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string_view key = entry.substr(0, eq);
    bool drop = false;
    for (const auto& u : r.env_unset)
      if (key == u) drop = true;
    for (const auto& [k, v] : r.env_set)
      if (key == k) drop = true;
    if (!drop) env.emplace_back(entry);
  }
  for (const auto& [k, v] : r.env_set) env.push_back(k + "=" + v);
  return env;
}

Status check_no_nul(const ProcessRequest& r) {
  auto bad = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto& a : r.argv)
    if (bad(a)) return fail("Refusing to start a process: an argument contains a NUL byte");
  if (bad(r.cwd)) return fail("Refusing to start a process: the working folder contains a NUL byte");
  for (const auto& [k, v] : r.env_set)
    if (bad(k) || bad(v)) return fail("Refusing to start a process: an environment value contains a NUL byte");
  return {};
}

// What execve needs, resolved once from a request: the program's path and
// NULL-terminated argument and environment arrays. The arrays point into
// the request and into env_strings, so the image stays where it was made.
struct ExecImage {
  std::string program;
  std::vector<std::string> env_strings;
  std::vector<char*> argv, envp;
  ExecImage() = default;
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;
};

Status prepare_exec(const ProcessRequest& r, ExecImage& image) {
  ignore_sigpipe_once();
  TW_CHECK(check_no_nul(r));
  if (r.argv.empty()) return fail("No program given");
  auto program = find_program(r.argv[0]);
  if (!program) return fail(os_error_text(unusable_program_errno(r.argv[0])));
  image.program = std::move(*program);
  for (const auto& a : r.argv) image.argv.push_back(const_cast<char*>(a.c_str()));
  image.argv.push_back(nullptr);
  image.env_strings = build_env(r);
  for (auto& e : image.env_strings) image.envp.push_back(e.data());
  image.envp.push_back(nullptr);
  return {};
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

// Whether a process other than `leader` (the unreaped child) still lives in
// the group it leads: the leader's zombie keeps kill(-leader, 0) succeeding,
// so the members are looked up in /proc. Zombies count as gone. An
// unreadable /proc reads as none.
bool group_has_others(pid_t leader) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  char path[64], line[512];
  while (!found) {
    dirent* e = ::readdir(proc);
    if (!e) break;
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == leader) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t got = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (got <= 0) continue;
    line[got] = '\0';
    // "<pid> (<name>) <state> <ppid> <pgrp> ...": the name may hold anything,
    // so the fields are read after its last ')'.
    const char* name_end = std::strrchr(line, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (name_end && std::sscanf(name_end + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3)
      found = pgrp == leader && state != 'Z' && state != 'X';
  }
  ::closedir(proc);
  return found;
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// The child guardian and the set of live process groups.
//
// The guardian is forked, never exec'd, so after the fork it only makes
// system calls (no allocation, no locks): it reads 8-byte records from a
// pipe whose only writer is this process and keeps the live group ids in a
// fixed table. The pipe reaching its end means this process is gone.

constexpr milliseconds kGuardianGrace{2000};
constexpr std::size_t kGuardedMax = 4096;

struct Record {
  std::int32_t op;  // 1: a group started, 0: a group is done
  std::int32_t pid;
};

std::mutex g_children_mu;
std::set<pid_t>* g_children = nullptr;  // never destroyed: used from atexit
int g_guardian_fd = -1;
bool g_guardian_tried = false;

[[noreturn]] void guardian_main(int read_fd) {
  // Leave our session and group, so that a signal to our group (the
  // terminal's ^C) does not end the guardian with us; hold no descriptor of
  // ours (a child's stdin pipe kept open here would never reach its end).
  ::setsid();
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::prctl(PR_SET_NAME, "tarnwell-guard", 0, 0, 0);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0)
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  ::dup2(read_fd, 3);
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
    for (int fd = 4; fd < 65536; ++fd) ::close(fd);

  static pid_t groups[kGuardedMax];
  std::size_t count = 0;
  static char buf[sizeof(Record) * 512];
  std::size_t have = 0;
  for (;;) {
    ssize_t got = ::read(3, buf + have, sizeof buf - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    std::size_t used = 0;
    for (; used + sizeof(Record) <= have; used += sizeof(Record)) {
      Record rec;
      std::memcpy(&rec, buf + used, sizeof rec);
      if (rec.op == 1) {
        if (count < kGuardedMax) groups[count++] = rec.pid;
      } else {
        for (std::size_t i = 0; i < count; ++i)
          if (groups[i] == rec.pid) {
            groups[i] = groups[--count];
            break;
          }
      }
    }
    std::memmove(buf, buf + used, have - used);
    have -= used;
  }

  for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGTERM);
  for (long waited = 0; waited < kGuardianGrace.count() && count > 0; waited += 20) {
    for (std::size_t i = 0; i < count;) {
      if (::kill(-groups[i], 0) != 0 && errno == ESRCH)
        groups[i] = groups[--count];
      else
        ++i;
    }
    if (count > 0) sleep_ms(20);
  }
  for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

void tell_guardian(std::int32_t op, pid_t pid) {
  // Called with g_children_mu held; a record is shorter than PIPE_BUF, so
  // it is written whole or not at all.
  if (g_guardian_fd < 0) return;
  Record rec{op, static_cast<std::int32_t>(pid)};
  while (::write(g_guardian_fd, &rec, sizeof rec) < 0 && errno == EINTR) {
  }
}

void start_guardian_locked() {
  if (g_guardian_tried) return;
  g_guardian_tried = true;
  if (!g_children) g_children = new std::set<pid_t>();
  std::atexit(end_all_children);
  ignore_sigpipe_once();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) guardian_main(fds[0]);
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return;
  }
  g_guardian_fd = fds[1];
}

void register_child(pid_t pid) {
  std::lock_guard lock(g_children_mu);
  start_guardian_locked();
  g_children->insert(pid);
  tell_guardian(1, pid);
}

void unregister_child(pid_t pid) {
  std::lock_guard lock(g_children_mu);
  if (g_children) g_children->erase(pid);
  tell_guardian(0, pid);
}

int parent_death_signal() {
  std::lock_guard lock(g_children_mu);
  start_guardian_locked();
  // With a guardian, SIGKILL follows after a grace; without one this is
  // the only signal the child will get.
  return g_guardian_fd >= 0 ? SIGTERM : SIGKILL;
}

// ---------------------------------------------------------------------------
// Starting a watched child.
//
// posix_spawn cannot set a parent-death signal, so the child is started with
// clone(CLONE_VM | CLONE_VFORK) as posix_spawn itself does: the parent thread
// waits until the child has called execve or failed, and the child touches
// only what the plan prepared, through plain system calls.

struct SpawnPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int std_fds[3] = {-1, -1, -1};  // -1: /dev/null
  int side_src = -1, side_target = -1;  // the side channel, when there is one
  int death_signal = 0;
  volatile int error = 0;  // errno of the step that failed in the child
};

__attribute__((no_sanitize("address"))) int spawn_child_main(void* arg) {
  auto* plan = static_cast<SpawnPlan*>(arg);
  // Our handlers are not the program's; ignored signals would stay ignored
  // across execve. The mask was fully blocked by the parent.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  if (::setsid() < 0) goto failed;
  if (plan->death_signal != 0 && ::prctl(PR_SET_PDEATHSIG, plan->death_signal, 0, 0, 0) != 0) goto failed;
  {
    // Copies above every target (0 to 2 and the side channel's 3 to 9)
    // first, so that no source is overwritten by an earlier dup2.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
      int src = plan->std_fds[i] >= 0 ? plan->std_fds[i] : ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY | O_CLOEXEC);
      if (src < 0) goto failed;
      moved[i] = ::fcntl(src, F_DUPFD_CLOEXEC, 10);
      if (moved[i] < 0) goto failed;
    }
    int side = -1;
    if (plan->side_src >= 0 && (side = ::fcntl(plan->side_src, F_DUPFD_CLOEXEC, 10)) < 0) goto failed;
    for (int i = 0; i < 3; ++i)
      if (::dup2(moved[i], i) < 0) goto failed;
    if (side >= 0 && ::dup2(side, plan->side_target) < 0) goto failed;
  }
  if (plan->cwd && ::chdir(plan->cwd) != 0) goto failed;
  {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  ::execve(plan->program, plan->argv, plan->envp);
failed:
  plan->error = errno ? errno : EINVAL;
  ::_exit(127);
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct Spawned {
  pid_t pid = -1;
  Fd in, out, err, side;
};

// Starts the child with stdin from a pipe (when `want_stdin`) or /dev/null
// and stdout and stderr on pipes. The child is registered as a live group.
Result<Spawned> spawn_watched(const ProcessRequest& r, bool want_stdin) {
  ExecImage image;
  TW_CHECK(prepare_exec(r, image));
  if (r.side_fd && (*r.side_fd < 3 || *r.side_fd > 9))
    return fail("Refusing to start a process: a side channel must be descriptor 3 to 9");

  Pipe in, out, err, side;
  if (want_stdin) {
    TW_TRY(in, make_pipe());
  }
  TW_TRY(out, make_pipe());
  TW_TRY(err, make_pipe());
  if (r.side_fd) {
    TW_TRY(side, make_pipe());
    set_nonblocking(side.read.get());
  }
  // A roomier pipe lets the child run ahead of our reading (best effort;
  // the system may refuse above its per-user share).
  ::fcntl(out.read.get(), F_SETPIPE_SZ, 1 << 20);
  if (r.side_fd) ::fcntl(side.read.get(), F_SETPIPE_SZ, 1 << 20);

  SpawnPlan plan;
  plan.program = image.program.c_str();
  plan.argv = image.argv.data();
  plan.envp = image.envp.data();
  plan.cwd = r.cwd.empty() ? nullptr : r.cwd.c_str();
  plan.std_fds[0] = want_stdin ? in.read.get() : r.stdin_fd;
  plan.std_fds[1] = out.write.get();
  plan.std_fds[2] = err.write.get();
  if (r.side_fd) {
    plan.side_src = side.write.get();
    plan.side_target = *r.side_fd;
  }
  plan.death_signal = parent_death_signal();

  constexpr std::size_t kStack = 256 * 1024;
  // new[] memory is aligned for any type, and kStack keeps the top aligned.
  std::unique_ptr<unsigned char[]> stack(new unsigned char[kStack]);
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::clone(spawn_child_main, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return fail(os_error_text(clone_errno));
  if (plan.error != 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(plan.error));
  }
  register_child(pid);

  Spawned s;
  s.pid = pid;
  s.in = std::move(in.write);
  s.out = std::move(out.read);
  s.err = std::move(err.read);
  s.side = std::move(side.read);
  return s;
}

std::size_t bytes_waiting(const Fd& fd) {
  int n = 0;
  if (!fd.valid() || ::ioctl(fd.get(), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

// The read buffer of this thread, reused across runs; a run started from
// inside a consumer of another one gets its own.
class ReadBuffer {
 public:
  static constexpr std::size_t kSize = 256 * 1024;
  ReadBuffer() {
    if (!in_use_) {
      in_use_ = true;
      owned_ = true;
      if (!shared_) shared_ = std::make_unique_for_overwrite<char[]>(kSize);
      data_ = shared_.get();
    } else {
      own_ = std::make_unique_for_overwrite<char[]>(kSize);
      data_ = own_.get();
    }
  }
  ~ReadBuffer() {
    if (owned_) in_use_ = false;
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* data() { return data_; }

 private:
  static thread_local std::unique_ptr<char[]> shared_;
  static thread_local bool in_use_;
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
  bool owned_ = false;
};
thread_local std::unique_ptr<char[]> ReadBuffer::shared_;
thread_local bool ReadBuffer::in_use_ = false;

// One watched child from start to reap.
class Run {
 public:
  Run(const ProcessRequest& r, Spawned child) : r_(r), child_(std::move(child)), pidfd_(open_pidfd(child_.pid)) {
    roomy_out_ = child_.out.valid() && ::fcntl(child_.out.get(), F_GETPIPE_SZ) >= kRoomyPipe;
  }

  ProcessOutcome go() {
    const auto start = Clock::now();
    if (r_.timeout) deadline_ = deadline_after(start, *r_.timeout);
    last_output_ = start;
    if (r_.stdin_data) {
      set_nonblocking(child_.in.get());
      if (r_.stdin_data->empty()) child_.in.reset();
    }

    try {
      while (!finished()) step();
    } catch (...) {
      kill_now();
      unregister_child(child_.pid);
      reap();
      throw;
    }

    // The group is signalled only while the child is unreaped (its id
    // reserved); it is forgotten before the reap, as a new child may get the
    // same id right after.
    unregister_child(child_.pid);
    reap();
    if (forced_) {
      result_.end = *forced_;
    } else if (WIFEXITED(status_)) {
      result_.end = ProcessOutcome::End::exited;
      result_.exit_code = WEXITSTATUS(status_);
    } else {
      result_.end = ProcessOutcome::End::signaled;
      result_.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    }
    if (consumer_error_) std::rethrow_exception(consumer_error_);
    return std::move(result_);
  }

 private:
  enum class Stage {
    running,   // the child runs
    draining,  // it exited; its own bytes, then the grace for descendants
    ending,    // SIGTERM sent to the group; SIGKILL at kill_at_
    done,
  };

  bool finished() const { return stage_ == Stage::done; }

  std::optional<Clock::time_point> idle_deadline() const {
    if (!r_.idle_timeout) return std::nullopt;
    return deadline_after(last_output_, *r_.idle_timeout);
  }

  // `now + d`, or the clock's end for a grace too long to represent.
  static Clock::time_point after(Clock::time_point now, milliseconds d) {
    return deadline_after(now, d).value_or(Clock::time_point::max());
  }

  void step() {
    pollfd fds[5];
    int n = 0;
    int i_out = -1, i_err = -1, i_in = -1, i_pid = -1, i_side = -1;
    if (child_.out.valid()) { i_out = n; fds[n++] = {child_.out.get(), POLLIN, 0}; }
    if (child_.err.valid()) { i_err = n; fds[n++] = {child_.err.get(), POLLIN, 0}; }
    if (child_.in.valid()) { i_in = n; fds[n++] = {child_.in.get(), POLLOUT, 0}; }
    if (!exited_ && pidfd_.valid()) { i_pid = n; fds[n++] = {pidfd_.get(), POLLIN, 0}; }
    if (child_.side.valid()) { i_side = n; fds[n++] = {child_.side.get(), POLLIN, 0}; }

    auto now = Clock::now();
    int wait_ms = -1;
    auto consider = [&](Clock::time_point t) {
      auto ms = t <= now ? 0 : std::chrono::duration_cast<milliseconds>(t - now).count() + 1;
      ms = std::min<long long>(ms, 60000);
      if (wait_ms < 0 || ms < wait_ms) wait_ms = static_cast<int>(ms);
    };
    if (stage_ == Stage::running) {
      if (deadline_) consider(*deadline_);
      if (auto idle_at = idle_deadline()) consider(*idle_at);
      if (auto watch_at = watch_deadline()) consider(*watch_at);
    }
    if (grace_end_) consider(*grace_end_);
    if (stage_ == Stage::ending) consider(kill_at_);
    // Members that let go of the pipes are looked for again and again.
    if (stage_ == Stage::ending && r_.end_group_on_exit) consider(now + milliseconds(20));
    if (!exited_ && !pidfd_.valid()) consider(now + milliseconds(20));

    if (n == 0 && wait_ms < 0) wait_ms = 20;
    int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (pr < 0 && errno != EINTR) {
      // Nothing can be watched any more: end the group and reap.
      if (stage_ == Stage::running || stage_ == Stage::draining) force(ProcessOutcome::End::stopped);
      kill_now();
      return;
    }

    if (i_out >= 0 && (fds[i_out].revents & (POLLIN | POLLHUP | POLLERR))) read_from(child_.out, true);
    if (i_err >= 0 && (fds[i_err].revents & (POLLIN | POLLHUP | POLLERR))) read_from(child_.err, false);
    if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) feed_stdin();
    if (i_side >= 0 && (fds[i_side].revents & (POLLIN | POLLHUP | POLLERR))) read_side();
    if ((i_pid >= 0 && (fds[i_pid].revents & POLLIN)) || !pidfd_.valid()) notice_exit();
    if (exited_ && child_.in.valid()) {
      // Ended before taking all of its input: what is left can never arrive.
      result_.stdin_error = os_error_text(EPIPE);
      child_.in.reset();
    }
    advance(Clock::now());
    pause_if_trickling();
  }

  // A large output that arrives in small writes (git writes 8 KiB at a
  // time) would wake this thread for every one of them, and the wake-ups
  // then cost more than reading the bytes. Once the output is large, a read
  // that found little is followed by a millisecond's pause, so that the
  // next one takes many writes at once. Only with a roomy pipe, which the
  // child cannot fill in that time.
  void pause_if_trickling() {
    const std::size_t got = std::exchange(last_out_read_, 0);
    if (stage_ != Stage::running || !roomy_out_ || got == 0 || got >= kTrickle || streamed_out_ < kLargeOutput) return;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }

  void advance(Clock::time_point now) {
    const bool pipes_open = child_.out.valid() || child_.err.valid();
    switch (stage_) {
      case Stage::running:
        if (exited_) {
          // Whatever the side channel still brings is no one's business
          // once the child is gone, and what holds it must not hold us.
          child_.side.reset();
          stage_ = Stage::draining;
          // Whatever is in the pipes now was written before the child's end
          // and is read in full, however long its consumer takes.
          owed_out_ = bytes_waiting(child_.out);
          owed_err_ = bytes_waiting(child_.err);
          advance(now);
          return;
        }
        if (deadline_ && now >= *deadline_) {
          force(ProcessOutcome::End::timed_out);
        } else if (auto idle_at = idle_deadline(); idle_at && now >= *idle_at) {
          force(ProcessOutcome::End::timed_out);
          result_.idle_timed_out = true;
        } else if (auto watch_at = watch_deadline(); watch_at && now >= *watch_at) {
          force(ProcessOutcome::End::timed_out);
          result_.watch_timed_out = true;
        }
        return;
      case Stage::draining:
        if (!pipes_open) {
          if (r_.end_group_on_exit && group_has_others(child_.pid))
            begin_ending(now);
          else
            stage_ = Stage::done;
          return;
        }
        if (!grace_end_ && owed_out_ == 0 && owed_err_ == 0) grace_end_ = after(now, r_.exit_grace);
        if (grace_end_ && now >= *grace_end_) {
          // Descendants still hold the pipes: end them; the child's own
          // outcome stands.
          begin_ending(now);
        }
        return;
      case Stage::ending:
        // Done once the child has ended and nothing holds the pipes (what is
        // left of the group then gets SIGKILL; with end_group_on_exit only
        // once nothing is left or the grace is over), or at the SIGKILL.
        if ((exited_ && !pipes_open && !(r_.end_group_on_exit && group_has_others(child_.pid))) ||
            now >= kill_at_)
          kill_now();
        return;
      case Stage::done:
        return;
    }
  }

  void force(ProcessOutcome::End how) {
    if (!forced_) forced_ = how;
    if (stage_ != Stage::ending && stage_ != Stage::done) begin_ending(Clock::now());
  }

  void begin_ending(Clock::time_point now) {
    ::kill(-child_.pid, SIGTERM);
    stage_ = Stage::ending;
    kill_at_ = after(now, r_.term_grace);
    grace_end_.reset();
  }

  void kill_now() {
    ::kill(-child_.pid, SIGKILL);
    // Something outside the group may still hold the pipes: stop reading.
    child_.out.reset();
    child_.err.reset();
    child_.in.reset();
    child_.side.reset();
    stage_ = Stage::done;
  }

  void notice_exit() {
    if (exited_) return;
    siginfo_t info{};
    // WNOWAIT: seen but not reaped, so the group id stays ours.
    if (::waitid(P_PID, static_cast<id_t>(child_.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child_.pid)
      exited_ = true;
  }

  void reap() {
    int st = 0;
    while (::waitpid(child_.pid, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = st;
  }

  void read_from(Fd& fd, bool is_out) {
    ssize_t got = ::read(fd.get(), buffer_.data(), ReadBuffer::kSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      fd.reset();
      (is_out ? owed_out_ : owed_err_) = 0;
      return;
    }
    const auto size = static_cast<std::size_t>(got);
    last_output_ = Clock::now();
    std::size_t& owed = is_out ? owed_out_ : owed_err_;
    owed -= std::min(owed, size);
    std::string_view chunk(buffer_.data(), size);
    if (is_out) {
      streamed_out_ += size;
      last_out_read_ = size;
    }
    if (!is_out) {
      const std::size_t room = r_.stderr_limit > result_.err.size() ? r_.stderr_limit - result_.err.size() : 0;
      result_.err.append(chunk.substr(0, std::min(room, chunk.size())));
      result_.stderr_dropped += chunk.size() - std::min(room, chunk.size());
      return;
    }
    // Once the group is being ended, its output is no longer anyone's.
    if (stage_ == Stage::ending) return;
    if (r_.on_stdout) {
      bool go_on = false;
      try {
        go_on = r_.on_stdout(chunk);
      } catch (...) {
        consumer_error_ = std::current_exception();
      }
      if (!go_on) force(ProcessOutcome::End::stopped);
      return;
    }
    const std::size_t limit = r_.stdout_limit;
    if (limit == static_cast<std::size_t>(-1)) {
      result_.out.append(chunk);
      return;
    }
    const std::size_t room = limit + 1 > result_.out.size() ? limit + 1 - result_.out.size() : 0;
    result_.out.append(chunk.substr(0, std::min(room, chunk.size())));
    if (result_.out.size() > limit) {
      result_.stdout_over_limit = true;
      force(ProcessOutcome::End::stopped);
    }
  }

  std::optional<Clock::time_point> watch_deadline() const {
    if (!r_.watch_deadline) return std::nullopt;
    return r_.watch_deadline();
  }

  void read_side() {
    ssize_t got = ::read(child_.side.get(), buffer_.data(), ReadBuffer::kSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      child_.side.reset();
      return;
    }
    // Read on to the end whatever the stage, so no writer ever blocks on it;
    // only a running child's bytes are handed over.
    if (stage_ != Stage::running || !r_.on_side) return;
    bool go_on = false;
    try {
      go_on = r_.on_side(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
    } catch (...) {
      consumer_error_ = std::current_exception();
    }
    if (!go_on) force(ProcessOutcome::End::stopped);
  }

  void feed_stdin() {
    const std::string& data = *r_.stdin_data;
    ssize_t w = ::write(child_.in.get(), data.data() + written_, data.size() - written_);
    if (w > 0) {
      written_ += static_cast<std::size_t>(w);
      if (written_ == data.size()) child_.in.reset();
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      // The child closed its end (EPIPE) or the pipe broke: stop feeding.
      result_.stdin_error = os_error_text(errno);
      child_.in.reset();
    }
  }

  const ProcessRequest& r_;
  Spawned child_;
  Fd pidfd_;
  ReadBuffer buffer_;
  static constexpr int kRoomyPipe = 1 << 20;
  static constexpr std::size_t kTrickle = 64 * 1024, kLargeOutput = 1 << 20;
  bool roomy_out_ = false;
  std::size_t streamed_out_ = 0;  // stdout bytes read so far
  std::size_t last_out_read_ = 0;  // by this step
  ProcessOutcome result_;
  Stage stage_ = Stage::running;
  bool exited_ = false;
  int status_ = 0;
  std::optional<ProcessOutcome::End> forced_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> grace_end_;
  Clock::time_point last_output_;
  Clock::time_point kill_at_;
  std::size_t owed_out_ = 0, owed_err_ = 0;
  std::size_t written_ = 0;
  std::exception_ptr consumer_error_;
};

}  // namespace

std::string os_error_text(int err) {
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (is_executable_file(n)) return n;
    return std::nullopt;
  }
  const char* path = ::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t next = dirs.find(':', pos);
    if (next == std::string_view::npos) next = dirs.size();
    std::string dir(dirs.substr(pos, next - pos));
    // An empty or relative PATH entry would resolve against our working
    // folder; such entries are skipped.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + "/" + n;
      if (is_executable_file(candidate)) return candidate;
    }
    pos = next + 1;
  }
  return std::nullopt;
}

std::optional<Clock::time_point> deadline_after(Clock::time_point start, milliseconds timeout) {
  if (timeout.count() <= 0) return start;
  const auto room = Clock::time_point::max() - start;
  // Compared in milliseconds, which cannot overflow here: the clock's whole
  // range in milliseconds is smaller than its range in its own ticks.
  if (timeout >= std::chrono::duration_cast<milliseconds>(room)) return std::nullopt;
  return start + std::chrono::duration_cast<Clock::duration>(timeout);
}

std::optional<milliseconds> timeout_from_ms(std::uint64_t ms) {
  const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - Clock::now());
  if (ms >= static_cast<std::uint64_t>(room.count())) return std::nullopt;
  return milliseconds(static_cast<milliseconds::rep>(ms));
}

void start_child_guardian() {
  std::lock_guard lock(g_children_mu);
  start_guardian_locked();
}

void end_all_children() {
  std::vector<pid_t> live;
  {
    std::lock_guard lock(g_children_mu);
    if (g_children) live.assign(g_children->begin(), g_children->end());
  }
  if (live.empty()) return;
  for (pid_t pid : live) ::kill(-pid, SIGTERM);
  for (long waited = 0; waited < kGuardianGrace.count() && !live.empty(); waited += 20) {
    std::erase_if(live, [](pid_t pid) { return ::kill(-pid, 0) != 0 && errno == ESRCH; });
    if (!live.empty()) sleep_ms(20);
  }
  for (pid_t pid : live) ::kill(-pid, SIGKILL);
}

Result<ProcessOutcome> run_process(const ProcessRequest& r) {
  TW_TRY(Spawned child, spawn_watched(r, r.stdin_data.has_value()));
  Run run(r, std::move(child));
  return run.go();
}

Status spawn_detached(const ProcessRequest& r) {
  ExecImage image;
  TW_CHECK(prepare_exec(r, image));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!r.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, r.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, image.program.c_str(), &fa, &attr, image.argv.data(), image.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tw
