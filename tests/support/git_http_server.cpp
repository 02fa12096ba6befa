/*
 * Turns one accepted connection into one run of `git http-backend`. read_request parses the head
 * and body out of a growing buffer, serve maps them to CGI variables and standard input, and the
 * output callback rewrites the CGI's header block into an HTTP response. A request that cannot be
 * read whole gets no response. The request body is held in memory in full, while the response is
 * passed on chunk by chunk.
 */
#include "git_http_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process.hpp"

namespace tw::test {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 256u << 20;

// Reads at least one more byte into `buf`; false at the end or after a
// client silent for long.
bool read_more(int fd, std::string& buf) {
  pollfd q{fd, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both count as the end. The 30 seconds apply to each read,
  // so a slow client that keeps sending is not cut off.
  if (::poll(&q, 1, 30000) <= 0) return false;
  char chunk[65536];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that hung
    // up a failed send instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Request {
  std::string method, path, query;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  // Gives the first match; the comparison is exact, so `name` must be passed in lower case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return std::nullopt;
  }
};

// Fills `buf` until it holds `n` bytes after `at`.
bool need(int fd, std::string& buf, std::size_t at, std::size_t n) {
  while (buf.size() < at + n)
    if (!read_more(fd, buf)) return false;
  return true;
}

std::optional<Request> read_request(int fd) {
  std::string buf;
  std::size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos)
    if (buf.size() > kMaxHead || !read_more(fd, buf)) return std::nullopt;
  Request r;
  // `head`, `line` and `h` are views into `buf`. What is kept must be copied into `r` before the
  // body is read, since appending to `buf` can move its storage.
  std::string_view head(buf.data(), end);
  std::size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // The target lies between the first and the last space: "GET /a?b HTTP/1.1" has them at 3 and 8,
  // giving the 4 characters "/a?b". A line with a single space is refused.
  std::size_t sp = line.find(' '), sp2 = line.rfind(' ');
  if (sp == std::string_view::npos || sp2 <= sp) return std::nullopt;
  r.method = line.substr(0, sp);
  std::string_view target = line.substr(sp + 1, sp2 - sp - 1);
  std::size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string_view::npos) r.query = target.substr(q + 1);
  while (eol != std::string_view::npos) {
    std::size_t next = head.find("\r\n", eol + 2);
    std::string_view h = head.substr(eol + 2, next == std::string_view::npos ? head.npos : next - eol - 2);
    eol = next;
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view v = h.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    r.headers.emplace_back(lower(h.substr(0, colon)), std::string(v));
  }
  std::size_t at = end + 4;
  // Chunked coding takes precedence over Content-Length; with neither header the body stays empty.
  if (auto te = r.header("transfer-encoding"); te && lower(*te) == "chunked") {
    for (;;) {
      std::size_t crlf;
      while ((crlf = buf.find("\r\n", at)) == std::string::npos)
        if (!read_more(fd, buf)) return std::nullopt;
      std::size_t size = std::strtoul(buf.substr(at, crlf - at).c_str(), nullptr, 16);
      at = crlf + 2;
      // The limit is tested before `size + 2` is computed, so the sum cannot wrap. The 2 covers
      // the line end after the data: for "5\r\nhello\r\n" at offset 0, data starts at 3 and the
      // next chunk at 10.
      if (size > kMaxBody || !need(fd, buf, at, size + 2)) return std::nullopt;
      r.body.append(buf, at, size);
      at += size + 2;
      if (size == 0) break;
    }
  } else if (auto cl = r.header("content-length")) {
    std::size_t size = std::strtoul(cl->c_str(), nullptr, 10);
    if (size > kMaxBody || !need(fd, buf, at, size)) return std::nullopt;
    r.body = buf.substr(at, size);
  }
  return r;
}

}  // namespace

GitHttpServer::GitHttpServer(std::string root) : root_(std::move(root)) {
  listener_.start([this](int fd) { serve(fd); });
}

GitHttpServer::~GitHttpServer() { listener_.stop(); }

std::string GitHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

void GitHttpServer::serve(int fd) {
  auto request = read_request(fd);
  if (!request) return;
  ++requests_;
  ProcessRequest cgi;
  cgi.argv = {"git", "http-backend"};
  // CONTENT_LENGTH is the size of the body as collected, so a chunked request gets one too. It has
  // to be read before the body is moved into stdin_data.
  cgi.env_set = {{"GIT_PROJECT_ROOT", root_},
                 {"GIT_HTTP_EXPORT_ALL", "1"},
                 {"REMOTE_USER", "tester"},
                 {"REMOTE_ADDR", "127.0.0.1"},
                 {"REQUEST_METHOD", request->method},
                 {"PATH_INFO", request->path},
                 {"QUERY_STRING", request->query},
                 {"CONTENT_TYPE", request->header("content-type").value_or("")},
                 {"CONTENT_LENGTH", std::to_string(request->body.size())}};
  if (auto v = request->header("content-encoding")) cgi.env_set.emplace_back("HTTP_CONTENT_ENCODING", *v);
  if (auto v = request->header("git-protocol")) cgi.env_set.emplace_back("HTTP_GIT_PROTOCOL", *v);
  // Inherited settings such as GIT_DIR could point the backend at another repository than the one
  // requested.
  cgi.env_unset = {"GIT_DIR", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_TRACE_CURL"};
  cgi.stdin_data = std::move(request->body);
  cgi.end_group_on_exit = true;
  // The CGI's header block becomes the response's; its body follows as it
  // comes, the end of the connection ending it.
  std::string head;
  bool body = false;
  cgi.on_stdout = [&](std::string_view chunk) {
    if (body) return send_all(fd, chunk);
    head.append(chunk);
    // The blank line may be split between two chunks, so the whole of `head` is searched again
    // each time. `skip` is the length of the separator found.
    std::size_t end = head.find("\r\n\r\n");
    std::size_t skip = 4;
    if (end == std::string::npos) {
      end = head.find("\n\n");
      skip = 2;
    }
    if (end == std::string::npos) return head.size() < kMaxHead;
    // A CGI leaves out Status on success. "Status: 404 Not Found" becomes the status line, and
    // other headers are passed on with CRLF endings.
    std::string status = "200 OK", headers;
    std::string_view block(head.data(), end);
    while (!block.empty()) {
      std::size_t nl = block.find('\n');
      std::string_view h = block.substr(0, nl);
      block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
      if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
      if (lower(h.substr(0, 7)) == "status:") {
        if (std::size_t at = h.find_first_not_of(' ', 7); at != std::string_view::npos) status = h.substr(at);
      } else {
        headers += std::string(h) + "\r\n";
      }
    }
    body = true;
    // Bytes that arrived behind the blank line already belong to the body and go out here; later
    // chunks take the short path at the top.
    return send_all(fd, "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n") &&
           send_all(fd, std::string_view(head).substr(end + skip));
  };
  (void)run_process(cgi);
}

}  // namespace tw::test
