#pragma once
// Small readers of git's text output shared by the history commands.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// For every log, show and stash listing whose messages or names are read:
// git otherwise re-encodes them to i18n.logOutputEncoding, and the readers
// decode UTF-8 (a Latin-1 "\xFC" would come back as U+FFFD).
inline constexpr const char* kUtf8Messages = "--encoding=UTF-8";

// Length in bytes of the Unicode White_Space character that starts at byte
// `i` of `s`, 0 when none does. Compares UTF-8 bytes directly, so ill-formed
// text never counts as white space.
std::size_t unicode_space_len(std::string_view s, std::size_t i);

// Calls f(token) for each run of non-white-space characters of `s`
// (Unicode White_Space separates; no token is empty) until f returns false.
// Allocates nothing, for the diff parser's hot path.
template <class F>
void for_each_token(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n;
    while (i < s.size() && (n = unicode_space_len(s, i)) > 0) i += n;
    if (i >= s.size()) break;
    std::size_t start = i;
    while (i < s.size() && unicode_space_len(s, i) == 0) ++i;
    if (!f(s.substr(start, i - start))) return;
  }
}

// The runs of non-white-space characters of `s`, as for_each_token walks them.
std::vector<std::string_view> split_white_space(std::string_view s);

// Output that arrives in chunks, cut at every `separator`: each piece goes to
// `on_piece` as soon as its separator arrives, and finish() hands on the
// unterminated rest when it is not empty. A piece lives only for the call.
class SeparatedStream {
 public:
  explicit SeparatedStream(char separator) : separator_(separator) {}

  template <class OnPiece>
  void feed(std::string_view bytes, OnPiece&& on_piece) {
    while (!bytes.empty()) {
      std::size_t end = bytes.find(separator_);
      if (end == std::string_view::npos) {
        partial_.append(bytes);
        return;
      }
      if (partial_.empty()) {
        on_piece(bytes.substr(0, end));
      } else {
        partial_.append(bytes.substr(0, end));
        on_piece(std::string_view(partial_));
        partial_.clear();
      }
      bytes.remove_prefix(end + 1);
    }
  }

  template <class OnPiece>
  void finish(OnPiece&& on_piece) {
    if (!partial_.empty()) on_piece(std::string_view(partial_));
    partial_.clear();
  }

 private:
  char separator_;
  std::string partial_;
};

// output_lines over output that arrives in chunks (git's, while it runs):
// `on_line` gets each line as soon as it is complete, decoded as UTF-8 with
// each invalid sequence replaced (line by line gives what decoding the whole
// output first gives: a line feed is never part of a sequence). The line
// lives only for the call.
class LineStream {
 public:
  explicit LineStream(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  void take(std::string_view line, bool had_break);
  std::function<void(std::string_view)> on_line_;
  SeparatedStream lines_{'\n'};
  std::string decoded_;
};

// Output lines: a line ends at each LF, a CR right before the LF goes with
// it, text after the last LF is a line when it is not empty.
std::vector<std::string_view> output_lines(std::string_view text);

}  // namespace tw
