#pragma once
// Reading git's patch text (diff, show, stash show: unified diff with git's
// extended header lines) into the diff model.
//
// parse_unified_diff never fails: a line it does not recognise is skipped and
// text without a "diff --git" line gives an empty list. Files open at each
// "diff --git" line, and at git's "* Unmerged path <path>" note of a
// conflicted path (the file's section, when one follows, belongs to it; a
// note alone is a file of status "unmerged" without hunks); hunks at each line beginning with "@@" inside a file,
// and run until the next hunk header, file header or the end of the text
// (the header's counts are not checked). Each DiffHunk keeps its raw header
// line in `header`.
//
// Hunk staging needs the bytes of each hunk, not only its parsed lines:
// split_patch cuts the same text at the same boundaries into the header part
// of each file (from its "diff --git" line up to its first hunk) and its
// hunks (from the "@@" line through the hunk's last line, line breaks kept).
// A file's header followed by one of its hunks is a patch that `git apply`
// accepts. The n-th PatchFile belongs to the n-th FileDiff of
// parse_unified_diff on the same text that has a "diff --git" section (a
// note of an unmerged path alone has none), and the n-th PatchHunk to the
// n-th DiffHunk.
//
// All functions are pure and thread-safe. The caller is expected to pass
// text already decoded as UTF-8 (run_git's output); quoted paths are decoded
// with invalid sequences replaced by U+FFFD.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/diff_model.hpp"

namespace tw {

std::vector<FileDiff> parse_unified_diff(std::string_view text);

// Where the body of an open hunk stands: the numbers of its next old and
// new line, and the lines added and removed by what was taken.
struct BodyRun {
  std::uint32_t old_no = 0;
  std::uint32_t new_no = 0;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
};

// What a parse finds, reported as it goes.
class DiffEvents {
 public:
  virtual ~DiffEvents() = default;
  // A hunk opens: its numbers and header, no lines yet. It stays open until
  // the next hunk_begin or file_end.
  virtual void hunk_begin(const DiffHunk& hunk) = 0;
  // A line of the open hunk; `content` lives only for the call.
  virtual void line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
                    std::optional<std::uint32_t> new_no) = 0;
  // A file is complete: its header fields and counts are final, and its
  // `hunks` list is empty (the hunks went by as events). May be moved from.
  virtual void file_end(FileDiff& file) = 0;
  // The body lines of the open hunk, many at once, for a writer that takes
  // them faster than one line() each. `text` starts at the beginning of a
  // line. Takes whole lines for as long as each begins with '+', '-' or ' ',
  // ends with a line feed inside `text` and is valid UTF-8, exactly as
  // line() would take them one by one (a carriage return right before the
  // line feed goes with the break); moves `run` on by what it took and
  // returns the number of bytes taken. The default takes none: the reader
  // then goes on line by line.
  virtual std::size_t body_lines(std::string_view text, BodyRun& run) {
    (void)text;
    (void)run;
    return 0;
  }
};

// parse_unified_diff over text that arrives in chunks of any size (git's
// output while git runs): each complete line is read as soon as it is there
// and no copy of the whole text is kept. Lines that are not valid UTF-8 are
// decoded with each invalid sequence replaced, as run_git decodes an output.
class DiffReader {
 public:
  explicit DiffReader(DiffEvents& events) : events_(events) {}
  void feed(std::string_view bytes);
  // The end of the text: reads a last line without a line break and closes
  // the open file.
  void finish();

 private:
  // `ascii`: the line is known to be ASCII (no UTF-8 check needed).
  void take_raw_line(std::string_view line, bool had_break, bool ascii);
  void take_line(std::string_view line);
  // Hands body lines at the start of `bytes` to the events in one run;
  // returns the bytes they took.
  std::size_t take_body_lines(std::string_view bytes);
  void close_file();

  DiffEvents& events_;
  std::string partial_;  // the start of a line cut by a chunk boundary
  std::string decoded_;
  FileDiff file_;
  bool file_open_ = false;
  bool hunk_open_ = false;
  bool unmerged_note_ = false;  // the open file is only git's "* Unmerged path" note so far
  std::uint32_t old_no_ = 0;
  std::uint32_t new_no_ = 0;
};

// git's C-style quoting undone when the text is enclosed in double quotes
// (\" \\ \n \t, octal escapes of single bytes, any other escaped character
// as itself); otherwise the text unchanged.
std::string unquote_git_path(std::string_view text);

// A header path: trimmed of Unicode white space, unquoted, then without the
// two-character side prefix ("a/" or "b/") when it starts with it.
std::string strip_diff_path_prefix(std::string_view text, std::string_view prefix);

struct PatchHunk {
  std::string_view header;  // the "@@" line without its line break
  std::string_view text;    // the header line through the hunk's last line, line breaks included
};

struct PatchFile {
  std::string_view header;  // "diff --git" line up to the first hunk, line breaks included
  std::vector<PatchHunk> hunks;
  std::string_view text;    // the whole section of this file
};

// Views into `text`, which must outlive the result.
std::vector<PatchFile> split_patch(std::string_view text);

}  // namespace tw
