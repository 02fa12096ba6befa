#pragma once
// A loopback HTTPS server for tests (OpenSSL), with a self-signed
// certificate made when it starts. Only callers that are handed ca_file()
// trust it. Each path answers with the response set for it; unknown paths
// get 404.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "loopback_listener.hpp"
#include "temp_repo.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace tw::test {

struct HttpsResponse {
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra "Name: value" lines
  // When set, Content-Length announces the whole body but the connection
  // closes after this many bytes of it.
  std::optional<std::size_t> cut_after;
};

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void set(const std::string& path, HttpsResponse response);
  // From now on the body of `path` goes out `part` bytes at a time, one part
  // every 100 ms: a server that keeps sending, slowly. 0: all at once.
  void trickle(const std::string& path, std::size_t part);
  // From now on `path` announces `length` as its Content-Length in place of
  // its body's size; nullopt: no Content-Length at all (the body ends when
  // the connection closes).
  void announce(const std::string& path, std::optional<std::uint64_t> length);
  // Back to announcing the body's own size.
  void announce_honestly(const std::string& path);
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  // The certificate (PEM) to trust for this server.
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
  int requests(const std::string& path);

 private:
  void serve(int fd);
  void answer(int fd);
  TempDir dir_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::map<std::string, HttpsResponse> routes_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::size_t> trickles_;
  std::map<std::string, std::optional<std::uint64_t>> lengths_;
  LoopbackListener listener_;  // last: built after what it serves
};

}  // namespace tw::test
