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
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Appends `text` as a JSON string (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(std::size_t reserve) { out_.reserve(reserve); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // `name` is written as given: keys are the program's own ASCII names.
  void key(std::string_view name) {
    comma();
    out_ += '"';
    out_.append(name);
    out_ += "\":";
    need_comma_ = false;
  }

  void string(std::string_view text) {
    comma();
    append_json_string(out_, text);
    need_comma_ = true;
  }
  void number(std::uint64_t n);
  void boolean(bool b) {
    comma();
    out_ += b ? "true" : "false";
    need_comma_ = true;
  }
  void null() {
    comma();
    out_ += "null";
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

  const std::string& text() const { return out_; }
  std::size_t size() const { return out_.size(); }
  std::string take() {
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

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace tw
