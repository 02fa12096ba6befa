#pragma once
// JSON text written straight into one growing buffer, for replies too large
// to build as a document tree first. The text is byte for byte what the tree
// would print on the wire (compact, keys in the order written, non-ASCII
// kept as UTF-8, each invalid UTF-8 sequence replaced the way the tree's
// printer replaces it), so a reader cannot tell the two apart.
//
// Commas are placed by the writer: a key or value after a value gets one.
// The caller keeps the nesting balanced and writes keys only in objects.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_buffer.hpp"

namespace tw {

// Where the text of a large reply may go while it is written, in order, in
// blocks (see CallContext::reply_sink).
using TextSink = std::function<void(std::string_view)>;
// The size past which a written reply's text is handed to its sink.
inline constexpr std::size_t kReplyBlock = std::size_t{1} << 20;

// Hands the bytes of `out` to `sink` and empties it once it holds more than
// `block` bytes; without a sink, nothing.
inline void drain_over(ByteBuffer& out, const TextSink* sink, std::size_t block = kReplyBlock) {
  if (sink && *sink && out.size() > block) {
    (*sink)(out.view());
    out.clear();
  }
}

// Appends `text` as a JSON string (quotes included) to `out`.
void append_json_string(ByteBuffer& out, std::string_view text);
// The same when `text` is valid UTF-8; otherwise appends nothing and
// returns false (for callers that make such a text valid their own way).
bool append_valid_json_string(ByteBuffer& out, std::string_view text);
// Appends the decimal digits of `n`.
void append_json_number(ByteBuffer& out, std::uint64_t n);

// One JSON string written in pieces as its bytes arrive (a program's output
// read block by block): the bytes decoded as UTF-8 with each invalid
// sequence replaced by U+FFFD, as lossy_utf8 decodes the whole text, then
// escaped as append_json_string escapes it. The opening quote is written at
// once, the closing one by finish().
class JsonStringWriter {
 public:
  // With a sink, the text written so far goes there in blocks (between
  // pieces, never inside one).
  explicit JsonStringWriter(ByteBuffer& out, const TextSink* sink = nullptr) : out_(out), sink_(sink) {
    out_ += '"';
  }
  void feed(std::string_view bytes);
  void finish();

 private:
  void write_piece(std::string_view piece);

  ByteBuffer& out_;
  const TextSink* sink_;
  std::string carry_;    // a UTF-8 sequence cut by the end of a piece
  std::string decoded_;  // a piece with invalid sequences replaced
};

class JsonWriter {
 public:
  JsonWriter() = default;
  
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // `name` is written as given: keys are the program's own ASCII names.
  void key(std::string_view name) {
    // One append: room for a comma, the quotes and the colon, the unused
    // byte given back.
    char* d = out_.append_uninitialized(name.size() + 4);
    char* const end = d + name.size() + 4;
    if (need_comma_) *d++ = ',';
    *d++ = '"';
    std::memcpy(d, name.data(), name.size());
    d += name.size();
    *d++ = '"';
    *d++ = ':';
    out_.truncate(out_.size() - static_cast<std::size_t>(end - d));
    need_comma_ = false;
  }

  // A key from outside (a hash, a name), escaped as any string is.
  void escaped_key(std::string_view name) {
    comma();
    append_json_string(out_, name);
    out_ += ':';
    need_comma_ = false;
  }

  void string(std::string_view text) {
    comma();
    append_json_string(out_, text);
    need_comma_ = true;
  }
  // The program's own ASCII text (a status, a direction), written as given:
  // it needs no escape, so it is not looked through for one.
  void own_string(std::string_view text) {
    char* d = out_.append_uninitialized(text.size() + 3);
    char* const end = d + text.size() + 3;
    if (need_comma_) *d++ = ',';
    *d++ = '"';
    std::memcpy(d, text.data(), text.size());
    d += text.size();
    *d++ = '"';
    out_.truncate(out_.size() - static_cast<std::size_t>(end - d));
    need_comma_ = true;
  }
  // The string when `text` is valid UTF-8; otherwise nothing is written
  // (no comma either) and false is returned.
  bool valid_string(std::string_view text) {
    const std::size_t before = out_.size();
    comma();
    if (!append_valid_json_string(out_, text)) {
      out_.truncate(before);
      return false;
    }
    need_comma_ = true;
    return true;
  }
  void number(std::uint64_t n);
  void signed_number(std::int64_t n);
  void boolean(bool b) {
    comma();
    out_.append(b ? std::string_view("true") : std::string_view("false"));
    need_comma_ = true;
  }
  void null() {
    comma();
    out_.append("null", 4);
    need_comma_ = true;
  }
  void optional_number(const std::optional<std::uint32_t>& n) {
    if (n) number(*n);
    else null();
  }
  void optional_string(const std::optional<std::string>& s) {
    if (s) string(*s);
    else null();
  }
  // A complete JSON value already written by another writer.
  void raw_value(std::string_view json) {
    comma();
    out_.append(json);
    need_comma_ = true;
  }

  // For hot loops: the buffer, to append one complete value by hand (after
  // the comma this places); close_fragment() then marks it written.
  ByteBuffer& open_fragment() {
    comma();
    return out_;
  }
  void close_fragment() { need_comma_ = true; }
  // For loops that write many values by hand: the buffer, with `comma` set
  // when the first of them needs one before it; close_fragment() after the
  // last (when any was written).
  ByteBuffer& open_fragments(bool& comma) {
    comma = need_comma_;
    return out_;
  }

  // The text written so far goes to `sink` when it is over `block` bytes;
  // call between complete values only.
  void drain_over(const TextSink* sink, std::size_t block = kReplyBlock) { tw::drain_over(out_, sink, block); }

  // Room for `n` more bytes of text, when the caller can tell how long its
  // text will be: no regrowth copies while it is written.
  void reserve(std::size_t n) { out_.reserve_more(n); }

  std::string_view text() const { return out_.view(); }
  std::size_t size() const { return out_.size(); }
  ByteBuffer take() {
    need_comma_ = false;
    return std::move(out_);
  }
  void clear() {
    out_.clear();
    need_comma_ = false;
  }

 private:
  void comma() {
    if (need_comma_) out_ += ',';
  }
  void open(char c) {
    comma();
    out_ += c;
    need_comma_ = false;
  }
  void close(char c) {
    out_ += c;
    need_comma_ = true;
  }

  ByteBuffer out_;
  bool need_comma_ = false;
};

}  // namespace tw
