#pragma once
// The lines of a tool's streamed output, with only the first `cap` accepted
// lines held and the accepted lines beyond them counted, so that a search
// or listing of any size runs in bounded memory.
//
// Lines end at the separator (LF unless told otherwise: git's -z listings
// end each name with NUL, and a name may hold LF); a CR right before the
// separator goes with it unless `strip_cr` is off; a last line without
// separator counts; a final separator starts no empty line. Each line is decoded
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
  explicit CappedLines(std::size_t cap, Filter keep = {}, std::size_t line_bytes = static_cast<std::size_t>(-1),
                       char separator = '\n', bool strip_cr = true)
      : cap_(cap), keep_(std::move(keep)), line_bytes_(line_bytes), separator_(separator), strip_cr_(strip_cr) {}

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
  char separator_;
  bool strip_cr_;
  std::vector<std::string> kept_;
  std::size_t beyond_ = 0;
  std::string partial_;
  bool partial_pending_ = false;  // bytes of an unfinished line were seen
};

}  // namespace tw
