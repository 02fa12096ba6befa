#include "core/child_guardian.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace tw {
namespace process_detail {
namespace {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// The child guardian and the set of live process groups.
//
// The guardian is forked, never exec'd, so after the fork it only makes
// system calls (no allocation, no locks): it reads 8-byte records from a
// pipe whose only writer is this process and keeps the live group ids in a
// fixed table. The pipe reaching its end means this process is gone.

constexpr milliseconds kGuardianGrace{2000};
constexpr std::size_t kGuardedMax = 4096;

enum : std::int32_t { kGroupDone = 0, kGroupStarted = 1, kRunParentStarted = 2 };

struct Record {
  std::int32_t op;
  std::int32_t pid;
};

std::mutex g_children_mu;
// Live groups and whether a run parent that ends its descendants leads
// each; never destroyed: used from atexit.
std::map<pid_t, bool>* g_children = nullptr;
int g_guardian_fd = -1;
bool g_guardian_tried = false;

struct Guarded {
  pid_t pid;
  bool led;  // by a run parent that ends its descendants
};

// Ends the groups: SIGTERM to all, then SIGKILL to what is left of the
// plain ones after the grace, and of those a run parent leads after its
// margin more. The table is compacted in place; a group counts as gone
// once nothing answers in it.
void end_groups(Guarded* groups, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i].pid, SIGTERM);
  const long plain_ms = kGuardianGrace.count(), led_ms = plain_ms + kRunParentMargin.count();
  bool plain_killed = false;
  for (long waited = 0; count > 0 && waited < led_ms; waited += 20) {
    for (std::size_t i = 0; i < count;) {
      if (::kill(-groups[i].pid, 0) != 0 && errno == ESRCH)
        groups[i] = groups[--count];
      else
        ++i;
    }
    if (!plain_killed && waited >= plain_ms) {
      plain_killed = true;
      for (std::size_t i = 0; i < count; ++i)
        if (!groups[i].led) ::kill(-groups[i].pid, SIGKILL);
    }
    if (count > 0) sleep_ms(20);
  }
  for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i].pid, SIGKILL);
}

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

  static Guarded groups[kGuardedMax];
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
      if (rec.op != kGroupDone) {
        if (count < kGuardedMax) groups[count++] = {rec.pid, rec.op == kRunParentStarted};
      } else {
        for (std::size_t i = 0; i < count; ++i)
          if (groups[i].pid == rec.pid) {
            groups[i] = groups[--count];
            break;
          }
      }
    }
    std::memmove(buf, buf + used, have - used);
    have -= used;
  }
  end_groups(groups, count);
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
  if (!g_children) g_children = new std::map<pid_t, bool>();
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

// ---------------------------------------------------------------------------
// The run parent.
//
// Forked, never exec'd, from a process that has other threads: from the
// fork on it makes only system calls, on memory that is its own copy.

long now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

constexpr std::size_t kScanMax = 1 << 16;  // processes looked at in one scan
constexpr std::size_t kDescendantsMax = 4096;

// "<pid> (<name>) <state> <ppid> ...": the name may hold anything, so the
// fields are read after its last ')'. False for a process that is gone or
// a zombie.
bool live_parent_of(long pid, long& ppid) {
  char path[40] = "/proc/";
  char digits[24];
  int n = 0;
  for (long v = pid; v > 0 && n < 20; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  std::memcpy(path + at, "/stat", 6);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[512];
  ssize_t got = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (got <= 0) return false;
  line[got] = '\0';
  const char* p = std::strrchr(line, ')');
  if (!p || p[1] != ' ' || p[2] == '\0') return false;
  const char state = p[2];
  if (state == 'Z' || state == 'X') return false;
  ppid = std::strtol(p + 3, nullptr, 10);
  return true;
}

// Sends `sig` to every live descendant of this process: every process whose
// chain of parents leads here, found in /proc.
void signal_descendants(int sig) {
  static pid_t pids[kScanMax], ppids[kScanMax];
  static pid_t found[kDescendantsMax];
  std::size_t seen = 0;
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) static char entries[32768];
  for (;;) {
    long got = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(entries + off);
      off += e->d_reclen;
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      long ppid = 0;
      if (pid <= 0 || *end != '\0' || seen >= kScanMax || !live_parent_of(pid, ppid)) continue;
      pids[seen] = static_cast<pid_t>(pid);
      ppids[seen] = static_cast<pid_t>(ppid);
      ++seen;
    }
  }
  ::close(dir);
  const pid_t self = ::getpid();
  std::size_t count = 0;
  auto is_found = [&](pid_t pid) {
    if (pid == self) return true;
    for (std::size_t i = 0; i < count; ++i)
      if (found[i] == pid) return true;
    return false;
  };
  for (bool grew = true; grew && count < kDescendantsMax;) {
    grew = false;
    for (std::size_t i = 0; i < seen && count < kDescendantsMax; ++i)
      if (!is_found(pids[i]) && is_found(ppids[i])) {
        found[count++] = pids[i];
        grew = true;
      }
  }
  for (std::size_t i = 0; i < count; ++i) ::kill(found[i], sig);
}

// Ends this process as the program ended: the same exit code, or the same
// signal (without a core file).
[[noreturn]] void exit_as(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::kill(::getpid(), sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

void report(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

[[noreturn]] void run_parent_main(SpawnPlan& program, const RunParentPlan& plan, pid_t starter, int report_fd) {
  // Every signal stays blocked (the starter blocked them for the fork): the
  // ones that matter are taken with sigtimedwait.
  ::setsid();
  ::prctl(PR_SET_NAME, plan.left_to_finish ? "tarnwell-finish" : "tarnwell-reaper", 0, 0, 0);
  // Any signal will do: it only wakes us; the parent id tells what happened.
  ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
  if (!plan.left_to_finish) ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  if (::getppid() != starter) ::_exit(127);  // the program ended before we began

  program.new_session = false;
  // Nothing outlives us unless it is left to finish: the program dies with
  // a parent that was itself killed.
  program.death_signal = plan.left_to_finish ? 0 : SIGKILL;
  const pid_t child = start_planned_child(program);
  if (child < 0) {
    report(report_fd, errno ? errno : EAGAIN);
    ::_exit(127);
  }
  if (program.error != 0) {
    report(report_fd, program.error);
    int st = 0;
    while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  report(report_fd, 0);

  // Hold nothing of the program's but, when it is left to finish, the
  // output pipes to drain, moved to 3 to 5 (copies above those first, so
  // that no source is overwritten by an earlier dup2).
  int drain[3] = {-1, -1, -1};
  int draining = 0;
  {
    int moved[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
      if (plan.drain_fds[i] >= 0) moved[i] = ::fcntl(plan.drain_fds[i], F_DUPFD_CLOEXEC, 10);
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0)
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    for (int i = 0; i < 3; ++i)
      if (moved[i] >= 0 && ::dup2(moved[i], 3 + i) == 3 + i) drain[i] = 3 + i;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 6u, ~0u, 0u) != 0)
#endif
      for (int fd = 6; fd < 65536; ++fd) ::close(fd);
    for (int i = 0; i < 3; ++i)
      if (drain[i] < 0) ::close(3 + i);
  }

  sigset_t wake;
  sigemptyset(&wake);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&wake, sig);
  bool program_done = false, ending = false;
  int program_status = 0;
  long kill_at = 0;
  auto begin_ending = [&] {
    if (ending) return;
    ending = true;
    signal_descendants(SIGTERM);
    kill_at = now_ms() + plan.grace.count();
  };
  for (;;) {
    bool no_children = false;
    for (;;) {
      int st = 0;
      const pid_t got = ::waitpid(-1, &st, WNOHANG);
      if (got > 0) {
        if (got == child) {
          program_done = true;
          program_status = st;
        }
        continue;
      }
      no_children = got < 0 && errno == ECHILD;
      break;
    }
    if (plan.left_to_finish) {
      if (program_done) exit_as(program_status);
    } else {
      if (program_done) begin_ending();
      if (no_children) exit_as(program_status);
      if (ending && now_ms() >= kill_at) signal_descendants(SIGKILL);
    }
    const bool orphaned = ::getppid() != starter;
    if (orphaned && !plan.left_to_finish) begin_ending();
    if (orphaned && plan.left_to_finish && draining == 0) {
      // Our run is gone: whatever the program still writes is no one's,
      // but must not fail.
      for (int fd : drain)
        if (fd >= 0) {
          set_nonblocking(fd);
          ++draining;
        }
      if (draining == 0) draining = -1;
    }
    if (draining > 0) {
      pollfd fds[3];
      int n = 0;
      for (int fd : drain)
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
      ::poll(fds, static_cast<nfds_t>(n), 50);
      static char sink[65536];
      for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = ::read(fds[i].fd, sink, sizeof sink);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          for (int& fd : drain)
            if (fd == fds[i].fd) fd = -1;
          ::close(fds[i].fd);
          if (--draining == 0) draining = -1;
        }
      }
      continue;
    }
    siginfo_t info{};
    const timespec wait{0, (ending ? 20 : 250) * 1000000L};
    const int sig = ::sigtimedwait(&wake, &info, &wait);
    if (!plan.left_to_finish && sig > 0 && sig != SIGCHLD) begin_ending();
  }
}

}  // namespace

void register_child(pid_t pid, bool ends_descendants) {
  std::lock_guard lock(g_children_mu);
  start_guardian_locked();
  (*g_children)[pid] = ends_descendants;
  tell_guardian(ends_descendants ? kRunParentStarted : kGroupStarted, pid);
}

void unregister_child(pid_t pid) {
  std::lock_guard lock(g_children_mu);
  if (g_children) g_children->erase(pid);
  tell_guardian(kGroupDone, pid);
}

int parent_death_signal() {
  std::lock_guard lock(g_children_mu);
  start_guardian_locked();
  // With a guardian, SIGKILL follows after a grace; without one this is
  // the only signal the child will get.
  return g_guardian_fd >= 0 ? SIGTERM : SIGKILL;
}

Result<pid_t> start_run_parent(SpawnPlan& program, const RunParentPlan& plan) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  Fd report_read(fds[0]), report_write(fds[1]);
  const pid_t starter = ::getpid();
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    report_read.reset();
    run_parent_main(program, plan, starter, report_write.get());
  }
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return fail(os_error_text(fork_errno));
  report_write.reset();
  int err = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof err) && err == 0) return pid;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Nothing reported: the parent itself did not get that far.
  return fail(os_error_text(got == static_cast<ssize_t>(sizeof err) ? err : ECHILD));
}

}  // namespace process_detail

void start_child_guardian() {
  std::lock_guard lock(process_detail::g_children_mu);
  process_detail::start_guardian_locked();
}

void end_all_children() {
  using namespace process_detail;
  std::vector<Guarded> live;
  {
    std::lock_guard lock(g_children_mu);
    if (g_children)
      for (const auto& [pid, led] : *g_children) live.push_back({pid, led});
  }
  if (!live.empty()) end_groups(live.data(), live.size());
}

}  // namespace tw
