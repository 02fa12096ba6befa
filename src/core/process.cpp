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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/child_guardian.hpp"
#include "core/process_internals.hpp"
#include "core/process_run.hpp"

extern char** environ;

namespace tw {
namespace process_detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// Descriptors and small system helpers.

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::size_t bytes_waiting(const Fd& fd) {
  int n = 0;
  if (!fd.valid() || ::ioctl(fd.get(), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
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

// The leader's zombie keeps kill(-leader, 0) succeeding, so the members are
// looked up in /proc. An unreadable /proc reads as none.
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
// Preparing an exec: the program resolved, the arguments and environment
// checked and laid out.

namespace {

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

// ---------------------------------------------------------------------------
// Starting a watched child.
//
// posix_spawn cannot set a parent-death signal, so the child is started with
// clone(CLONE_VM | CLONE_VFORK) as posix_spawn itself does (see SpawnPlan).

// Closes every descriptor from 3 up but `keep` (-1: none), in a child
// that may only make system calls: close_range where the kernel has it,
// else what /proc/self/fd lists (read with getdents64 into the stack),
// else every number below 65536.
__attribute__((no_sanitize("address"))) void close_descriptors_from_3(int keep) {
#ifdef SYS_close_range
  const unsigned top = ~0u;
  bool closed = true;
  if (keep > 3) closed = ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
  if (closed) {
    const unsigned from = keep >= 3 ? static_cast<unsigned>(keep + 1) : 3u;
    if (::syscall(SYS_close_range, from, top, 0u) == 0) return;
  }
#endif
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2),
        // type (1), then the name.
        unsigned short reclen = 0;
        std::memcpy(&reclen, buf + at + 16, sizeof reclen);
        const char* name = buf + at + 19;
        int fd = 0;
        bool number = *name != '\0';
        for (const char* c = name; *c; ++c) {
          if (*c < '0' || *c > '9') number = false;
          else fd = fd * 10 + (*c - '0');
        }
        if (number && fd >= 3 && fd != keep && fd != dir) ::close(fd);
        at += reclen;
      }
    }
    ::close(dir);
    return;
  }
  for (int fd = 3; fd < 65536; ++fd)
    if (fd != keep) ::close(fd);
}

__attribute__((no_sanitize("address"))) int spawn_child_main(void* arg) {
  auto* plan = static_cast<SpawnPlan*>(arg);
  // Our handlers are not the program's; ignored signals would stay ignored
  // across execve. The mask was fully blocked by the parent.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  if (plan->new_session && ::setsid() < 0) goto failed;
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
    // The program gets the three standard descriptors and its side channel
    // only: one this process inherited without close-on-exec (a launcher
    // may leave one), or that another thread opened without it, would
    // otherwise live on in git, its hooks and the tool.
    close_descriptors_from_3(side >= 0 ? plan->side_target : -1);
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

}  // namespace

pid_t start_planned_child(SpawnPlan& plan) {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::clone(spawn_child_main, plan.stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = clone_errno;
  return pid;
}

namespace {

// The stack a new child runs on until execve, one per thread and kept: the
// child is done with it before the start returns (CLONE_VFORK), and a fresh
// mapping for every run would cost its mmap, munmap and first-touch faults
// each time.
void* spawn_stack_top() {
  constexpr std::size_t kStack = 256 * 1024;
  // new[] memory is aligned for any type, and kStack keeps the top aligned.
  static thread_local std::unique_ptr<unsigned char[]> stack(new unsigned char[kStack]);
  return stack.get() + kStack;
}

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
  plan.stack = spawn_stack_top();

  // A run parent stands between us and the program when the run must end
  // everything the program starts, or must be left to finish by our end
  // (see child_guardian.hpp).
  const bool left_to_finish = r.left_to_finish && !r.end_group_on_exit;
  pid_t pid = -1;
  if (r.end_group_on_exit || left_to_finish) {
    RunParentPlan parent;
    parent.left_to_finish = left_to_finish;
    parent.grace = r.term_grace;
    if (left_to_finish) {
      parent.drain_fds[0] = out.read.get();
      parent.drain_fds[1] = err.read.get();
      parent.drain_fds[2] = side.read.get();
    }
    TW_TRY(pid, start_run_parent(plan, parent));
  } else {
    plan.death_signal = parent_death_signal();
    pid = start_planned_child(plan);
    if (pid < 0) return fail(os_error_text(errno));
    if (plan.error != 0) {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      return fail(os_error_text(plan.error));
    }
  }
  if (!left_to_finish) register_child(pid, r.end_group_on_exit);

  Spawned s;
  s.pid = pid;
  s.ends_descendants = r.end_group_on_exit;
  s.guarded = !left_to_finish;
  s.in = std::move(in.write);
  s.out = std::move(out.read);
  s.err = std::move(err.read);
  s.side = std::move(side.read);
  return s;
}

}  // namespace
}  // namespace process_detail

using std::chrono::milliseconds;
using process_detail::Clock;
using process_detail::ExecImage;
using process_detail::is_executable_file;
using process_detail::prepare_exec;
using process_detail::run_spawned;
using process_detail::Spawned;
using process_detail::spawn_watched;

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

Result<ProcessOutcome> run_process(const ProcessRequest& r) {
  TW_TRY(Spawned child, spawn_watched(r, r.stdin_data.has_value()));
  return run_spawned(r, std::move(child));
}

Status spawn_detached(const ProcessRequest& r) {
  ExecImage image;
  TW_CHECK(prepare_exec(r, image));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Nothing of ours but those three (see spawn_child_main).
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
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
