/*
 * Reads up to the blank line that ends the request headers, then sends the stored bytes whatever
 * the method or path was.
 */
#include "http_stub.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {

HttpStub::HttpStub(std::string response) : response_(std::move(response)) {
  listener_.start([this](int fd) { serve(fd); });
}

HttpStub::~HttpStub() { listener_.stop(); }

std::string HttpStub::base_url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

void HttpStub::serve(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd q{fd, POLLIN, 0};
    // Two seconds of silence, an error or a closed connection only ends the reading. The
    // connection is still counted and answered, even if it sent nothing.
    if (::poll(&q, 1, 2000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  ++requests_;
  std::size_t off = 0;
  while (off < response_.size()) {
    ssize_t n = ::send(fd, response_.data() + off, response_.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
}

std::string http_unauthorized() {
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace tw::test
