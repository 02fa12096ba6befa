#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;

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

struct Spawned {
  pid_t pid = -1;
  Fd in, out, err;
};

// Starts the child. stdin: a pipe when `want_stdin`, else /dev/null;
// stdout/stderr: pipes when `capture`, else /dev/null.
Result<Spawned> spawn_child(const ProcessRequest& r, bool want_stdin, bool capture) {
  ignore_sigpipe_once();
  TW_CHECK(check_no_nul(r));
  if (r.argv.empty()) return fail("No program given");
  auto program = find_program(r.argv[0]);
  if (!program) return fail(os_error_text(unusable_program_errno(r.argv[0])));

  Pipe in, out, err;
  if (want_stdin) {
    TW_TRY(in, make_pipe());
  }
  if (capture) {
    TW_TRY(out, make_pipe());
    TW_TRY(err, make_pipe());
    // A streamed output is read while the child writes: a roomier pipe lets
    // the child run ahead instead of waiting on each 64 KiB (best effort).
    if (r.on_stdout) ::fcntl(out.read.get(), F_SETPIPE_SZ, 1 << 20);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (want_stdin)
    posix_spawn_file_actions_adddup2(&fa, in.read.get(), 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&fa, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, err.write.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!r.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, r.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = build_env(r);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));

  Spawned s;
  s.pid = pid;
  s.in = std::move(in.write);
  s.out = std::move(out.read);
  s.err = std::move(err.read);
  return s;
}

void kill_group(pid_t pid) {
  // The child leads its own session and process group; descendants that did
  // not leave it go with it.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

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

Result<ProcessOutcome> run_process(const ProcessRequest& r) {
  const bool want_stdin = r.stdin_data.has_value();
  TW_TRY(Spawned child, spawn_child(r, want_stdin, true));

  const auto start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (r.timeout) deadline = start + *r.timeout;
  auto last_output = start;

  Fd pidfd(open_pidfd(child.pid));
  std::size_t written = 0;
  if (want_stdin) {
    set_nonblocking(child.in.get());
    if (r.stdin_data->empty()) child.in.reset();
  }

  ProcessOutcome result;
  bool exited = false;
  int wait_status = 0;
  std::optional<Clock::time_point> grace_end;
  std::optional<ProcessOutcome::End> forced;
  char buf[65536];

  auto reap_nowait = [&] {
    if (exited) return;
    int st = 0;
    pid_t w = ::waitpid(child.pid, &st, WNOHANG);
    if (w == child.pid) {
      exited = true;
      wait_status = st;
      grace_end = Clock::now() + r.exit_grace;
    }
  };

  while (child.out.valid() || child.err.valid() || (!exited && !forced)) {
    if (forced) break;
    pollfd fds[4];
    int n = 0;
    int i_out = -1, i_err = -1, i_in = -1, i_pid = -1;
    if (child.out.valid()) { i_out = n; fds[n++] = {child.out.get(), POLLIN, 0}; }
    if (child.err.valid()) { i_err = n; fds[n++] = {child.err.get(), POLLIN, 0}; }
    if (child.in.valid()) { i_in = n; fds[n++] = {child.in.get(), POLLOUT, 0}; }
    if (!exited && pidfd.valid()) { i_pid = n; fds[n++] = {pidfd.get(), POLLIN, 0}; }

    int wait_ms = -1;
    auto now = Clock::now();
    auto consider = [&](Clock::time_point t) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
      if (ms < 0) ms = 0;
      if (wait_ms < 0 || ms < wait_ms) wait_ms = static_cast<int>(ms) + 1;
    };
    if (deadline) consider(*deadline);
    if (r.idle_timeout && !exited) consider(last_output + *r.idle_timeout);
    if (grace_end) consider(*grace_end);
    if (!exited && !pidfd.valid()) consider(now + std::chrono::milliseconds(20));

    int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (pr < 0 && errno != EINTR) {
      forced = ProcessOutcome::End::stopped;
      break;
    }
    now = Clock::now();

    auto drain = [&](int idx, Fd& fd, bool is_out) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        last_output = Clock::now();
        std::string_view chunk(buf, static_cast<std::size_t>(got));
        if (!is_out) {
          result.err.append(chunk);
        } else if (r.on_stdout) {
          if (!r.on_stdout(chunk)) forced = ProcessOutcome::End::stopped;
        } else {
          std::size_t room = r.stdout_limit == static_cast<std::size_t>(-1)
                                 ? chunk.size()
                                 : (r.stdout_limit + 1 > result.out.size() ? r.stdout_limit + 1 - result.out.size() : 0);
          result.out.append(chunk.substr(0, std::min(room, chunk.size())));
          if (r.stdout_limit != static_cast<std::size_t>(-1) && result.out.size() > r.stdout_limit) {
            result.stdout_over_limit = true;
            forced = ProcessOutcome::End::stopped;
          }
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    };
    drain(i_out, child.out, true);
    drain(i_err, child.err, false);

    if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& data = *r.stdin_data;
      ssize_t w = ::write(child.in.get(), data.data() + written, data.size() - written);
      if (w > 0) {
        written += static_cast<std::size_t>(w);
        if (written == data.size()) child.in.reset();
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // The child closed its end (EPIPE) or the pipe broke: stop feeding.
        result.stdin_error = os_error_text(errno);
        child.in.reset();
      }
    }

    if (i_pid >= 0 && (fds[i_pid].revents & POLLIN)) reap_nowait();
    if (!pidfd.valid()) reap_nowait();
    if (exited && child.in.valid()) {
      // Ended before taking all of its input: what is left can never arrive.
      result.stdin_error = os_error_text(EPIPE);
      child.in.reset();
    }

    if (deadline && now >= *deadline && !forced && !exited) forced = ProcessOutcome::End::timed_out;
    if (r.idle_timeout && !forced && !exited && now >= last_output + *r.idle_timeout) {
      forced = ProcessOutcome::End::timed_out;
      result.idle_timed_out = true;
    }
    if (grace_end && now >= *grace_end) {
      // Descendants still hold the pipes after the child exited.
      kill_group(child.pid);
      break;
    }
  }

  if (forced) {
    kill_group(child.pid);
    if (!exited) {
      int st = 0;
      while (::waitpid(child.pid, &st, 0) < 0 && errno == EINTR) {
      }
      wait_status = st;
      exited = true;
    }
    result.end = *forced;
    return result;
  }
  if (!exited) {
    int st = 0;
    while (::waitpid(child.pid, &st, 0) < 0 && errno == EINTR) {
    }
    wait_status = st;
  }
  if (WIFEXITED(wait_status)) {
    result.end = ProcessOutcome::End::exited;
    result.exit_code = WEXITSTATUS(wait_status);
  } else {
    result.end = ProcessOutcome::End::signaled;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  }
  return result;
}

Status spawn_detached(const ProcessRequest& r) {
  TW_TRY(Spawned child, spawn_child(r, false, false));
  pid_t pid = child.pid;
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tw
