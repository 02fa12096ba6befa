/*
 * Helpers for tests that handle real files and processes: binary whole-file access, backdated
 * timestamps and an ended child's id, with no shared state.
 */
#include "test_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace tw::test {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void age(const std::filesystem::path& p, std::chrono::minutes by) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw std::filesystem::filesystem_error("lstat", p, std::error_code(errno, std::generic_category()));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Only whole seconds move, so nanoseconds stay valid: two minutes subtracts 120.
  times[0].tv_sec -= by.count() * 60;
  times[1].tv_sec -= by.count() * 60;
  if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::filesystem::filesystem_error("utimensat", p, std::error_code(errno, std::generic_category()));
}

pid_t ended_pid() {
  pid_t pid = ::fork();
  // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
  // inherited.
  if (pid == 0) ::_exit(0);
  int status = 0;
  // A signal can interrupt the wait; unreaped, the child would keep its id as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid;
}

}  // namespace tw::test
