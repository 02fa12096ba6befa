/*
 * Each accepted connection carries one request: serve() reads it, answer() turns it into a
 * complete HTTP response from the lock table, and serve() sends that before the listener closes
 * the socket. Requests are handled on the listener's thread while a test calls add_lock() and
 * locks() from its own, so mutex_ guards the table on both sides. A request that breaks off or has
 * no proper request line gets no response, just the close.
 */
#include "lfs_lock_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "core/json.hpp"

namespace tw::test {
namespace {

Json lock_json(const ServedLock& lock) {
  Json j;
  j["id"] = lock.id;
  j["path"] = lock.path;
  if (!lock.owner.empty()) j["owner"] = Json{{"name", lock.owner}};
  j["locked_at"] = lock.locked_at;
  return j;
}

std::string status_text(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    default: return "Error";
  }
}

// Reads one request: head up to the blank line, then Content-Length bytes.
bool read_lock_request(int fd, std::string& method, std::string& target, std::string& body) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  // A recv may end anywhere, even inside the blank line, so the collected data is searched again
  // after each one.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::size_t sp1 = head.find(' ');
  std::size_t sp2 = head.find(' ', sp1 + 1);
  // Without any space sp1 + 1 wraps to 0 and the second search finds nothing either, so both
  // positions are npos.
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  method = head.substr(0, sp1);
  target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  // The first CRLF ends the request line, so the headers start behind it. The last header has no
  // CRLF of its own, because head stops before the blank line, and is taken up to the end.
  for (std::size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
    std::size_t end = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
    std::string lower;
    for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Header names are case-insensitive, hence the lowered copy. The prefix has 15 characters, and
    // stoul skips the space after the colon.
    if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
  }
  // Part of the body, or all of it, may have arrived with the head; only the rest is still to be
  // received.
  body = data.substr(head_end + 4);
  while (body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The value of one query parameter, %-decoded ("" when absent).
std::string query_value(const std::string& target, const std::string& name) {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string query = target.substr(q + 1);
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (pair.rfind(name + "=", 0) == 0) {
      std::string raw = pair.substr(name.size() + 1), value;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // For a%2Fb the digits 2F at index 2 give a slash, and i then moves on to the b. A % with
        // fewer than two characters behind it is kept as it stands.
        if (raw[i] == '%' && i + 2 < raw.size()) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return value;
    }
    // After the last pair this is size() + 1, which ends the loop.
    start = end + 1;
  }
  return {};
}

}  // namespace

LfsLockServer::LfsLockServer(std::string owner_name) : owner_name_(std::move(owner_name)) {
  listener_.start([this](int fd) { serve(fd); });
}

LfsLockServer::~LfsLockServer() { listener_.stop(); }

std::string LfsLockServer::lfs_url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/r.git/info/lfs"; }

void LfsLockServer::add_lock(ServedLock lock) {
  std::lock_guard<std::mutex> guard(mutex_);
  locks_.push_back(std::move(lock));
}

// Returns a copy, so the caller can go through it while requests change the table.
std::vector<ServedLock> LfsLockServer::locks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return locks_;
}

void LfsLockServer::serve(int fd) {
  std::string method, target, body;
  if (!read_lock_request(fd, method, target, body)) return;
  std::string reply = answer(method, target, body);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // send may take only part of the reply. MSG_NOSIGNAL makes a connection the client has closed
    // an error here instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

std::string LfsLockServer::answer(const std::string& method, const std::string& target, const std::string& body) {
  // The reply stays 404 unless a branch below matches both method and path.
  int code = 404;
  Json out = Json{{"message", "not found"}};
  std::string path = target.substr(0, target.find('?'));
  const std::string base = "/r.git/info/lfs/locks";
  // Parsing with exceptions off turns an empty or malformed body into a discarded value. It
  // becomes an empty object because value() below throws on anything that isn't an object.
  Json request = Json::parse(body, nullptr, false);
  if (!request.is_object()) request = Json::object();
  // Held to the end, so that looking for a lock on the path and adding one are a single step.
  std::lock_guard<std::mutex> guard(mutex_);
  if (method == "GET" && path == base) {
    code = 200;
    out = Json{{"locks", Json::array()}};
    // An empty filter matches every lock; when both are given a lock has to meet both.
    std::string want_path = query_value(target, "path"), want_id = query_value(target, "id");
    for (const auto& l : locks_)
      if ((want_path.empty() || l.path == want_path) && (want_id.empty() || l.id == want_id))
        out["locks"].push_back(lock_json(l));
  } else if (method == "POST" && path == base + "/verify") {
    code = 200;
    out = Json{{"ours", Json::array()}, {"theirs", Json::array()}};
    for (const auto& l : locks_) out[l.owner == owner_name_ ? "ours" : "theirs"].push_back(lock_json(l));
  } else if (method == "POST" && path == base) {
    std::string wanted = request.value("path", "");
    // Creation is assumed until a lock on the same path turns the code into 409; only an unchanged
    // 201 adds to the table.
    code = 201;
    for (const auto& l : locks_)
      if (l.path == wanted) {
        code = 409;
        out = Json{{"lock", lock_json(l)}, {"message", "already created lock"}};
      }
    if (code == 201) {
      ServedLock lock{std::to_string(next_id_++), wanted, owner_name_, "2026-01-02T03:04:05Z"};
      locks_.push_back(lock);
      out = Json{{"lock", lock_json(lock)}};
    }
  } else if (method == "POST" && path.rfind(base + "/", 0) == 0 && path.size() > base.size() + 8 &&
             path.compare(path.size() - 7, 7, "/unlock") == 0) {
    // The path is base, a slash, the id and the 7 characters of /unlock, so the id is 8 shorter
    // than what follows base. With a base of 21 characters, a path ending in /12/unlock has 31,
    // and 31 - 21 - 8 leaves the 2 of "12". The size check above rules out an empty id.
    std::string id = path.substr(base.size() + 1, path.size() - base.size() - 8);
    bool force = request.value("force", false);
    out = Json{{"message", "unknown lock"}};
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
      if (it->id != id) continue;
      if (it->owner != owner_name_ && !force) {
        code = 403;
        out = Json{{"message", "lock owned by " + it->owner}};
      } else {
        code = 200;
        // The reply has to be built before erase() invalidates the iterator; the break below then
        // leaves the loop before it is advanced.
        out = Json{{"lock", lock_json(*it)}};
        locks_.erase(it);
      }
      break;
    }
  }
  std::string text = out.dump();
  return "HTTP/1.1 " + std::to_string(code) + " " + status_text(code) +
         "\r\nContent-Type: application/vnd.git-lfs+json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\n\r\n" + text;
}

}  // namespace tw::test
