#pragma once
// Property entries: one path and one value text each, in the order they are
// produced. Every decoder appends to the list it is given.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"

namespace tw::uasset {

struct PropertyEntry {
  // Made in place from its two texts (every compiler the project builds
  // with, not only those that take parentheses for an aggregate).
  PropertyEntry() = default;
  template <class Path, class Value>
  PropertyEntry(Path&& p, Value&& v) : path(std::forward<Path>(p)), value(std::forward<Value>(v)) {}

  std::string path;
  std::string value;
};

using EntryList = std::vector<PropertyEntry>;

// Appends one entry after checking its sizes and charging the package's
// text budget. Fails with "property path too long", "value text too long"
// or the budget's text; nothing is appended then.
Status push_entry(const PackageContext& ctx, const std::string& path, std::string&& value, EntryList& entries);
// The same for a path the caller no longer needs: it is moved, not copied.
Status push_entry(const PackageContext& ctx, std::string&& path, std::string&& value, EntryList& entries);

// "<base><suffix>", refused when it would pass the path cap.
Result<std::string> extend_path(const std::string& base, std::string_view suffix);
// The same written into `out` (not `base`), whose capacity is reused.
Status extend_path_into(std::string_view base, std::string_view suffix, std::string& out);
// "<base>[<index>]" into `out`, as extend_path_into.
Status append_index_path(std::string_view base, std::int64_t index, std::string& out);

// "<base>[<index>]" or "<base>[<key>]" for many elements of one base (a
// container's): the base is written once, each element over the last one.
class IndexedPaths {
 public:
  explicit IndexedPaths(std::string_view base) : base_size_(base.size()) {
    path_.reserve(base.size() + 12);
    path_.append(base);
  }
  // Makes path() element `index`'s; refused as append_index_path.
  Status at(std::int64_t index);
  // Makes path() the element of `key`, refused when it would pass the
  // path cap.
  Status at_key(std::string_view key);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::size_t base_size_;
};

}  // namespace tw::uasset
