#pragma once
// A loopback HTTPS server for tests (OpenSSL), with a self-signed
// certificate made when it starts. Only callers that are handed ca_file()
// trust it. Each path answers with the response set for it; unknown paths
// get 404.

#include <map>
#include <mutex>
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
  LoopbackListener listener_;  // last: built after what it serves
};

}  // namespace tw::test
