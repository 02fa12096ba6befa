// Process entry: standard descriptors, SIGPIPE and the main thread's name,
// then the run routine.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/process.hpp"
#include "main/run.hpp"

namespace {

// Reopens any of descriptors 0-2 that is closed on /dev/null, so nothing we
// open later can land on them. Aborts when that fails.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::abort();
  }
}

}  // namespace

int main() {
  ensure_standard_descriptors();
  // A write to a closed pipe of a child then fails with EPIPE instead of
  // ending the process.
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) std::abort();
  if (pthread_setname_np(pthread_self(), "main") != 0) std::abort();
  // Forked now, while the process is small and has one thread: it ends
  // our children's process groups once we have ended, however that happens.
  tw::start_child_guardian();
  tw::run();
  return 0;
}
