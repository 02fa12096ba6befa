#pragma once
// Cuts a byte stream that arrives in pieces into lines: split at LF, with
// the LF and one CR directly before it removed; a last line without LF
// counts (and keeps a CR it ends in).

#include <functional>
#include <string>
#include <string_view>

namespace tw::claude {

class LineSplitter {
 public:
  // Called with each complete line; returning false stops the splitter
  // (later input is ignored and feed() answers false).
  using Sink = std::function<bool(std::string_view line)>;
  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

  bool feed(std::string_view bytes);
  // Hands over a last line without LF, when there is one.
  bool finish();
  bool stopped() const { return stopped_; }

 private:
  bool emit(std::string_view line, bool ended_by_lf);
  Sink sink_;
  std::string pending_;
  bool stopped_ = false;
};

}  // namespace tw::claude
