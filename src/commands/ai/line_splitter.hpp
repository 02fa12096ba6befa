#pragma once
// Cuts a byte stream that arrives in pieces into lines: split at LF, with
// the LF and one CR directly before it removed; a last line without LF
// counts (and keeps a CR it ends in).
//
// A line may hold at most `max_line` bytes (its LF and CR not counted): the
// bytes of a longer one are never held; the splitter stops instead and
// line_too_long() tells why, so an output without line breaks cannot fill
// the memory.

#include <functional>
#include <string>
#include <string_view>

namespace tw::claude {

class LineSplitter {
 public:
  // Called with each complete line; returning false stops the splitter
  // (later input is ignored and feed() answers false).
  using Sink = std::function<bool(std::string_view line)>;
  explicit LineSplitter(Sink sink, std::size_t max_line = static_cast<std::size_t>(-1))
      : sink_(std::move(sink)), max_line_(max_line) {}

  bool feed(std::string_view bytes);
  // Hands over a last line without LF, when there is one.
  bool finish();
  bool stopped() const { return stopped_; }
  bool line_too_long() const { return too_long_; }

 private:
  bool emit(std::string_view line, bool ended_by_lf);
  bool over(std::size_t line_bytes);
  Sink sink_;
  std::size_t max_line_;
  std::string pending_;
  bool stopped_ = false;
  bool too_long_ = false;
};

}  // namespace tw::claude
