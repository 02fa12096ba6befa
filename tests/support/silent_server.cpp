/*
 * Takes connections on a loopback listener and keeps a duplicate of each descriptor, so that
 * clients wait for an answer; a companion type swaps the transport bounds for short ones and puts
 * them back.
 */
#include "silent_server.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tw::test {

SilentServer::SilentServer() {
  listener_.start([this](int fd) {
    // The listener closes its descriptor after the handler: a duplicate
    // keeps the connection open, and silent.
    int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return;
    std::lock_guard lock(mutex_);
    held_.push_back(kept);
    // Counted after the descriptor is stored, so a count of n means n connections are held.
    ++connections_;
  });
}

SilentServer::~SilentServer() {
  // Stopped first, because the loop below reads held_ without the lock.
  listener_.stop();
  for (int fd : held_) ::close(fd);
}

std::string SilentServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

ShortTransportBounds::ShortTransportBounds() : before_(transport_bounds()) {
  using std::chrono::seconds;
  set_transport_bounds({.http_low_speed_time = seconds(1),
                        .ssh_connect_timeout = seconds(1),
                        .ssh_alive_interval = seconds(1),
                        .ssh_alive_count = 1,
                        .lfs_activity_timeout = seconds(1),
                        .lfs_max_retries = 1});
}

ShortTransportBounds::~ShortTransportBounds() { set_transport_bounds(before_); }

}  // namespace tw::test
