/*
 * Asks one running git for objects by passing a turn between two threads. The caller's thread
 * writes a name to git's input and waits; the runner's thread gets git's output in feed and waits
 * there until the caller wants it. phase_ says whose turn it is, guarded by mutex_ and signalled
 * through changed_: ask opens the header, feed completes it, read_body opens the body, feed
 * completes that. A call out of this order makes the batch dead for good.
 */
#include "git/object_batch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/process.hpp"
#include "git/runner.hpp"

namespace tw {

namespace {

// An object id is 40 (SHA-1) or 64 (SHA-256) hexadecimal digits.
bool is_object_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<oid> <type> <size>"; none for any other form.
std::optional<ObjectBatch::Header> parse_header(std::string_view line) {
  const std::size_t a = line.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  ObjectBatch::Header h;
  h.oid = std::string(line.substr(0, a));
  h.type = std::string(line.substr(a + 1, b - a - 1));
  const std::string_view digits = line.substr(b + 1);
  // Nineteen digits are at most 9999999999999999999, which still fits 64 bits, so the sum below
  // cannot overflow.
  if (!is_object_id(h.oid) || h.type.empty() || digits.empty() || digits.size() > 19) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    h.size = h.size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return h;
}

}  // namespace

ObjectBatch::ObjectBatch(std::string root) : root_(std::move(root)) {}

ObjectBatch::~ObjectBatch() { close(); }

void ObjectBatch::close() {
  // End of input: git finishes the last answer and exits.
  abandon();
  // The thread uses this object's members, so it must end before they go. Joining comes after
  // abandon, which wakes a feed that would otherwise wait for ever.
  if (runner_.joinable()) runner_.join();
}

Status ObjectBatch::start() {
  started_ = true;
  int fds[2];
  // Close-on-exec keeps the write end out of child processes: a copy held there would keep git
  // from seeing the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    dead_ = true;
    return fail("Failed to run git: " + os_error_text(errno));
  }
  auto input = std::make_shared<Fd>(fds[0]);
  request_ = Fd(fds[1]);
  runner_ = std::thread([this, input] {
    GitRunOptions options;
    // Its own words are never read: only the stream's fixed forms are.
    options.safe_prefix = false;
    options.c_locale = true;
    options.stdin_fd = input->get();
    options.on_stdout = [this](std::string_view chunk) { return feed(chunk); };
    auto run = run_git_process(root_, {"cat-file", "--batch"}, options);
    (void)run;
    // Wakes a caller whose answer will never come because git has ended.
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  });
  return {};
}

// One chunk may hold several steps: "<oid> blob 3", LF, "abc", LF is taken as header, body and
// closing LF, with a wait after the header until read_body is called.
bool ObjectBatch::feed(std::string_view chunk) {
  std::unique_lock lock(mutex_);
  while (!chunk.empty()) {
    // Bytes only come in answer to an ask; they wait for the asker to be
    // ready for them.
    changed_.wait(lock, [&] {
      return abandoned_ || phase_ == Phase::header || phase_ == Phase::body || phase_ == Phase::body_end;
    });
    if (abandoned_) return false;
    switch (phase_) {
      case Phase::header: {
        const std::size_t lf = chunk.find('\n');
        const std::size_t take = lf == std::string_view::npos ? chunk.size() : lf;
        // A header is a short line: anything longer is not one.
        if (line_.size() + take > 4096) {
          abandoned_ = true;
          changed_.notify_all();
          return false;
        }
        line_.append(chunk.substr(0, take));
        if (lf == std::string_view::npos) return true;
        chunk.remove_prefix(lf + 1);
        phase_ = Phase::header_ready;
        changed_.notify_all();
        break;
      }
      case Phase::body: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.size()));
        try {
          // The sink runs on this thread with mutex_ held, so it must not call ask, read_body or
          // abandon on this batch.
          if (take > 0) (*sink_)(chunk.substr(0, take));
        } catch (...) {
          // Out of memory in the caller's sink: this read fails, and the
          // caller's own path meets the shortage on its thread.
          abandoned_ = true;
          changed_.notify_all();
          return false;
        }
        chunk.remove_prefix(take);
        left_ -= take;
        if (left_ == 0) phase_ = Phase::body_end;
        break;
      }
      case Phase::body_end:
        // git ends each body with an LF that the announced size does not count.
        if (chunk.front() != '\n') {
          abandoned_ = true;
          changed_.notify_all();
          return false;
        }
        chunk.remove_prefix(1);
        phase_ = Phase::body_done;
        changed_.notify_all();
        break;
      default:
        break;
    }
  }
  return true;
}

Status ObjectBatch::wait_for(Phase phase) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return phase_ == phase || finished_ || abandoned_; });
  // The phase is looked at before the flags, so an answer that came whole counts even if git ended
  // right after it.
  if (phase_ == phase) return {};
  dead_ = true;
  return fail("git cat-file --batch ended");
}

Result<std::optional<ObjectBatch::Header>> ObjectBatch::ask(std::string_view name) {
  if (dead_) return fail("git cat-file --batch ended");
  // The length 3 is given because the NUL would otherwise end the literal early. A refused name
  // sends nothing and leaves the batch usable.
  if (name.empty() || name.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return fail("Not an object name for a batch");
  if (!started_) TW_CHECK(start());
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::idle && phase_ != Phase::body_done) {
      dead_ = true;
      return fail("git cat-file --batch is out of step");
    }
    line_.clear();
    phase_ = Phase::header;
  }
  changed_.notify_all();
  std::string request(name);
  request += '\n';
  std::string_view rest = request;
  while (!rest.empty()) {
    const ssize_t n = ::write(request_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      abandon();
      return fail("git cat-file --batch ended");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  TW_CHECK(wait_for(Phase::header_ready));
  std::unique_lock lock(mutex_);
  const std::string missing = std::string(name) + " missing";
  const std::string ambiguous = std::string(name) + " ambiguous";
  if (line_ == missing || line_ == ambiguous) {
    // No body follows this answer, so the next ask may come at once.
    phase_ = Phase::idle;
    return std::optional<Header>();
  }
  auto header = parse_header(line_);
  if (!header) {
    // abandon takes mutex_ itself and would deadlock if it were still held here.
    lock.unlock();
    abandon();
    return fail("git cat-file --batch answered in an unknown form");
  }
  left_ = header->size;
  return header;
}

Status ObjectBatch::read_body(const std::function<void(std::string_view)>& sink) {
  if (dead_) return fail("git cat-file --batch ended");
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::header_ready) {
      dead_ = true;
      return fail("git cat-file --batch is out of step");
    }
    sink_ = &sink;
    // An empty body has only its closing LF to come.
    phase_ = left_ == 0 ? Phase::body_end : Phase::body;
  }
  changed_.notify_all();
  auto done = wait_for(Phase::body_done);
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
  return done;
}

void ObjectBatch::abandon() {
  dead_ = true;
  if (!started_) return;
  {
    std::lock_guard lock(mutex_);
    // Whatever git still writes is no one's.
    abandoned_ = true;
  }
  changed_.notify_all();
  // A git waiting for the next name writes nothing, so only the end of its input makes it exit.
  if (request_.valid()) request_.close_now();
}

}  // namespace tw
