#include "git/diff_parser.hpp"

#include <algorithm>
#include <cstring>

#include "git/git_text.hpp"
#include "core/text.hpp"

#include <utf8.h>

namespace tw {
namespace {

// Walks the text line by line: a line ends at each LF, a CR right before the
// LF goes with the break, a last line without LF is kept, and no empty line
// follows a final LF.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // `line` is the content without its break; `whole` includes the break.
  bool next(std::string_view& line, std::string_view& whole) {
    if (pos_ >= text_.size()) return false;
    const char* base = text_.data();
    const void* nl = std::memchr(base + pos_, '\n', text_.size() - pos_);
    std::size_t start = pos_;
    if (nl) {
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
      std::size_t content_end = end;
      if (content_end > start && base[content_end - 1] == '\r') --content_end;
      line = text_.substr(start, content_end - start);
      whole = text_.substr(start, end + 1 - start);
      pos_ = end + 1;
    } else {
      line = text_.substr(start);
      whole = line;
      pos_ = text_.size();
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool has_prefix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

std::uint32_t range_number(std::string_view text) { return parse_u32(text).value_or(1); }

// "-start,count" or "+start,count" (the sign already removed).
void read_range(std::string_view body, std::uint32_t& start, std::uint32_t& count) {
  std::size_t comma = body.find(',');
  if (comma == std::string_view::npos) {
    start = range_number(body);
    return;
  }
  start = range_number(body.substr(0, comma));
  std::string_view after = body.substr(comma + 1);
  std::size_t second = after.find(',');
  count = range_number(second == std::string_view::npos ? after : after.substr(0, second));
}

DiffHunk read_hunk_header(std::string_view line) {
  DiffHunk h;
  bool first = true;
  for_each_token(line, [&](std::string_view tok) {
    if (first) {
      first = false;
      return true;
    }
    if (tok == "@@") return false;  // the section heading after it is never read
    if (tok.front() == '-') read_range(tok.substr(1), h.old_start, h.old_lines);
    else if (tok.front() == '+') read_range(tok.substr(1), h.new_start, h.new_lines);
    return true;
  });
  h.header = std::string(line);
  return h;
}

// The path of a "diff --git a/P b/Q" line, each side quoted by git when it
// needs quoting (then both are). Without a rename or copy both sides name
// one path, so an unquoted header is cut where it reads "a/P b/P": a name
// may itself hold " b/" ("x b/bin.dat"). The "rename to", "copy to", "+++"
// and "---" lines that follow override this path where git writes them.
std::string header_path(std::string_view line) {
  std::string_view rest = line.size() > 11 ? line.substr(11) : std::string_view{};
  if (std::size_t q = rest.find(" \"b/"); q != std::string_view::npos)
    return strip_diff_path_prefix(rest.substr(q + 1), "b/");
  if (rest.size() >= 5 && rest.size() % 2 == 1) {
    std::size_t half = rest.size() / 2;
    std::string_view old_side = rest.substr(0, half), new_side = rest.substr(half + 1);
    if (rest[half] == ' ' && has_prefix(old_side, "a/") && has_prefix(new_side, "b/") &&
        old_side.substr(2) == new_side.substr(2))
      return std::string(new_side.substr(2));
  }
  if (std::size_t b = rest.find(" b/"); b != std::string_view::npos) return std::string(rest.substr(b + 3));
  std::string_view last;
  for_each_token(rest, [&](std::string_view tok) {
    last = tok;
    return true;
  });
  if (!last.empty()) return strip_diff_path_prefix(last, "b/");
  return "unknown";
}

// The path of a "--- " or "+++ " line. git appends one tab when the name
// as written holds a blank; a tab of the name itself is quoted. Nothing
// else is trimmed: blanks at either end belong to the name.
std::string side_line_path(std::string_view rest, std::string_view prefix) {
  if (!rest.empty() && rest.back() == '\t') rest.remove_suffix(1);
  std::string path = unquote_git_path(rest);
  if (path.size() >= 2 && path.compare(0, 2, prefix) == 0) path.erase(0, 2);
  return path;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }


}  // namespace

std::string unquote_git_path(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  std::string_view inner = text.substr(1, text.size() - 2);
  std::string bytes;
  bytes.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i + 1 >= inner.size()) break;  // a trailing backslash is dropped
    char e = inner[++i];
    if (e == 'n') bytes += '\n';
    else if (e == 't') bytes += '\t';
    else if (is_octal(e)) {
      unsigned value = static_cast<unsigned>(e - '0');
      for (int k = 0; k < 2 && i + 1 < inner.size() && is_octal(inner[i + 1]); ++k)
        value = value * 8 + static_cast<unsigned>(inner[++i] - '0');
      bytes += static_cast<char>(value & 0xFF);
    } else {
      bytes += e;  // \" \\ and any other escaped character stand for themselves
    }
  }
  return lossy_utf8(bytes);
}

std::string strip_diff_path_prefix(std::string_view text, std::string_view prefix) {
  std::string path = unquote_git_path(trim(text));
  if (path.size() >= 2 && prefix.size() == 2 && path.compare(0, 2, prefix) == 0) path.erase(0, 2);
  return path;
}

void DiffReader::feed(std::string_view bytes) {
  if (!partial_.empty()) {
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    if (!nl) {
      partial_.append(bytes);
      return;
    }
    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
    partial_.append(bytes.data(), n);
    take_raw_line(partial_, true, false);
    partial_.clear();
    bytes.remove_prefix(n + 1);
  }
  // Whether the rest of the chunk is ASCII, learnt at the first line read
  // one at a time: one check of the rest spares one per line (most patches
  // are ASCII throughout). Once the events take body lines in runs (which
  // check themselves), the few lines between are checked each on its own.
  int ascii = -1;
  while (!bytes.empty()) {
    if (hunk_open_) {
      const std::size_t took = take_body_lines(bytes);
      if (took > 0) {
        ascii = 0;
        bytes.remove_prefix(took);
        if (bytes.empty()) return;
      }
    }
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    if (!nl) {
      partial_.assign(bytes);
      return;
    }
    if (ascii < 0) ascii = is_ascii(bytes) ? 1 : 0;
    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
    take_raw_line(bytes.substr(0, n), true, ascii == 1);
    bytes.remove_prefix(n + 1);
  }
}

std::size_t DiffReader::take_body_lines(std::string_view bytes) {
  BodyRun run{old_no_, new_no_, 0, 0};
  const std::size_t took = events_.body_lines(bytes, run);
  old_no_ = run.old_no;
  new_no_ = run.new_no;
  // Counted as one line at a time counts (wrapping at 32 bits).
  file_.additions += run.additions;
  file_.deletions += run.deletions;
  return took;
}

void DiffReader::finish() {
  if (!partial_.empty()) {
    take_raw_line(partial_, false, false);
    partial_.clear();
  }
  close_file();
}

void DiffReader::take_raw_line(std::string_view line, bool had_break, bool ascii) {
  // A CR right before the line feed goes with the break.
  if (had_break && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!ascii && !is_valid_utf8(line)) {
    // Line by line gives what decoding the whole text gives: a line feed is
    // never part of a UTF-8 sequence.
    decoded_ = lossy_utf8(line);
    take_line(decoded_);
    return;
  }
  take_line(line);
}

void DiffReader::close_file() {
  if (!file_open_) return;
  file_open_ = false;
  unmerged_note_ = false;
  hunk_open_ = false;
  events_.file_end(file_);
}

void DiffReader::take_line(std::string_view line) {
  // Body lines are by far the most frequent: settle them first when their
  // first character cannot begin any header rule that applies in a hunk.
  if (hunk_open_ && !line.empty()) {
    char c = line.front();
    if (c == '+' || c == '-' || c == ' ' || c == '\\') {
      if (c == '\\') return;  // "\ No newline at end of file": no line, counters unchanged
      std::string_view content = line.substr(1);
      if (c == '+') {
        events_.line(DiffLineType::add, content, std::nullopt, new_no_++);
        ++file_.additions;
      } else if (c == '-') {
        events_.line(DiffLineType::remove, content, old_no_++, std::nullopt);
        ++file_.deletions;
      } else {
        events_.line(DiffLineType::context, content, old_no_++, new_no_++);
      }
      return;
    }
  }

  if (has_prefix(line, "* Unmerged path ")) {
    // git's note for a conflicted path (`diff -2`/`-3`, or a side without
    // the file): the path as it is, unquoted, to its line's end. The file's
    // own section may follow; when none does (a side that deleted it), the
    // note alone stands for the file, so that it never reads as unchanged.
    close_file();
    file_ = FileDiff{};
    file_.path = std::string(line.substr(16));
    file_.status = "unmerged";
    file_open_ = true;
    unmerged_note_ = true;
    return;
  }
  if (has_prefix(line, "diff --git")) {
    std::string path = header_path(line);
    const bool noted = file_open_ && unmerged_note_ && !hunk_open_ && path == file_.path;
    unmerged_note_ = false;
    if (noted) {
      file_.status = "modified";  // its section tells what changed
      return;
    }
    close_file();
    file_ = FileDiff{};
    file_.path = std::move(path);
    file_open_ = true;
    return;
  }
  if (has_prefix(line, "new file")) {
    if (file_open_) file_.status = "added";
    return;
  }
  if (has_prefix(line, "deleted file")) {
    if (file_open_) file_.status = "deleted";
    return;
  }
  if (has_prefix(line, "rename from ")) {
    if (file_open_) {
      file_.status = "renamed";
      file_.old_path = unquote_git_path(line.substr(12));
    }
    return;
  }
  if (has_prefix(line, "rename to ")) {
    if (file_open_) file_.path = unquote_git_path(line.substr(10));
    return;
  }
  if (has_prefix(line, "copy from ")) {
    if (file_open_) {
      file_.status = "copied";
      file_.old_path = unquote_git_path(line.substr(10));
    }
    return;
  }
  if (has_prefix(line, "copy to ")) {
    if (file_open_) file_.path = unquote_git_path(line.substr(8));
    return;
  }
  if (has_prefix(line, "Binary files ") || has_prefix(line, "GIT binary patch")) {
    if (file_open_) file_.is_binary = true;
    return;
  }
  if (!hunk_open_ && has_prefix(line, "+++ ")) {
    std::string_view rest = line.substr(4);
    if (file_open_ && rest != "/dev/null" && file_.status != "renamed" && file_.status != "copied")
      file_.path = side_line_path(rest, "b/");
    return;
  }
  if (!hunk_open_ && has_prefix(line, "--- ")) {
    std::string_view rest = line.substr(4);
    if (file_open_ && file_.status == "deleted" && rest != "/dev/null")
      file_.path = side_line_path(rest, "a/");
    return;
  }
  if (has_prefix(line, "@@")) {
    if (!file_open_) return;  // before the first file nothing is collected
    DiffHunk hunk = read_hunk_header(line);
    old_no_ = hunk.old_start;
    new_no_ = hunk.new_start;
    hunk_open_ = true;
    events_.hunk_begin(hunk);
    return;
  }
  if (hunk_open_) {
    // Any other line inside a hunk (the empty line included) is context.
    events_.line(DiffLineType::context, line.empty() ? line : line.substr(1), old_no_++, new_no_++);
  }
}

namespace {

// Collects the files of a parse as records.
class DiffCollector final : public DiffEvents {
 public:
  void hunk_begin(const DiffHunk& hunk) override {
    hunks_.push_back(hunk);
    // An honest hunk holds at most old_lines + new_lines lines; reserving
    // (within reason) spares the regrowth.
    hunks_.back().lines.reserve(std::min<std::size_t>(std::size_t{hunk.old_lines} + hunk.new_lines, 1 << 16));
  }
  void line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
            std::optional<std::uint32_t> new_no) override {
    DiffLine& l = hunks_.back().lines.emplace_back();
    l.line_type = type;
    l.content.assign(content);
    l.old_line_no = old_no;
    l.new_line_no = new_no;
  }
  void file_end(FileDiff& file) override {
    file.hunks = std::move(hunks_);
    hunks_.clear();
    files_.push_back(std::move(file));
  }
  std::vector<FileDiff> take() { return std::move(files_); }

 private:
  std::vector<FileDiff> files_;
  std::vector<DiffHunk> hunks_;
};

}  // namespace

std::vector<FileDiff> parse_unified_diff(std::string_view text) {
  DiffCollector collector;
  DiffReader reader(collector);
  reader.feed(text);
  reader.finish();
  return collector.take();
}

std::vector<PatchFile> split_patch(std::string_view text) {
  std::vector<PatchFile> files;
  const char* base = text.data();
  auto offset = [&](std::string_view v) { return static_cast<std::size_t>(v.data() - base); };
  std::size_t file_start = 0;
  std::size_t hunk_start = 0;
  bool file_open = false;
  bool hunk_open = false;

  auto close_hunk = [&](std::size_t end) {
    if (hunk_open) files.back().hunks.back().text = text.substr(hunk_start, end - hunk_start);
    hunk_open = false;
  };
  auto close_file = [&](std::size_t end) {
    if (!file_open) return;
    close_hunk(end);
    PatchFile& f = files.back();
    f.text = text.substr(file_start, end - file_start);
    if (f.hunks.empty()) f.header = f.text;
    file_open = false;
  };

  LineCursor cursor(text);
  std::string_view line, whole;
  while (cursor.next(line, whole)) {
    std::size_t at = offset(whole);
    if (has_prefix(line, "diff --git")) {
      close_file(at);
      files.emplace_back();
      file_start = at;
      file_open = true;
    } else if (file_open && has_prefix(line, "@@")) {
      PatchFile& f = files.back();
      if (f.hunks.empty()) f.header = text.substr(file_start, at - file_start);
      close_hunk(at);
      f.hunks.push_back(PatchHunk{line, {}});
      hunk_start = at;
      hunk_open = true;
    }
  }
  close_file(text.size());
  return files;
}

}  // namespace tw
