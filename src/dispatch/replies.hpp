#pragma once
// The common shapes of a reply, shared by every command family: nothing
// (null), one text, one record, a list of records. A failed result becomes
// the call's error unchanged.

#include <string>
#include <utility>
#include <vector>

#include "dispatch/command.hpp"

namespace tw {

inline Reply null_reply(const Status& s) {
  if (!s) return s.err();
  return Json(nullptr);
}

inline Reply text_reply(Result<std::string> r) {
  if (!r) return r.err();
  return Json(std::move(*r));
}

template <class T>
Reply list_reply(const Result<std::vector<T>>& r) {
  if (!r) return r.err();
  return list_json(*r);
}

// A reply whose JSON text the command wrote itself (see json_writer.hpp);
// `release_after` as for ReplyValue::written.
inline Reply written_reply(Result<ByteBuffer> json_text, std::shared_ptr<const void> release_after = {}) {
  if (!json_text) return json_text.err();
  return ReplyValue::written(std::move(*json_text), std::move(release_after));
}

// list_reply's text, written straight from the records' own `write_json`
// forms (the same bytes, without a tree of the whole list first).
template <class T>
Reply written_list_reply(const Result<std::vector<T>>& r) {
  if (!r) return r.err();
  JsonWriter w;
  w.begin_array();
  for (const T& item : *r) write_json(w, item);
  w.end_array();
  return ReplyValue::written(w.take());
}

template <class T>
Reply record_reply(const Result<T>& r) {
  if (!r) return r.err();
  return to_json(*r);
}

}  // namespace tw
