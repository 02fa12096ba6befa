#pragma once
// One long-lived `git cat-file --batch` of a repository, asked for one
// object at a time: a command that reads many objects (both sides of an
// asset and their companions, the trees on their paths) pays for one git
// start instead of one per object.
//
// git runs through the process runner on a thread of its own, for as long
// as the batch lives, with its standard input on a pipe that this object
// writes. Only object names this program makes are sent (an object id, or a
// checked revision with "^{tree}"): never a path, so no line of input can
// be split or read as an option. The body of an object is handed on as git
// writes it, after its header has announced its size, so a caller can
// refuse a body over its bound before any of it is read.
//
// Once anything goes wrong (git cannot start, ends, or answers in a form
// not expected) the batch is dead and every later ask fails: callers fall
// back to their single-read path. Not shared between threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/beneath.hpp"
#include "core/result.hpp"

namespace tw {

class ObjectBatch {
 public:
  explicit ObjectBatch(std::string root);
  ~ObjectBatch();
  ObjectBatch(const ObjectBatch&) = delete;
  ObjectBatch& operator=(const ObjectBatch&) = delete;

  struct Header {
    std::string oid;
    std::string type;  // "blob", "tree", "commit", "tag"
    std::uint64_t size = 0;
  };

  // Asks for the object `name` (no LF, CR or NUL in it). None when git
  // answers that there is no such object; a failure when the batch is dead.
  // After a header, the body must be taken (read_body) or the batch
  // abandoned before the next ask.
  Result<std::optional<Header>> ask(std::string_view name);

  // The body announced by the last header, handed to `sink` in pieces as
  // it arrives.
  Status read_body(const std::function<void(std::string_view)>& sink);

  // Ends git at once (a body the caller will not read); the batch is dead.
  void abandon();

  // Ends git and waits for it (the destructor's work, done early); the
  // batch is dead.
  void close();

  bool dead() const { return dead_; }

 private:
  enum class Phase { idle, header, header_ready, body, body_end, body_done };

  Status start();
  bool feed(std::string_view chunk);  // on the runner's thread
  Status wait_for(Phase phase);

  std::string root_;
  bool started_ = false;
  bool dead_ = false;
  Fd request_;  // the write end of git's standard input
  std::thread runner_;

  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::idle;
  bool finished_ = false;   // the run is over
  bool abandoned_ = false;  // stop git at its next output
  std::string line_;        // the header line as it arrives
  std::uint64_t left_ = 0;  // of the body
  const std::function<void(std::string_view)>* sink_ = nullptr;
};

}  // namespace tw
