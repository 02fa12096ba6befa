#include "support/child_usage.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace tw::bench {
namespace {

using Clock = std::chrono::steady_clock;

double tv_ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

}  // namespace

// Runs one process, its output read and dropped; the environment gets
// `extra` entries. Started by fork and exec, not posix_spawn: a child that
// shares this process's memory until its exec (vfork, as posix_spawn does)
// is charged this process's own peak as its maximum resident size, so
// every row showed the peak of the bench itself (the repository it
// generated); a forked copy starts from what this process holds now.
Figures run_one(const Argv& argv, const std::vector<std::string>& extra) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), extra.begin(), extra.end());
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (pid == 0) {
    // Each side in a session of its own (see the header).
    ::setsid();
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC), null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_in, 0);
    ::dup2(fds[1], 1);
    ::dup2(null_out, 2);
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Figures f;
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) f.out_bytes += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  rusage ru{};
  // The usage of the process and of the children it waited for (git); its
  // maximum resident size is the largest of them.
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) throw std::runtime_error("cannot start " + argv[0]);
  f.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  f.cpu_ms = tv_ms(ru.ru_utime) + tv_ms(ru.ru_stime);
  f.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Figures run_all(const std::vector<Argv>& lines, const std::vector<std::string>& extra) {
  Figures total;
  for (const auto& l : lines) {
    Figures f = run_one(l, extra);
    total.wall_ms += f.wall_ms;
    total.cpu_ms += f.cpu_ms;
    total.peak_mb = std::max(total.peak_mb, f.peak_mb);
    total.out_bytes += f.out_bytes;
  }
  return total;
}

Turns take_turns(benchmark::State& state, const Argv& ours, const std::vector<Argv>& bare,
                 const std::vector<std::string>& bare_env) {
  std::vector<double> wall, cpu, ours_ms, git_ms;
  Turns t;
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    if (ours_first) {
      t.ours = run_one(ours);
      t.bare = run_all(bare, bare_env);
    } else {
      t.bare = run_all(bare, bare_env);
      t.ours = run_one(ours);
    }
    wall.push_back(t.ours.wall_ms / t.bare.wall_ms);
    cpu.push_back(t.ours.cpu_ms / std::max(t.bare.cpu_ms, 0.5));
    ours_ms.push_back(t.ours.wall_ms);
    git_ms.push_back(t.bare.wall_ms);
    state.SetIterationTime(t.ours.wall_ms / 1e3);
  }
  state.counters["wall_ratio"] = median(wall);
  state.counters["cpu_ratio"] = median(cpu);
  state.counters["ours_ms"] = median(ours_ms);
  state.counters["git_ms"] = median(git_ms);
  return t;
}

}  // namespace tw::bench
