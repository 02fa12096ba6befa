#include "support/child_usage.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace tw::bench {
namespace {

using Clock = std::chrono::steady_clock;

double tv_ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

}  // namespace

namespace {

// Runs one process, its output read and dropped, and measures it (see
// run_one). The child is forked from the calling process, whose pages it
// is charged with (below).
Figures measure_child(const Argv& argv, const std::vector<std::string>& env_strings) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_copy = env_strings;
  std::vector<char*> env;
  for (auto& e : env_copy) env.push_back(e.data());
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

bool write_all(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t k = ::write(fd, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool read_all(int fd, void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t k = ::read(fd, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

void put_strings(std::string& msg, const std::vector<std::string>& v) {
  const std::uint64_t count = v.size();
  msg.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const auto& s : v) {
    const std::uint64_t size = s.size();
    msg.append(reinterpret_cast<const char*>(&size), sizeof size);
    msg += s;
  }
}

bool get_strings(int fd, std::vector<std::string>& v) {
  std::uint64_t count = 0;
  if (!read_all(fd, &count, sizeof count)) return false;
  v.resize(count);
  for (auto& s : v) {
    std::uint64_t size = 0;
    if (!read_all(fd, &size, sizeof size)) return false;
    s.resize(size);
    if (size > 0 && !read_all(fd, s.data(), size)) return false;
  }
  return true;
}

// The measured processes are started by a small process of its own, forked
// while this one is still starting up and never grown after. A child's
// maximum resident size counts the memory it had before its exec: a forked
// child is charged what its parent holds at the fork (all of a benchmark's
// heap, with a generated repository's bytes freed but kept), and one
// started by vfork or posix_spawn the parent's peak. From the small
// process, that is at most its own few hundred kilobytes, below what any
// measured program holds, so the figure is the program's own.
struct Starter {
  int to = -1;    // requests: the command line, then the environment
  int from = -1;  // replies: started (a byte), then the figures or the error
  pid_t pid = -1;
  std::mutex lock;

  // At exit: the starter sees its requests end, and is reaped here.
  ~Starter() {
    if (to < 0) return;
    ::close(to);
    ::close(from);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  Starter() {
    int req[2], rep[2];
    if (::pipe2(req, O_CLOEXEC) != 0) return;
    if (::pipe2(rep, O_CLOEXEC) != 0) {
      ::close(req[0]);
      ::close(req[1]);
      return;
    }
    pid = ::fork();
    if (pid < 0) {
      for (int fd : {req[0], req[1], rep[0], rep[1]}) ::close(fd);
      return;
    }
    if (pid == 0) {
      ::close(req[1]);
      ::close(rep[0]);
      serve(req[0], rep[1]);
      ::_exit(0);
    }
    ::close(req[0]);
    ::close(rep[1]);
    to = req[1];
    from = rep[0];
  }

  // In the starter: one run per request until the benchmark closes its end.
  [[noreturn]] static void serve(int in, int out) {
    for (;;) {
      Argv argv;
      std::vector<std::string> env;
      if (!get_strings(in, argv) || !get_strings(in, env) || argv.empty()) ::_exit(0);
      char ok = 1;
      Figures f;
      std::string error;
      try {
        f = measure_child(argv, env);
      } catch (const std::exception& e) {
        ok = 0;
        error = e.what();
      }
      std::string msg(1, ok);
      if (ok) {
        msg.append(reinterpret_cast<const char*>(&f), sizeof f);
      } else {
        const std::uint64_t size = error.size();
        msg.append(reinterpret_cast<const char*>(&size), sizeof size);
        msg += error;
      }
      if (!write_all(out, msg.data(), msg.size())) ::_exit(0);
    }
  }

  Figures run(const Argv& argv, const std::vector<std::string>& env) {
    std::lock_guard<std::mutex> hold(lock);
    if (to < 0) return measure_child(argv, env);  // no starter: measured from here
    std::string msg;
    put_strings(msg, argv);
    put_strings(msg, env);
    char ok = 0;
    if (!write_all(to, msg.data(), msg.size()) || !read_all(from, &ok, 1))
      throw std::runtime_error("the process starter is gone");
    if (!ok) {
      std::uint64_t size = 0;
      std::string error;
      if (read_all(from, &size, sizeof size)) {
        error.resize(size);
        if (size > 0) read_all(from, error.data(), size);
      }
      throw std::runtime_error(error);
    }
    Figures f;
    if (!read_all(from, &f, sizeof f)) throw std::runtime_error("the process starter is gone");
    return f;
  }
};

Starter& starter() {
  static Starter s;
  return s;
}

// Forked before main, while this process is small.
[[maybe_unused]] const bool kStarterReady = (starter(), true);

}  // namespace

// Runs one process, its output read and dropped; the environment gets
// `extra` entries. Started through the starter above, so that its peak is
// its own.
Figures run_one(const Argv& argv, const std::vector<std::string>& extra) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), extra.begin(), extra.end());
  return starter().run(argv, env_strings);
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
