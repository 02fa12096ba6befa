#pragma once
// A loopback HTTP server for tests that answers every request with one
// fixed response, so that git's HTTP transport can be driven into
// authentication and error paths without a network.

#include <atomic>
#include <string>

#include "loopback_listener.hpp"

namespace tw::test {

class HttpStub {
 public:
  // `response` is sent as is (status line, headers, blank line, body) to
  // each connection after its request headers were read.
  explicit HttpStub(std::string response);
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  int port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  int requests() const { return requests_.load(); }

 private:
  void serve(int fd);
  std::string response_;
  std::atomic<int> requests_{0};
  LoopbackListener listener_;  // last: built after what it serves
};

// A 401 that asks for Basic credentials.
std::string http_unauthorized();

}  // namespace tw::test
