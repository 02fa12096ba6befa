/*
 * Assembles lines from arbitrary pieces and passes each one to a sink. feed() is called for each
 * piece and finish() once at the end; bytes after the last LF wait in pending_ between calls. A
 * refusal by the sink or a line over the bound sets stopped_, which is not reset, so later calls
 * return false at once.
 */
#include "commands/ai/line_splitter.hpp"

namespace tw::claude {

bool LineSplitter::emit(std::string_view line, bool ended_by_lf) {
  if (ended_by_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!sink_(line)) stopped_ = true;
  return !stopped_;
}

// A CR that ends the line before its LF is not counted against the bound.
bool LineSplitter::over(std::size_t line_bytes) {
  if (line_bytes <= max_line_) return false;
  too_long_ = true;
  stopped_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  return true;
}

bool LineSplitter::feed(std::string_view bytes) {
  if (stopped_) return false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      // Room for one CR beyond the bound: it may turn out to end the line.
      const std::size_t rest = bytes.size() - start;
      // With a bound of 10, 11 waiting bytes are still held, as the last may be a CR; 12 stop the
      // splitter. The first test keeps max_line_ + 1 from wrapping to 0 when there is no bound.
      if (max_line_ != static_cast<std::size_t>(-1) && pending_.size() + rest > max_line_ + 1 &&
          over(pending_.size() + rest - 1))
        return false;
      pending_.append(bytes.substr(start));
      break;
    }
    {
      std::size_t length = pending_.size() + (nl - start);
      // The CR may have come at the end of the previous piece: "abc\r" followed by "\n" still
      // counts as 3 bytes.
      const bool cr = nl > start ? bytes[nl - 1] == '\r' : (!pending_.empty() && pending_.back() == '\r');
      if (cr) --length;
      if (over(length)) return false;
    }
    bool go_on;
    // A line lying within one piece is passed on as a view of the caller's bytes without a copy,
    // so the sink may use it only during the call.
    if (pending_.empty()) {
      go_on = emit(bytes.substr(start, nl - start), true);
    } else {
      pending_.append(bytes.substr(start, nl - start));
      std::string line = std::move(pending_);
      pending_.clear();
      go_on = emit(line, true);
    }
    if (!go_on) return false;
    start = nl + 1;
  }
  return true;
}

bool LineSplitter::finish() {
  if (stopped_) return false;
  if (pending_.empty()) return true;
  // Checked again because feed() may hold one byte over the bound for a CR. Without an LF that CR
  // belongs to the line and counts.
  if (over(pending_.size())) return false;
  std::string line = std::move(pending_);
  pending_.clear();
  return emit(line, false);
}

}  // namespace tw::claude
