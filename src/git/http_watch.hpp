#pragma once
// Whether the HTTP(S) server of a git run is alive, read from traces of
// the run written to a descriptor of our own: curl's (GIT_TRACE_CURL) with
// its data lines left out (GIT_TRACE_CURL_NO_DATA), and git's packet trace
// (GIT_TRACE_PACKET), one line for each packet the server sends.
//
// curl's own speed check cannot tell a dead server from a live one whose
// hook works silently: receive-pack's keep-alive (5 bytes every few
// seconds) averages to 0 bytes a second. Each keep-alive is a packet, so a
// push is given the traces instead of the speed check, and ends only when a
// request is outstanding and nothing at all has moved for the whole bound.
// Between requests (a long pre-push hook, local pack building) nothing is
// bounded, and neither is a request while its body goes out (a pack being
// uploaded, which no trace line marks without the data lines): the bound
// counts from the body's end, when the server owes the answer. A dead link
// under an upload is left to TCP, which gives up on unacknowledged data.
//
// Neither trace carries the pushed data: curl's data lines (which cost git a
// formatted line for every 60 bytes, about doubling the client's CPU time on
// a fast link) are off, and the packet trace writes one line for the start
// of a pack, not its bytes. The trace is read for life signs only and never
// kept; git hides the credentials of the request headers in it. What is
// kept of a line is its first bytes, and of a request its host and path, to
// name the server.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The descriptor a git run writes those traces to (git takes 2 to 9).
inline constexpr int kCurlTraceFd = 7;

class HttpLifeWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HttpLifeWatch(std::chrono::milliseconds silence) : silence_(silence) {}

  // The next bytes of the trace, split anywhere; `now` is when they came.
  void feed(std::string_view bytes, Clock::time_point now);
  // When the server counts as dead unless the trace moves before:
  // nullopt while no request is outstanding.
  std::optional<Clock::time_point> deadline() const;
  // "The remote <url> is not answering." for the last request, its URL
  // rebuilt from the request as git names a remote ("http://host/path/");
  // "The remote is not answering." before any request was sent.
  std::string dead_line() const;

 private:
  void take_line(std::string_view line);

  std::chrono::milliseconds silence_;
  bool outstanding_ = false;
  Clock::time_point last_life_{};
  std::string head_;        // the first bytes of the line being read
  bool head_full_ = false;  // the line is longer than what is kept of it
  bool tls_ = false;        // the connection speaks TLS
  bool uploading_ = false;  // the request's body is still going out
  std::string host_, target_;
};

}  // namespace tw
