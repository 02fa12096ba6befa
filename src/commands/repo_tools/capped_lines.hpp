#pragma once
// The lines of a tool's streamed output, with only the first `cap` accepted
// lines held and the accepted lines beyond them counted, so that a search
// or listing of any size runs in bounded memory.
//
// Lines end at LF; a CR right before the LF goes with it; a last line
// without LF counts; a final LF starts no empty line. Each line is decoded
// as UTF-8 with invalid sequences made U+FFFD before the filter sees it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class CappedLines {
 public:
  using Filter = std::function<bool(const std::string& line)>;
  // `line_bytes`: a longer line is held only up to that many bytes (cut at a
  // character boundary) and marked " … (line cut at <n> bytes)", so one
  // huge line cannot fill the reply or the memory.
  explicit CappedLines(std::size_t cap, Filter keep = {}, std::size_t line_bytes = static_cast<std::size_t>(-1))
      : cap_(cap), keep_(std::move(keep)), line_bytes_(line_bytes) {}

  void feed(std::string_view chunk);
  // Takes in a last line without LF; call once after the last chunk.
  void finish();

  const std::vector<std::string>& kept() const { return kept_; }
  std::size_t beyond() const { return beyond_; }
  // The kept lines joined with LF, no final LF.
  std::string joined() const;

 private:
  void take(std::string_view raw_line);

  void hold(std::string_view piece);

  std::size_t cap_;
  Filter keep_;
  std::size_t line_bytes_;
  std::vector<std::string> kept_;
  std::size_t beyond_ = 0;
  std::string partial_;
  bool partial_pending_ = false;  // bytes of an unfinished line were seen
};

}  // namespace tw
