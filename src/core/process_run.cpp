#include "core/process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>

#include "core/child_guardian.hpp"

namespace tw::process_detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The read buffer of this thread, reused across runs; a run started from
// inside a consumer of another one gets its own.
class ReadBuffer {
 public:
  static constexpr std::size_t kSize = 256 * 1024;
  ReadBuffer() {
    if (!in_use_) {
      in_use_ = true;
      owned_ = true;
      if (!shared_) shared_ = std::make_unique_for_overwrite<char[]>(kSize);
      data_ = shared_.get();
    } else {
      own_ = std::make_unique_for_overwrite<char[]>(kSize);
      data_ = own_.get();
    }
  }
  ~ReadBuffer() {
    if (owned_) in_use_ = false;
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* data() { return data_; }

 private:
  static thread_local std::unique_ptr<char[]> shared_;
  static thread_local bool in_use_;
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
  bool owned_ = false;
};
thread_local std::unique_ptr<char[]> ReadBuffer::shared_;
thread_local bool ReadBuffer::in_use_ = false;

// One watched child from start to reap.
class Run {
 public:
  Run(const ProcessRequest& r, Spawned child) : r_(r), child_(std::move(child)), pidfd_(open_pidfd(child_.pid)) {
    roomy_out_ = child_.out.valid() && ::fcntl(child_.out.get(), F_GETPIPE_SZ) >= kRoomyPipe;
  }

  ProcessOutcome go() {
    const auto start = Clock::now();
    if (r_.timeout) deadline_ = deadline_after(start, *r_.timeout);
    last_output_ = start;
    if (r_.stdin_data) {
      set_nonblocking(child_.in.get());
      if (r_.stdin_data->empty()) child_.in.reset();
    }

    try {
      while (!finished()) step();
    } catch (...) {
      kill_now();
      if (child_.guarded) unregister_child(child_.pid);
      reap();
      throw;
    }

    // The group is signalled only while the child is unreaped (its id
    // reserved); it is forgotten before the reap, as a new child may get the
    // same id right after.
    if (child_.guarded) unregister_child(child_.pid);
    reap();
    if (forced_) {
      result_.end = *forced_;
    } else if (WIFEXITED(status_)) {
      result_.end = ProcessOutcome::End::exited;
      result_.exit_code = WEXITSTATUS(status_);
    } else {
      result_.end = ProcessOutcome::End::signaled;
      result_.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    }
    if (consumer_error_) std::rethrow_exception(consumer_error_);
    return std::move(result_);
  }

 private:
  enum class Stage {
    running,   // the child runs
    draining,  // it exited; its own bytes, then the grace for descendants
    ending,    // SIGTERM sent to the group; SIGKILL at kill_at_
    done,
  };

  bool finished() const { return stage_ == Stage::done; }

  std::optional<Clock::time_point> idle_deadline() const {
    if (!r_.idle_timeout) return std::nullopt;
    return deadline_after(last_output_, *r_.idle_timeout);
  }

  // `now + d`, or the clock's end for a grace too long to represent.
  static Clock::time_point after(Clock::time_point now, milliseconds d) {
    return deadline_after(now, d).value_or(Clock::time_point::max());
  }

  void step() {
    pollfd fds[5];
    int n = 0;
    int i_out = -1, i_err = -1, i_in = -1, i_pid = -1, i_side = -1;
    if (child_.out.valid()) { i_out = n; fds[n++] = {child_.out.get(), POLLIN, 0}; }
    if (child_.err.valid()) { i_err = n; fds[n++] = {child_.err.get(), POLLIN, 0}; }
    if (child_.in.valid()) { i_in = n; fds[n++] = {child_.in.get(), POLLOUT, 0}; }
    if (!exited_ && pidfd_.valid()) { i_pid = n; fds[n++] = {pidfd_.get(), POLLIN, 0}; }
    if (child_.side.valid()) { i_side = n; fds[n++] = {child_.side.get(), POLLIN, 0}; }

    auto now = Clock::now();
    int wait_ms = -1;
    auto consider = [&](Clock::time_point t) {
      auto ms = t <= now ? 0 : std::chrono::duration_cast<milliseconds>(t - now).count() + 1;
      ms = std::min<long long>(ms, 60000);
      if (wait_ms < 0 || ms < wait_ms) wait_ms = static_cast<int>(ms);
    };
    if (stage_ == Stage::running) {
      if (deadline_) consider(*deadline_);
      if (auto idle_at = idle_deadline()) consider(*idle_at);
      if (auto watch_at = watch_deadline()) consider(*watch_at);
    }
    if (grace_end_) consider(*grace_end_);
    if (stage_ == Stage::ending) consider(kill_at_);
    // Members that let go of the pipes are looked for again and again.
    if (stage_ == Stage::ending && r_.end_group_on_exit) consider(now + milliseconds(20));
    if (!exited_ && !pidfd_.valid()) consider(now + milliseconds(20));

    if (n == 0 && wait_ms < 0) wait_ms = 20;
    int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (pr < 0 && errno != EINTR) {
      // Nothing can be watched any more: end the group and reap.
      if (stage_ == Stage::running || stage_ == Stage::draining) force(ProcessOutcome::End::stopped);
      kill_now();
      return;
    }

    if (i_out >= 0 && (fds[i_out].revents & (POLLIN | POLLHUP | POLLERR))) read_from(child_.out, true);
    if (i_err >= 0 && (fds[i_err].revents & (POLLIN | POLLHUP | POLLERR))) read_from(child_.err, false);
    if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) feed_stdin();
    if (i_side >= 0 && (fds[i_side].revents & (POLLIN | POLLHUP | POLLERR))) read_side();
    if ((i_pid >= 0 && (fds[i_pid].revents & POLLIN)) || !pidfd_.valid()) notice_exit();
    if (exited_ && child_.in.valid()) {
      // Ended before taking all of its input: what is left can never arrive.
      result_.stdin_error = os_error_text(EPIPE);
      child_.in.reset();
    }
    advance(Clock::now());
    pause_if_trickling();
  }

  // A large output that arrives in small writes (git writes 8 KiB at a
  // time) would wake this thread for every one of them, and the wake-ups
  // then cost more than reading the bytes. Once the output is large, a read
  // that found little is followed by a millisecond's pause, so that the
  // next one takes many writes at once. Only with a roomy pipe, which the
  // child cannot fill in that time.
  void pause_if_trickling() {
    const std::size_t got = std::exchange(last_out_read_, 0);
    if (stage_ != Stage::running || !roomy_out_ || got == 0 || got >= kTrickle || streamed_out_ < kLargeOutput) return;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }

  void advance(Clock::time_point now) {
    const bool pipes_open = child_.out.valid() || child_.err.valid();
    switch (stage_) {
      case Stage::running:
        if (exited_) {
          // Whatever the side channel still brings is no one's business
          // once the child is gone, and what holds it must not hold us.
          child_.side.reset();
          stage_ = Stage::draining;
          // Whatever is in the pipes now was written before the child's end
          // and is read in full, however long its consumer takes.
          owed_out_ = bytes_waiting(child_.out);
          owed_err_ = bytes_waiting(child_.err);
          advance(now);
          return;
        }
        if (deadline_ && now >= *deadline_) {
          force(ProcessOutcome::End::timed_out);
        } else if (auto idle_at = idle_deadline(); idle_at && now >= *idle_at) {
          force(ProcessOutcome::End::timed_out);
          result_.idle_timed_out = true;
        } else if (auto watch_at = watch_deadline(); watch_at && now >= *watch_at) {
          force(ProcessOutcome::End::timed_out);
          result_.watch_timed_out = true;
        }
        return;
      case Stage::draining:
        if (!pipes_open) {
          if (r_.end_group_on_exit && group_has_others(child_.pid))
            begin_ending(now);
          else
            stage_ = Stage::done;
          return;
        }
        if (!grace_end_ && owed_out_ == 0 && owed_err_ == 0) grace_end_ = after(now, r_.exit_grace);
        if (grace_end_ && now >= *grace_end_) {
          // Descendants still hold the pipes: end them; the child's own
          // outcome stands.
          begin_ending(now);
        }
        return;
      case Stage::ending:
        // Done once the child has ended and nothing holds the pipes (what is
        // left of the group then gets SIGKILL; with end_group_on_exit only
        // once nothing is left or the grace is over), or at the SIGKILL.
        if ((exited_ && !pipes_open && !(r_.end_group_on_exit && group_has_others(child_.pid))) ||
            now >= kill_at_)
          kill_now();
        return;
      case Stage::done:
        return;
    }
  }

  void force(ProcessOutcome::End how) {
    if (!forced_) forced_ = how;
    if (stage_ != Stage::ending && stage_ != Stage::done) begin_ending(Clock::now());
  }

  void begin_ending(Clock::time_point now) {
    ::kill(-child_.pid, SIGTERM);
    stage_ = Stage::ending;
    // A run parent ends what the program left behind itself, and needs its
    // grace and a little more before its group is killed.
    kill_at_ = after(now, child_.ends_descendants ? r_.term_grace + kRunParentMargin : r_.term_grace);
    grace_end_.reset();
  }

  void kill_now() {
    ::kill(-child_.pid, SIGKILL);
    // Something outside the group may still hold the pipes: stop reading.
    child_.out.reset();
    child_.err.reset();
    child_.in.reset();
    child_.side.reset();
    stage_ = Stage::done;
  }

  void notice_exit() {
    if (exited_) return;
    siginfo_t info{};
    // WNOWAIT: seen but not reaped, so the group id stays ours.
    if (::waitid(P_PID, static_cast<id_t>(child_.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child_.pid)
      exited_ = true;
  }

  void reap() {
    int st = 0;
    while (::waitpid(child_.pid, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = st;
  }

  void read_from(Fd& fd, bool is_out) {
    ssize_t got = ::read(fd.get(), buffer_.data(), ReadBuffer::kSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      fd.reset();
      (is_out ? owed_out_ : owed_err_) = 0;
      return;
    }
    const auto size = static_cast<std::size_t>(got);
    last_output_ = Clock::now();
    std::size_t& owed = is_out ? owed_out_ : owed_err_;
    owed -= std::min(owed, size);
    std::string_view chunk(buffer_.data(), size);
    if (is_out) {
      streamed_out_ += size;
      last_out_read_ = size;
    }
    if (!is_out) {
      const std::size_t room = r_.stderr_limit > result_.err.size() ? r_.stderr_limit - result_.err.size() : 0;
      result_.err.append(chunk.substr(0, std::min(room, chunk.size())));
      result_.stderr_dropped += chunk.size() - std::min(room, chunk.size());
      return;
    }
    // Once the group is being ended, its output is no longer anyone's.
    if (stage_ == Stage::ending) return;
    if (r_.on_stdout) {
      bool go_on = false;
      try {
        go_on = r_.on_stdout(chunk);
      } catch (...) {
        consumer_error_ = std::current_exception();
      }
      if (!go_on) force(ProcessOutcome::End::stopped);
      return;
    }
    const std::size_t limit = r_.stdout_limit;
    if (limit == static_cast<std::size_t>(-1)) {
      result_.out.append(chunk);
      return;
    }
    const std::size_t room = limit + 1 > result_.out.size() ? limit + 1 - result_.out.size() : 0;
    result_.out.append(chunk.substr(0, std::min(room, chunk.size())));
    if (result_.out.size() > limit) {
      result_.stdout_over_limit = true;
      force(ProcessOutcome::End::stopped);
    }
  }

  std::optional<Clock::time_point> watch_deadline() const {
    if (!r_.watch_deadline) return std::nullopt;
    return r_.watch_deadline();
  }

  void read_side() {
    ssize_t got = ::read(child_.side.get(), buffer_.data(), ReadBuffer::kSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      child_.side.reset();
      return;
    }
    // Read on to the end whatever the stage, so no writer ever blocks on it;
    // only a running child's bytes are handed over.
    if (stage_ != Stage::running || !r_.on_side) return;
    bool go_on = false;
    try {
      go_on = r_.on_side(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
    } catch (...) {
      consumer_error_ = std::current_exception();
    }
    if (!go_on) force(ProcessOutcome::End::stopped);
  }

  void feed_stdin() {
    const std::string& data = *r_.stdin_data;
    ssize_t w = ::write(child_.in.get(), data.data() + written_, data.size() - written_);
    if (w > 0) {
      written_ += static_cast<std::size_t>(w);
      if (written_ == data.size()) child_.in.reset();
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      // The child closed its end (EPIPE) or the pipe broke: stop feeding.
      result_.stdin_error = os_error_text(errno);
      child_.in.reset();
    }
  }

  const ProcessRequest& r_;
  Spawned child_;
  Fd pidfd_;
  ReadBuffer buffer_;
  static constexpr int kRoomyPipe = 1 << 20;
  static constexpr std::size_t kTrickle = 64 * 1024, kLargeOutput = 1 << 20;
  bool roomy_out_ = false;
  std::size_t streamed_out_ = 0;  // stdout bytes read so far
  std::size_t last_out_read_ = 0;  // by this step
  ProcessOutcome result_;
  Stage stage_ = Stage::running;
  bool exited_ = false;
  int status_ = 0;
  std::optional<ProcessOutcome::End> forced_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> grace_end_;
  Clock::time_point last_output_;
  Clock::time_point kill_at_;
  std::size_t owed_out_ = 0, owed_err_ = 0;
  std::size_t written_ = 0;
  std::exception_ptr consumer_error_;
};


}  // namespace

ProcessOutcome run_spawned(const ProcessRequest& request, Spawned child) {
  Run run(request, std::move(child));
  return run.go();
}

}  // namespace tw::process_detail
