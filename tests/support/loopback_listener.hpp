#pragma once
// The listening half of the loopback test servers: a socket bound to
// 127.0.0.1 at a free port and a thread that hands each connection it
// accepts to the server's handler, then closes it.

#include <atomic>
#include <functional>
#include <thread>

namespace tw::test {

class LoopbackListener {
 public:
  // Binds and listens; connections wait in the backlog until start().
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Serves on a thread of its own: `handle` gets each accepted socket and
  // the listener closes it afterwards. Call it once the server it calls
  // into is fully built.
  void start(std::function<void(int fd)> handle);
  // Joins the serving thread. A server calls it first in its destructor,
  // before the state the handler uses is torn down.
  void stop();
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tw::test
