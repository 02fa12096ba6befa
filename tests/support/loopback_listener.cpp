/*
 * The constructor binds the socket, start() runs a poll and accept loop on a thread, and stop()
 * sets stop_ and joins it. Connections are handled one after another, so a slow handler delays the
 * next.
 */
#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tw::test {

LoopbackListener::LoopbackListener() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() reads back below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
  stop();
  ::close(listen_fd_);
}

void LoopbackListener::start(std::function<void(int fd)> handle) {
  thread_ = std::thread([this, handle = std::move(handle)] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms timeout lets the loop notice stop_ when no connection comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  });
}

void LoopbackListener::stop() {
  stop_ = true;
  // The destructor calls stop() again, when the thread may already be joined or was never started.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tw::test
