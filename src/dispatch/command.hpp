#pragma once
// What a command is: its name, its parameter list and its handler. The
// dispatcher reads every argument by the parameter list before the handler
// runs, so each handler only sees values of the declared types.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

enum class ParamType { text, u32, usize, boolean, text_list, record, channel };

// Checks a record argument by that record's own rules; returns the detail
// of the first mismatch, or nullopt when the value is acceptable.
using RecordCheck = std::function<std::optional<std::string>(const Json&)>;

struct Param {
  std::string key;
  ParamType type = ParamType::text;
  bool optional = false;
  // For ParamType::record: the record's name ("ClaudeSendOptions") and check.
  std::string record_name;
  RecordCheck record_check;
};

// A progress channel bound to the window that created it. Messages are
// `{"event": ..., "data": ...}` objects delivered in order, before the reply.
class Channel {
 public:
  using Sink = std::function<void(const Json& message)>;
  Channel() = default;
  Channel(std::uint64_t id, Sink sink) : id_(id), sink_(std::move(sink)) {}
  std::uint64_t id() const { return id_; }
  void send(const Json& message) const {
    if (sink_) sink_(message);
  }
  void send_event(const std::string& event, Json data) const {
    Json m;
    m["event"] = event;
    m["data"] = std::move(data);
    send(m);
  }

 private:
  std::uint64_t id_ = 0;
  Sink sink_;
};

using ArgValue = std::variant<std::monostate, std::string, std::uint64_t, bool, std::vector<std::string>, Json, Channel>;

// The arguments of one call, read and typed. Accessors assume the parameter
// list declared the key with that type; a mismatch is a programming error.
class Args {
 public:
  void set(const std::string& key, ArgValue v) { values_[key] = std::move(v); }
  bool has(const std::string& key) const;

  const std::string& text(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  std::uint32_t u32(const std::string& key) const;
  std::optional<std::uint32_t> opt_u32(const std::string& key) const;
  std::uint64_t usize(const std::string& key) const;
  bool flag(const std::string& key) const;
  std::optional<bool> opt_flag(const std::string& key) const;
  const std::vector<std::string>& list(const std::string& key) const;
  const Json& record(const std::string& key) const;
  const Channel& channel(const std::string& key) const;

 private:
  const ArgValue* find(const std::string& key) const;
  std::map<std::string, ArgValue> values_;
};

// What a handler knows of its caller beyond the arguments.
struct CallContext {
  std::string command;
  // The application's configuration folder (settings files).
  std::filesystem::path config_dir;
  // Set by a caller that writes the reply out as a stream (the headless
  // driver): a command whose reply is large may hand the reply's text here,
  // in order and in blocks, while it writes it, instead of holding all of
  // it; its reply then holds only the text not handed over. Unset for the
  // window, which takes each reply whole.
  TextSink reply_sink;
};

// What a command answers with: a JSON tree, or JSON text a handler has
// already written (large records write themselves straight into one buffer,
// see dispatch/json_writer.hpp). Both reach the page as the same text.
class ReplyValue {
 public:
  ReplyValue(Json tree) : tree_(std::move(tree)) {}
  // `json_text` must be one complete JSON value, as JsonWriter writes it.
  // `release_after` is what the command wrote it from and is done with (a
  // parsed model of many allocations): the reply keeps it, so that it is
  // freed only once the reply has gone out (by whoever drops the reply,
  // after handing its text on), never on the reply's path; a process that
  // ends right after its reply never frees it at all.
  static ReplyValue written(ByteBuffer json_text, std::shared_ptr<const void> release_after = {}) {
    ReplyValue v{Json()};
    v.tree_.reset();
    v.text_ = std::move(json_text);
    v.release_after_ = std::move(release_after);
    return v;
  }

  bool is_written() const { return !tree_.has_value(); }
  // The wire text: the tree printed (invalid UTF-8 replaced), or the text.
  std::string dump() const;
  // The written text (empty for a tree).
  std::string_view written_text() const { return text_.view(); }
  // The wire text, moved out when it was written.
  ByteBuffer take_text();
  // The value as a tree; written text is parsed on first use.
  const Json& json() const;
  const Json& operator*() const { return json(); }
  const Json* operator->() const { return &json(); }
  template <class K>
  const Json& operator[](const K& key) const {
    return json()[key];
  }

 private:
  mutable std::optional<Json> tree_;
  ByteBuffer text_;
  std::shared_ptr<const void> release_after_;
};

// A reply: a value or the error message. Handlers return a Json, a
// ReplyValue, an Err or a Result<Json> as they have it.
class Reply : public Result<ReplyValue> {
 public:
  Reply(Json tree) : Result<ReplyValue>(ReplyValue(std::move(tree))) {}
  Reply(ReplyValue value) : Result<ReplyValue>(std::move(value)) {}
  Reply(Err e) : Result<ReplyValue>(std::move(e)) {}
  Reply(Result<Json> r) : Result<ReplyValue>(r ? Result<ReplyValue>(ReplyValue(std::move(*r))) : Result<ReplyValue>(r.err())) {}
  // The value as a tree (written text parsed), for callers that inspect it.
  operator Result<Json>() const {
    if (!ok()) return err();
    return value().json();
  }
};
using Handler = std::function<Reply(const Args&, const CallContext&)>;

struct Command {
  std::string name;
  std::vector<Param> params;
  Handler handler;
};

// Helpers for declaring parameter lists compactly.
inline Param text(std::string key) { return Param{std::move(key), ParamType::text, false, {}, {}}; }
inline Param opt_text(std::string key) { return Param{std::move(key), ParamType::text, true, {}, {}}; }
inline Param u32(std::string key) { return Param{std::move(key), ParamType::u32, false, {}, {}}; }
inline Param opt_u32(std::string key) { return Param{std::move(key), ParamType::u32, true, {}, {}}; }
inline Param usize(std::string key) { return Param{std::move(key), ParamType::usize, false, {}, {}}; }
inline Param flag(std::string key) { return Param{std::move(key), ParamType::boolean, false, {}, {}}; }
inline Param opt_flag(std::string key) { return Param{std::move(key), ParamType::boolean, true, {}, {}}; }
inline Param text_list(std::string key) { return Param{std::move(key), ParamType::text_list, false, {}, {}}; }
inline Param channel(std::string key) { return Param{std::move(key), ParamType::channel, false, {}, {}}; }
inline Param record(std::string key, std::string name, RecordCheck check) {
  return Param{std::move(key), ParamType::record, false, std::move(name), std::move(check)};
}

}  // namespace tw
