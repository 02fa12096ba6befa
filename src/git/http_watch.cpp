#include "git/http_watch.hpp"

#include <cctype>

namespace tw {
namespace {

// What is kept of a trace line: enough for its kind and a request's
// host and path; a data line's payload is never needed.
constexpr std::size_t kKept = 1024;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The message of a trace line: git writes "HH:MM:SS.uuuuuu file.c:NNN",
// padded with blanks, before it, or nothing with GIT_TRACE_BARE.
std::string_view message_of(std::string_view line) {
  if (line.size() > 16 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[15] == ' ') {
    line.remove_prefix(16);
    std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos) return {};
    std::size_t start = line.find_first_not_of(' ', gap);
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
  }
  return line;
}

// curl's notes that a transfer is over: its connection kept for the next
// one, or closed.
bool ends_transfer(std::string_view info) {
  return info.starts_with("Closing connection") ||
         (info.starts_with("Connection #") && info.find(" left intact") != std::string_view::npos);
}

// curl's notes while a connection sets up TLS (OpenSSL and GnuTLS builds).
bool speaks_tls(std::string_view info) {
  for (std::string_view head : {"ALPN", "SSL ", "TLS", "GnuTLS", "CAfile", "successfully set certificate verify"})
    if (info.starts_with(head)) return true;
  return false;
}

// curl's notes that a request's body has gone out whole: sent with its
// headers, or the last chunk of a chunked one.
bool ends_upload(std::string_view info) {
  return info.starts_with("upload completely sent off") || info.starts_with("Signaling end of chunked upload") ||
         info.starts_with("We are completely uploaded");
}

// A request header that announces a body: "Transfer-Encoding: chunked", or
// a Content-Length other than 0.
bool announces_body(std::string_view header) {
  constexpr std::string_view kLength = "Content-Length:", kEncoding = "Transfer-Encoding:";
  if (header.size() > kLength.size() && ascii_iequals(header.substr(0, kLength.size()), kLength)) {
    std::string_view n = header.substr(kLength.size());
    while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.remove_prefix(1);
    while (!n.empty() && (n.back() == ' ' || n.back() == '\r')) n.remove_suffix(1);
    return !n.empty() && n.find_first_not_of('0') != std::string_view::npos;
  }
  if (header.size() > kEncoding.size() && ascii_iequals(header.substr(0, kEncoding.size()), kEncoding))
    return header.find("chunked") != std::string_view::npos;
  return false;
}

}  // namespace

void HttpLifeWatch::feed(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  // Any byte of the trace is curl at work: data or headers moving, a
  // connection being made.
  last_life_ = now;
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    if (!head_full_) {
      const std::size_t room = kKept - head_.size();
      head_.append(piece.substr(0, room));
      head_full_ = piece.size() > room;
    }
    if (nl == std::string_view::npos) break;
    take_line(head_);
    head_.clear();
    head_full_ = false;
    bytes.remove_prefix(nl + 1);
  }
  // curl ends some notes without a line feed, and the next line may come
  // only when the next request starts (after a long local hook): the end
  // of a transfer counts as soon as it shows.
  if (!head_.empty()) {
    std::string_view m = message_of(head_);
    if (m.starts_with("== Info: ") && ends_transfer(m.substr(9))) outstanding_ = false;
  }
}

void HttpLifeWatch::take_line(std::string_view line) {
  const std::string_view m = message_of(line);
  if (m.starts_with("== Info: ")) {
    const std::string_view info = m.substr(9);
    if (ends_transfer(info)) {
      outstanding_ = false;
      uploading_ = false;
      return;
    }
    if (ends_upload(info)) uploading_ = false;
    outstanding_ = true;
    if (info.find("Trying ") < 3) tls_ = false;  // a new connection
    if (speaks_tls(info)) tls_ = true;
    return;
  }
  if (!m.starts_with("=> ") && !m.starts_with("<= ")) return;
  outstanding_ = true;
  if (m.starts_with("<= ")) {
    uploading_ = false;  // the server answers: whatever it read is over
    return;
  }
  if (!m.starts_with("=> Send header: ")) return;
  const std::string_view h = m.substr(16);
  if (h.size() > 6 && ascii_iequals(h.substr(0, 6), "Host: ")) {
    host_ = h.substr(6);
    return;
  }
  if (announces_body(h)) {
    uploading_ = true;
    return;
  }
  // The request line: "<METHOD> <target> HTTP/<version>".
  const std::size_t sp = h.find(' ');
  const std::size_t sp2 = sp == std::string_view::npos ? sp : h.find(' ', sp + 1);
  if (sp2 == std::string_view::npos || !h.substr(sp2 + 1).starts_with("HTTP/")) return;
  const std::string_view method = h.substr(0, sp);
  for (char c : method)
    if (c < 'A' || c > 'Z') return;
  if (method == "CONNECT") return;  // a proxy's tunnel, not the remote's request
  target_ = h.substr(sp + 1, sp2 - sp - 1);
  host_.clear();
  uploading_ = false;
}

std::optional<HttpLifeWatch::Clock::time_point> HttpLifeWatch::deadline() const {
  if (!outstanding_ || uploading_) return std::nullopt;
  return last_life_ + silence_;
}

std::string HttpLifeWatch::dead_line() const {
  std::string url;
  if (target_.starts_with("http://") || target_.starts_with("https://"))
    url = target_;  // a request through a proxy names the whole URL
  else if (!host_.empty() && target_.starts_with("/"))
    url = (tls_ ? "https://" : "http://") + host_ + target_;
  if (url.empty()) return "The remote is not answering.";
  url = url.substr(0, url.find('?'));
  // The remote is what precedes the part git adds to it.
  const std::size_t root = url.find("://") + 3;
  for (std::string_view added : {"/info/refs", "/git-upload-pack", "/git-receive-pack", "/objects/", "/HEAD"}) {
    const std::size_t at = url.rfind(added);
    if (at != std::string::npos && at > root) {
      url.resize(at);
      break;
    }
  }
  if (url.back() != '/') url += '/';
  return "The remote " + url + " is not answering.";
}

}  // namespace tw
