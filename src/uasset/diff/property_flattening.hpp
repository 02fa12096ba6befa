#pragma once
// Property flattening: the positional segment of each array element ([0],
// [1], ...) is rewritten into a key taken from the element's own content
// (its name, its variable name, its value), so that two revisions of an
// asset are compared element by element rather than position by position.
// Pure; runs once per side of a comparison.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The key text for an element identity: "/", "[" and "]" become "_", at
// most 64 characters (Unicode scalar values) are kept, a digits-only result
// is written "n:<digits>".
std::string sanitize_key_segment(std::string_view text);

// Rewrites index segments level by level, outermost first, at most eight
// levels deep. Entries of a map ("<map ...>" rows) are keyed by the map's
// own keys and the elements of a fixed-size array ("<fixed array of ...>"
// rows) by their positions: both are left as they are. Taken by value so
// a caller that no longer needs the rows can move them in.
// With `orders`, each array with at least two keyed elements is also given
// the keys of its elements in their stored order, as they appear in the
// rows' paths and written one after the other ("[=Ammo][=Armour][3]"), by
// the array's own row ("<array of ...>"): the keys lose the order, which a
// comparison still has to see. A key holds no bracket of its own. Its
// paths are views into the keys of the rows flattening returns, valid as
// long as those hold them.
struct ArrayOrders {
  struct Array {
    std::string_view path;
    std::size_t offset = 0, size = 0;  // of its keys in `keys`
  };
  std::vector<Array> arrays;  // by path
  std::string keys;

  // The keys of the array whose row is at `path`; none when not recorded.
  std::optional<std::string_view> find(std::string_view path) const;
};

// One row of a flattened side, viewing texts its table owns.
struct FlatRow {
  std::string_view path;
  std::string_view value;
};

// A side's rows in path order, each path once (of two rows that met on one
// path, the later one's value). The texts are the input rows' own, moved
// into `entries` (path, value), every one of them kept, so nothing is
// copied and no view dangles; a row names its entries by their places,
// which keeps it small.
// Rows may also name the entries of another side's table (`borrowed`, for
// the blocks both sides hold alike: shared_blocks.hpp).
struct FlatRows {
  using Entry = std::pair<std::string, std::string>;
  struct Row {
    std::uint32_t path;   // the entry holding its path
    std::uint32_t value;  // the entry holding its value
  };
  // An entry number with this bit names an entry of `borrowed`.
  static constexpr std::uint32_t kBorrowed = 0x80000000u;
  std::vector<Entry> entries;
  std::vector<Row> rows;
  const FlatRows* borrowed = nullptr;

  const Entry& entry(std::uint32_t at) const {
    return (at & kBorrowed) ? borrowed->entries[at & ~kBorrowed] : entries[at];
  }
  std::string_view path_of(const Row& r) const { return entry(r.path).first; }
  FlatRow row(std::size_t i) const { return {entry(rows[i].path).first, entry(rows[i].value).second}; }
};
// With `left_out`, the rows it marks (by position) are kept as entries but
// neither flattened nor listed: another side flattens them for both.
FlatRows flatten_property_rows(PropertyRows properties, ArrayOrders* orders = nullptr,
                               const std::vector<bool>* left_out = nullptr);

// The same rows as property rows (the orders' paths then view their paths).
PropertyRows flatten_properties(PropertyRows properties, ArrayOrders* orders = nullptr);

}  // namespace tw::uasset
