#pragma once
// A loopback server that accepts every connection and never sends a byte:
// a git remote, a lock server or a Git LFS server that hangs. Connections
// stay open until the server is destroyed.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "git/transport_bounds.hpp"
#include "loopback_listener.hpp"

namespace tw::test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return listener_.port(); }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  std::mutex mutex_;
  std::vector<int> held_;
  std::atomic<int> connections_{0};
  LoopbackListener listener_;  // last: built after what it serves
};

// For its lifetime, every git run gets transport bounds of one second (one
// Git LFS retry), so a dead peer ends within seconds; the previous bounds
// come back at the end.
class ShortTransportBounds {
 public:
  ShortTransportBounds();
  ~ShortTransportBounds();
  ShortTransportBounds(const ShortTransportBounds&) = delete;
  ShortTransportBounds& operator=(const ShortTransportBounds&) = delete;

 private:
  TransportBounds before_;
};

}  // namespace tw::test
