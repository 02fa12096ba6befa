#pragma once
// A loopback HTTP server that serves the repositories below a folder
// through `git http-backend` (CGI), one request per connection. The CGI's
// output reaches the client as it is written, unbuffered, so keep-alives
// a server's receive-pack sends while its hooks run arrive as they would
// from a real server. Pushes are allowed (a user is set).

#include <atomic>
#include <string>

#include "loopback_listener.hpp"

namespace tw::test {

class GitHttpServer {
 public:
  explicit GitHttpServer(std::string root);
  // Waits for the request being served (and its hooks) to end.
  ~GitHttpServer();
  GitHttpServer(const GitHttpServer&) = delete;
  GitHttpServer& operator=(const GitHttpServer&) = delete;

  // "http://127.0.0.1:<port><path>", the path below the root.
  std::string url(const std::string& path) const;
  int requests() const { return requests_.load(); }

 private:
  void serve(int fd);
  std::string root_;
  std::atomic<int> requests_{0};
  LoopbackListener listener_;  // last: built after what it serves
};

}  // namespace tw::test
