// Reading curl's trace of a git run for life: when a request is
// outstanding, and the remote named when it is dead.
#include "git/http_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

using namespace std::chrono_literals;
using Clock = HttpLifeWatch::Clock;

// git's prefix of a trace line.
std::string traced(const std::string& message) { return "19:01:21.567518 http.c:725              " + message; }

std::string request(const std::string& line, const std::string& host, const std::string& body_header = "") {
  return traced("== Info: Connected to 127.0.0.1 (127.0.0.1) port 5 (#0)\n") +
         traced("=> Send header, 0000000207 bytes (0x000000cf)\n") + traced("=> Send header: " + line + "\n") +
         traced("=> Send header: Host: " + host + "\n") + traced("=> Send header: Authorization: Basic <redacted>\n") +
         (body_header.empty() ? "" : traced("=> Send header: " + body_header + "\n")) + traced("=> Send header:\n");
}

// No header announces a body, so the request counts as sent once its headers end.
const std::string kPush = request("POST /r.git/git-receive-pack HTTP/1.1", "127.0.0.1:5");
// A push's pack going out as a chunked body: nothing of it shows in the
// trace until its end.
const std::string kPackPush =
    request("POST /r.git/git-receive-pack HTTP/1.1", "127.0.0.1:5", "Transfer-Encoding: chunked");
// Turns a chunked push from sending to waiting: from here on silence counts against the remote.
const std::string kPackSent = traced("== Info: Signaling end of chunked upload via terminating chunk.\n");
// A status line and a first piece of data. They do not finish the exchange, so the request stays
// outstanding until a note says the connection was kept or closed.
const std::string kAnswer = traced("<= Recv header: HTTP/1.1 200 OK\n") +
                            traced("<= Recv data, 0000000005 bytes (0x00000005)\n") + traced("<= Recv data: 0005.\n");

TEST(HttpLifeWatch, BoundsOnlyAnOutstandingRequestAndNamesItsRemote) {
  struct Row {
    const char* what;
    std::string trace;
    bool outstanding;
    std::string dead;  // the line, when outstanding
  };
  // A deadline runs while connecting, and from the end of a request until the connection is left
  // intact or closed. None runs while an announced body is still going out, unless the server
  // answers early; Content-Length: 0 leaves nothing to send. The name is made of scheme, host and
  // the path without git's service part, so /other/info/refs?service=git-upload-pack becomes
  // /other/. An ALPN note makes the scheme https, and before any request there is no name to give.
  const Row rows[] = {
      {"nothing yet", "", false, ""},
      {"connecting, no request sent", traced("== Info:   Trying 127.0.0.1:5...\n"), true,
       "The remote is not answering."},
      {"a request sent", kPush, true, "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"a body going out in chunks", kPackPush, false, ""},
      {"a body going out in chunks, then its end", kPackPush + kPackSent, true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"a body going out, the server answering early", kPackPush + kAnswer, true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"a body sent with its headers",
       request("POST /r.git/git-receive-pack HTTP/1.1", "127.0.0.1:5", "Content-Length: 4") +
           traced("== Info: upload completely sent off: 4 out of 4 bytes\n"),
       true, "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"a body announced, not yet sent",
       request("POST /r.git/git-receive-pack HTTP/1.1", "127.0.0.1:5", "content-length: 1200"), false, ""},
      {"an empty body", request("POST /r.git/git-receive-pack HTTP/1.1", "127.0.0.1:5", "Content-Length: 0"), true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"the next request after an upload",
       kPackPush + kAnswer + traced("== Info: Connection #0 to host 127.0.0.1 left intact\n") + kPush, true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"keep-alives arriving", kPush + kAnswer + kAnswer, true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"the connection kept after the answer",
       kPush + kAnswer + traced("== Info: Connection #0 to host 127.0.0.1 left intact\n"), false, ""},
      // curl's last note may lack its line feed until the next request.
      {"the connection closed, the note unended", kPush + kAnswer + traced("== Info: Closing connection 0"), false,
       ""},
      {"the next request after a closed one",
       kPush + kAnswer + traced("== Info: Closing connection 0\n") +
           request("GET /other/info/refs?service=git-upload-pack HTTP/1.1", "example.org"),
       true, "The remote http://example.org/other/ is not answering."},
      // Data lines cannot pass for curl's notes.
      {"received data that reads as a note",
       kPush + traced("<= Recv data: == Info: Connection #0 to host 127.0.0.1 left intact\n"), true,
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"a TLS connection",
       traced("== Info:   Trying 127.0.0.1:5...\n") + traced("== Info: ALPN: offers h2,http/1.1\n") +
           request("GET /r.git/info/refs?service=git-receive-pack HTTP/1.1", "git.example.org:8443"),
       true, "The remote https://git.example.org:8443/r.git/ is not answering."},
      {"a request through a proxy",
       request("GET http://git.example.org/deep/r/info/refs?service=git-upload-pack HTTP/1.1", "git.example.org"),
       true, "The remote http://git.example.org/deep/r/ is not answering."},
      {"a dumb-protocol request, bare lines",
       "== Info: Connected to h (1.2.3.4) port 80 (#0)\n=> Send header: GET /r.git/objects/info/packs HTTP/1.1\n"
       "=> Send header: Host: h\n",
       true, "The remote http://h/r.git/ is not answering."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // feed takes the time from its caller, so the test never has to wait. An hour past the epoch
    // keeps t distinct from a default time point.
    const auto t = Clock::time_point() + 1h;
    // Whole, and byte by byte: a read may split the trace anywhere.
    HttpLifeWatch whole(10s), split(10s);
    whole.feed(row.trace, t);
    // Each view points to the loop's own copy of one character, which is gone at the next step.
    // The watch therefore has to keep for itself what it needs of an unfinished line.
    for (char c : row.trace) split.feed(std::string_view(&c, 1), t);
    for (const HttpLifeWatch* w : {&whole, &split}) {
      EXPECT_EQ(w->deadline().has_value(), row.outstanding);
      if (row.outstanding) {
        // The deadline is the time of the last bytes fed plus the bound given to the constructor.
        EXPECT_EQ(*w->deadline(), t + 10s);
        EXPECT_EQ(w->dead_line(), row.dead);
      }
    }
  }
}

// Without curl's data lines, the packets git reads from the server (one
// line each, a keep-alive's too) are what shows it alive.
TEST(HttpLifeWatch, PacketLinesMoveTheDeadline) {
  HttpLifeWatch w(5s);
  const auto t = Clock::time_point() + 1h;
  w.feed(kPackPush + kPackSent, t);
  // Arriving at 1 s, the header moves the deadline from 5 s to 6 s.
  w.feed(traced("<= Recv header: HTTP/1.1 200 OK\n"), t + 1s);
  ASSERT_TRUE(w.deadline());
  EXPECT_EQ(*w.deadline(), t + 6s);
  // This line comes from git's packet trace, not from curl's. Arriving at 4 s, before the deadline
  // of 6 s, it moves that deadline on to 9 s.
  w.feed("19:01:25.000001 pkt-line.c:80            packet:    send-pack< \\1\n", t + 4s);
  ASSERT_TRUE(w.deadline());
  EXPECT_EQ(*w.deadline(), t + 9s);
}

TEST(HttpLifeWatch, EveryByteMovesTheDeadlineUntilTheTransferEnds) {
  HttpLifeWatch w(5s);
  const auto t = Clock::time_point() + 1h;
  w.feed(kPush, t);
  // A data line of megabytes (a pack sent), arriving in pieces.
  w.feed(traced("=> Send data: "), t + 3s);
  // A mebibyte without a line feed. The four feeds at 4, 5, 6 and 7 s all extend one unfinished
  // line, so the deadline has to move on bytes and not on completed lines.
  const std::string block(1 << 20, 'P');
  for (int i = 0; i < 4; ++i) w.feed(block, t + 4s + std::chrono::seconds(i));
  ASSERT_TRUE(w.deadline());
  // The last piece came at 7 s, which with the bound of 5 s makes 12 s.
  EXPECT_EQ(*w.deadline(), t + 7s + 5s);
  // The leading line feed ends the data line. Without it the note would be read as part of that
  // data, and the transfer would not be seen to end.
  w.feed("\n" + traced("== Info: Connection #0 to host 127.0.0.1 left intact\n"), t + 8s);
  EXPECT_FALSE(w.deadline());
  // The name outlives the transfer: it can still be asked for when no deadline runs.
  EXPECT_EQ(w.dead_line(), "The remote http://127.0.0.1:5/r.git/ is not answering.");
}

}  // namespace
}  // namespace tw
