/*
 * Serves configured answers over TLS with a self-signed certificate made for each server, which
 * clients can trust through ca_file(). The setters fill maps keyed by request path, and each
 * connection copies its entries under mu_ before writing. Answers can therefore be changed while
 * the server runs, and a slow transfer does not hold the lock.
 */
#include "https_server.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace tw::test {

HttpsServer::HttpsServer() {
  // A client that hangs up mid-answer makes a write fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string key = (dir_.path() / "key.pem").string();
  ProcessOutcome made = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", key, "-out", ca_file(), "-days", "2", "-subj", "/CN=localhost",
                             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  if (!made.success()) throw std::runtime_error("openssl req failed: " + made.err);

  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, ca_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load the test certificate");

  listener_.start([this](int fd) { serve(fd); });
}

HttpsServer::~HttpsServer() {
  // Connections use ctx_, so the listener has to stop before it is freed.
  listener_.stop();
  SSL_CTX_free(ctx_);
}

void HttpsServer::set(const std::string& path, HttpsResponse response) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(response);
}

void HttpsServer::announce(const std::string& path, std::optional<std::uint64_t> length) {
  std::lock_guard lock(mu_);
  // A stored nullopt is not the same as no entry: it drops the Content-Length header, while no
  // entry announces the true size.
  lengths_[path] = length;
}

void HttpsServer::announce_honestly(const std::string& path) {
  std::lock_guard lock(mu_);
  lengths_.erase(path);
}

void HttpsServer::trickle(const std::string& path, std::size_t part) {
  std::lock_guard lock(mu_);
  trickles_[path] = part;
}

int HttpsServer::requests(const std::string& path) {
  std::lock_guard lock(mu_);
  return counts_[path];
}

std::string HttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(listener_.port()); }

void HttpsServer::serve(int fd) {
  // Bounds a client that stops talking; a slow one on a loaded machine
  // still gets its whole answer.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  answer(fd);
}

void HttpsServer::answer(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  // A failed handshake is not counted as a request. Clearing the error queue keeps its errors from
  // confusing later TLS calls on this thread.
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  if (auto sp = request.find(' '); sp != std::string::npos) {
    auto sp2 = request.find(' ', sp + 1);
    // The query stays part of the path, so "/a?x=1" needs its own route and has its own count.
    path = request.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
  }
  HttpsResponse r{404, "not found", {}, std::nullopt};
  std::size_t part = 0;
  std::optional<std::uint64_t> length;
  {
    std::lock_guard lock(mu_);
    ++counts_[path];
    if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    if (auto it = trickles_.find(path); it != trickles_.end()) part = it->second;
    // Taken from the full body, before cut_after applies: a 10-byte body cut after 4 announces 10
    // and sends 4, which the client sees as a broken transfer.
    length = r.body.size();
    if (auto it = lengths_.find(path); it != lengths_.end()) length = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
  if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
  head += "Connection: close\r\n";
  for (const auto& h : r.headers) head += h + "\r\n";
  head += "\r\n";
  const std::string body = r.cut_after ? r.body.substr(0, *r.cut_after) : r.body;
  auto send = [&](std::string_view out) {
    std::size_t off = 0;
    while (off < out.size()) {
      // SSL_write takes an int length; the 1 MiB cap keeps the cast in range for large bodies.
      int n = SSL_write(ssl, out.data() + off, static_cast<int>(std::min<std::size_t>(out.size() - off, 1 << 20)));
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  };
  if (part == 0) {
    send(head + body);
  } else if (send(head)) {
    // Until the body is out or the client hangs up.
    for (std::size_t off = 0; off < body.size(); off += part) {
      if (!send(std::string_view(body).substr(off, part))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Sends the TLS closing notice without waiting for the client's. SSL_free leaves `fd` open,
  // since SSL_set_fd does not take ownership.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace tw::test
