/*
 * Writes a parsed diff as JSON text while the patch is still being read. Hunks and lines collect
 * in hunks_ until file_end, because a file's counts stand before its hunks in the JSON but are
 * known only after them. file_end then writes the header to out_, puts the hunks behind it and
 * passes text on to the sink if there is one. The calls must come as hunk_begin, its lines, then
 * file_end for each file, and finish once at the end.
 */
#include "commands/git/diff_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "dispatch/json_escape.hpp"

namespace tw {
namespace {

using json_escape::Room;

// Held in 64 bits so that a sum can pass the limit and be cut back to it instead of wrapping.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A line number as its decimal digits, moved on by one per line without a
// division. Wraps at 32 bits as the number itself does.
class LineNumberText {
 public:
  explicit LineNumberText(std::uint32_t value) { set(value); }
  std::uint32_t value() const { return value_; }
  // Writes the digits at `d`, which has room for 16 bytes; returns their end.
  char* write(char* d) const {
    // Copies the whole array, a fixed size, and moves on by the digits alone; the next write
    // covers the surplus bytes.
    std::memcpy(d, digits_, sizeof digits_);
    return d + length_;
  }
  void next() {
    // Handled apart so that digits and value stay equal: counting up the digits would give
    // 4294967296 while the value wraps to 0.
    if (value_ == std::numeric_limits<std::uint32_t>::max()) {
      set(0);
      return;
    }
    ++value_;
    // Trailing nines become zeros and the digit before them goes up by one: 1299 turns into 1300.
    // When all are nines, as in 999, i reaches 0, the zeros shift right and a 1 goes in front,
    // giving 1000.
    std::size_t i = length_;
    while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i > 0) {
      ++digits_[i - 1];
    } else {
      std::memmove(digits_ + 1, digits_, length_);
      digits_[0] = '1';
      ++length_;
    }
  }

 private:
  void set(std::uint32_t value) {
    value_ = value;
    // Ten characters hold the largest 32-bit number, so the conversion cannot run out of room.
    length_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + 10, value).ptr - digits_);
  }
  char digits_[16] = {};
  std::size_t length_ = 0;
  std::uint32_t value_ = 0;
};

// The fixed parts of a line object, each padded to a size copied whole.
constexpr std::size_t kStartRoom = 48;
struct Start {
  char text[kStartRoom];
  std::size_t size;
};
// Evaluated at compile time for kStarts, so a text longer than kStartRoom would not compile.
constexpr Start start_of(std::string_view s) {
  Start st{};
  for (std::size_t k = 0; k < s.size(); ++k) st.text[k] = s[k];
  st.size = s.size();
  return st;
}
// The order matches the type numbers body_lines gives to '+', '-' and ' '.
constexpr Start kStarts[] = {
    start_of(R"({"line_type":"add","content":")"),
    start_of(R"({"line_type":"remove","content":")"),
    start_of(R"({"line_type":"context","content":")"),
};

// N counts the literal's closing NUL, which must not get into the JSON.
template <std::size_t N>
char* put(char* d, const char (&literal)[N]) {
  std::memcpy(d, literal, N - 1);
  return d + (N - 1);
}

}  // namespace

// Does nothing when no hunk is open, so the next hunk, the end of a file and finish can each call
// it without asking first.
void DiffJsonWriter::close_hunk() {
  if (!hunk_open_) return;
  hunks_.end_array();
  hunks_.end_object();
  hunk_open_ = false;
}

// Leaves the "lines" array open for the lines that follow; close_hunk ends it later.
void DiffJsonWriter::hunk_begin(const DiffHunk& hunk) {
  close_hunk();
  hunks_.begin_object();
  hunks_.key("old_start");
  hunks_.number(hunk.old_start);
  hunks_.key("old_lines");
  hunks_.number(hunk.old_lines);
  hunks_.key("new_start");
  hunks_.number(hunk.new_start);
  hunks_.key("new_lines");
  hunks_.number(hunk.new_lines);
  hunks_.key("lines");
  hunks_.begin_array();
  hunk_open_ = true;
}

void DiffJsonWriter::line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
                          std::optional<std::uint32_t> new_no) {
  // The hottest path of a large diff: the object's fixed parts as literals.
  static constexpr std::string_view kStart[] = {
      R"({"line_type":"add","content":)",
      R"({"line_type":"remove","content":)",
      R"({"line_type":"context","content":)",
  };
  ByteBuffer& b = hunks_.open_fragment();
  // Indexed by the numeric value of the type, so this table and DiffLineType must keep the same
  // order.
  b.append(kStart[static_cast<int>(type)]);
  append_json_string(b, content);
  b.append(R"(,"old_line_no":)");
  if (old_no) append_json_number(b, *old_no);
  else b.append("null", 4);
  b.append(R"(,"new_line_no":)");
  if (new_no) append_json_number(b, *new_no);
  else b.append("null", 4);
  b.push_back('}');
  hunks_.close_fragment();
}

// Writes as many whole lines as it can in one go and returns the number of bytes used. It stops at
// a line that starts with none of the three signs or that cannot be escaped whole, and the caller
// goes on from there. The line numbers and counts in `run` move on only for lines written.
std::size_t DiffJsonWriter::body_lines(std::string_view text, BodyRun& run) {
  bool comma = false;
  ByteBuffer& b = hunks_.open_fragments(comma);
  const bool had_comma = comma;
  LineNumberText old_no(run.old_no), new_no(run.new_no);
  const char* at = text.data();
  const char* const end = at + text.size();
  // Room for a line's fixed parts and its numbers.
  constexpr std::size_t kFrame = 1 + kStartRoom + 128;
  Room room(b, kFrame);
  while (at < end) {
    const char c = *at;
    const int type = c == '+' ? 0 : c == '-' ? 1 : c == ' ' ? 2 : -1;
    if (type < 0) break;
    room.need(kFrame);
    // Kept as an offset, not a pointer, because the buffer may move if it has to grow while the
    // text is escaped.
    const std::size_t line_start = room.offset(room.d);
    char* d = room.d;
    if (comma) *d++ = ',';
    // Copies all 48 bytes but advances by the real size. The "context" part is 34 bytes long, so
    // the line's content overwrites the 14 bytes of padding.
    std::memcpy(d, kStarts[type].text, kStartRoom);
    room.d = d + kStarts[type].size;
    const auto line = json_escape::escape_text<true>(room, reinterpret_cast<const unsigned char*>(at + 1),
                                                     static_cast<std::size_t>(end - at - 1));
    if (line.ended != json_escape::Ended::whole) {
      // Goes back to before the comma, so nothing of this line stays in the buffer. `at` and the
      // counters have not moved yet either.
      room.d = room.at(line_start);  // the line is read one at a time instead
      break;
    }
    room.need(kFrame);
    d = room.d;
    // An added line exists only on the new side, so its old number is null and only the new number
    // advances; a removed line is the reverse, and a context line advances both.
    if (type == 0) {
      d = put(d, R"(","old_line_no":null,"new_line_no":)");
      d = new_no.write(d);
      *d++ = '}';
      new_no.next();
      ++run.additions;
    } else if (type == 1) {
      d = put(d, R"(","old_line_no":)");
      d = old_no.write(d);
      d = put(d, R"(,"new_line_no":null})");
      old_no.next();
      ++run.deletions;
    } else {
      d = put(d, R"(","old_line_no":)");
      d = old_no.write(d);
      d = put(d, R"(,"new_line_no":)");
      d = new_no.write(d);
      *d++ = '}';
      old_no.next();
      new_no.next();
    }
    room.d = d;
    comma = true;
    // The sign, the text and the line feed: "+abc" with its line feed moves on by 1 + 3 + 1 = 5
    // bytes.
    at += 1 + line.at + 1;
  }
  room.done();
  // Needed only when the first element of the array was written here; otherwise the writer already
  // knew that a comma comes next.
  if (comma && !had_comma) hunks_.close_fragment();
  run.old_no = old_no.value();
  run.new_no = new_no.value();
  return static_cast<std::size_t>(at - text.data());
}

void DiffJsonWriter::file_end(FileDiff& file) {
  close_hunk();
  if (!started_) {
    out_.begin_object();
    out_.key("files");
    out_.begin_array();
    started_ = true;
  }
  out_.begin_object();
  out_.key("path");
  out_.string(file.path);
  out_.key("status");
  out_.string(file.status);
  out_.key("additions");
  out_.number(file.additions);
  out_.key("deletions");
  out_.number(file.deletions);
  out_.key("hunks");
  out_.begin_array();
  // Without a usable sink, whether the pointer is null or the function empty, the hunks are copied
  // into out_.
  if (sink_ && *sink_ && hunks_.size() > kReplyBlock / 16) {
    // A large file's hunks go to the sink as they stand, after the text
    // before them, instead of being copied behind its header first.
    out_.drain_over(sink_, 0);
    (*sink_)(hunks_.text());
  } else {
    out_.raw_value(hunks_.text());  // empty, or the hunks with their commas
  }
  out_.end_array();
  out_.key("old_path");
  out_.optional_string(file.old_path);
  out_.key("is_binary");
  out_.boolean(file.is_binary);
  out_.end_object();
  // Only after the hunks have been passed on, so that the next file starts with an empty buffer.
  hunks_.clear();
  out_.drain_over(sink_);
  ++files_;
  // The total stops at the 32-bit limit: 4294967290 plus 10 gives 4294967295.
  insertions_ = std::min(kU32Max, insertions_ + file.additions);
  deletions_ = std::min(kU32Max, deletions_ + file.deletions);
}

ByteBuffer DiffJsonWriter::finish() {
  close_hunk();
  // With no file written the opening is still missing, so an empty diff gives an empty "files"
  // array and zero stats.
  if (!started_) {
    out_.begin_object();
    out_.key("files");
    out_.begin_array();
    started_ = true;
  }
  out_.end_array();
  out_.key("stats");
  out_.begin_object();
  out_.key("files_changed");
  out_.number(std::min(kU32Max, files_));
  out_.key("insertions");
  out_.number(insertions_);
  out_.key("deletions");
  out_.number(deletions_);
  out_.end_object();
  out_.end_object();
  return out_.take();
}

ByteBuffer diff_result_json_text(const DiffResult& result) {
  DiffJsonWriter w;
  for (const FileDiff& f : result.files) {
    for (const DiffHunk& h : f.hunks) {
      w.hunk_begin(h);
      for (const DiffLine& l : h.lines) w.line(l.line_type, l.content, l.old_line_no, l.new_line_no);
    }
    // file_end takes a reference it could change, and the result is const, so it gets a copy. The
    // hunks are already written and file_end does not read them from the record.
    FileDiff header = f;
    header.hunks.clear();
    w.file_end(header);
  }
  return w.finish();
}

Result<ByteBuffer> read_diff_json(const std::string& repo_path, const GitArgs& args, const TextSink* sink) {
  DiffJsonWriter writer(sink);
  DiffReader reader(writer);
  TW_CHECK(run_git_streaming(repo_path, args, [&](std::string_view chunk) { reader.feed(chunk); }));
  // Must run before writer.finish, so that what the reader still holds reaches the writer before
  // the "files" array is closed.
  reader.finish();
  return writer.finish();
}

}  // namespace tw
