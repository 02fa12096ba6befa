// A tiny program the process-runner tests drive through real faults.
// Usage: tarnwell_test_child STEP [STEP...], steps run in order:
//   out:N       write N bytes of 'o' to stdout     err:N  write N bytes to stderr
//   both:N      write N bytes to each, interleaved in 4 KiB pieces
//   say:TEXT    write TEXT to stdout              sayerr:TEXT  to stderr
//   echo        copy stdin to stdout until EOF
//   exit:N      exit with status N                 hang   sleep for ever
//   killself    end by SIGKILL                     sleep:MS  sleep MS milliseconds
//   grandchild  fork a child that holds the pipes and sleeps, then go on
//   background:F  fork a child that lets go of the pipes and waits for ever,
//               write its process id to file F (whole, by a rename), go on
//   detached:F  the same, but the child first leaves for a session of its own
//   env:NAME    print NAME's value (or "<unset>")  cwd    print the working folder
//   tty         print "tty" if /dev/tty opens, else "notty"
//   lines:N     print N lines "line <i>" through buffered output
//   pidfile:F   write the process id to file F (whole, by a rename)
//   onterm:F    on SIGTERM create file F and exit 0 (a clean-up on TERM)
//   ignoreterm  ignore SIGTERM
//   tickuntil:F    write "t" to stdout every 20 ms until file F exists
//   errtickuntil:F the same with "e" on stderr
//   fds         print the open descriptors, ascending, one space between
//   fdsto:F     write them to file F instead (whole, by a rename)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

static const char* g_term_file = nullptr;

static void on_term(int) {
  int fd = open(g_term_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) close(fd);
  _exit(0);
}

static void fill(int fd, size_t n, char c) {
  char buf[4096];
  memset(buf, c, sizeof buf);
  while (n > 0) {
    size_t k = n < sizeof buf ? n : sizeof buf;
    write_all(fd, buf, k);
    n -= k;
  }
}

// The descriptors open in this process, but the one that lists them.
static std::string open_fds() {
  std::vector<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd != dirfd(d)) fds.push_back(fd);
    }
    closedir(d);
  }
  std::sort(fds.begin(), fds.end());
  std::string s;
  for (int fd : fds) s += (s.empty() ? "" : " ") + std::to_string(fd);
  return s;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    std::string arg;
    if (auto c = step.find(':'); c != std::string::npos) {
      arg = step.substr(c + 1);
      step = step.substr(0, c);
    }
    if (step == "out") fill(1, std::stoul(arg), 'o');
    else if (step == "err") fill(2, std::stoul(arg), 'e');
    else if (step == "both") {
      size_t n = std::stoul(arg);
      while (n > 0) {
        size_t k = n < 4096 ? n : 4096;
        fill(1, k, 'o');
        fill(2, k, 'e');
        n -= k;
      }
    } else if (step == "say") write_all(1, arg.data(), arg.size());
    else if (step == "sayerr") write_all(2, arg.data(), arg.size());
    else if (step == "echo") {
      char buf[65536];
      ssize_t r;
      while ((r = read(0, buf, sizeof buf)) > 0) write_all(1, buf, static_cast<size_t>(r));
    } else if (step == "exit") return std::atoi(arg.c_str());
    else if (step == "hang") for (;;) pause();
    else if (step == "sleep") usleep(static_cast<useconds_t>(std::stoul(arg) * 1000));
    else if (step == "killself") kill(getpid(), SIGKILL);
    else if (step == "grandchild") {
      if (fork() == 0) {
        sleep(30);
        _exit(0);
      }
    } else if (step == "background" || step == "detached") {
      pid_t pid = fork();
      if (pid == 0) {
        if (step == "detached") setsid();
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
        for (;;) pause();
      }
      std::string tmp = arg + ".tmp";
      if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%d", static_cast<int>(pid));
        std::fclose(f);
        std::rename(tmp.c_str(), arg.c_str());
      }
    } else if (step == "env") {
      const char* v = getenv(arg.c_str());
      std::string s = v ? v : "<unset>";
      write_all(1, s.data(), s.size());
    } else if (step == "cwd") {
      char buf[4096];
      if (getcwd(buf, sizeof buf)) write_all(1, buf, strlen(buf));
    } else if (step == "lines") {
      unsigned long n = std::stoul(arg);
      for (unsigned long k = 1; k <= n; ++k) std::printf("line %lu\n", k);
      std::fflush(stdout);
    } else if (step == "pidfile") {
      std::string tmp = arg + ".tmp";
      if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%d", static_cast<int>(getpid()));
        std::fclose(f);
        std::rename(tmp.c_str(), arg.c_str());
      }
    } else if (step == "onterm") {
      g_term_file = strdup(arg.c_str());
      signal(SIGTERM, on_term);
    } else if (step == "tickuntil" || step == "errtickuntil") {
      const bool on_err = step == "errtickuntil";
      while (access(arg.c_str(), F_OK) != 0) {
        write_all(on_err ? 2 : 1, on_err ? "e" : "t", 1);
        usleep(20000);
      }
    } else if (step == "ignoreterm") {
      signal(SIGTERM, SIG_IGN);
    } else if (step == "fds") {
      std::string s = open_fds();
      write_all(1, s.data(), s.size());
    } else if (step == "fdsto") {
      std::string s = open_fds(), tmp = arg + ".tmp";
      if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(s.c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), arg.c_str());
      }
    } else if (step == "tty") {
      int fd = open("/dev/tty", O_RDWR);
      const char* s = fd >= 0 ? "tty" : "notty";
      write_all(1, s, strlen(s));
    }
  }
  return 0;
}
