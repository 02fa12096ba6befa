#pragma once
// The comparison of two sides' row maps path by path, with what the text
// of a row alone cannot tell: a value shown by a fingerprint whose bytes
// differ only in references naming the same is no change, and an array
// whose kept elements (keyed by identity) changed places, whether or not
// others came or went, gets one changed row of its own, its two values
// the two orders.

#include <string>
#include <string_view>
#include <vector>

#include "uasset/diff/change_collector.hpp"
#include "uasset/diff/property_flattening.hpp"
#include "uasset/diff/reference_equivalence.hpp"
#include "uasset/diff/row_text.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// One side's rows with what their comparison reads beside them.
// Its rows are its property rows and its pin rows, merged in path order as
// they are walked: a pin row replaces the property row of its path.
struct SideRows {
  FlatRows properties;
  std::vector<FlatRow> pins;  // in path order, each path once
  RowText pin_text;           // what `pins` view
  ArrayOrders orders;
  const FingerprintedBytes* fingerprinted = nullptr;
};

// Rows of these property names are editor bookkeeping.
bool is_editor_internal_path(std::string_view path);

// Arrays whose order the editor rewrites on every save: a graph's `Nodes`,
// a construction script's `AllNodes`, a widget tree's `AllWidgets`. Their
// order rows count as editor bookkeeping.
bool is_editor_ordered_array(std::string_view path);

// The text of an array's order, from its keys as flattening wrote them
// ("[=Ammo][=Armour]"): "<order [=Ammo], [=Armour]>".
std::string array_order_text(std::string_view keys);

// In up to `pieces` ranges of paths at once, each on a thread of its own,
// with the rows one walk would make.
void compare_rows(const SideRows& old_side, const SideRows& new_side, bool include_editor_internal,
                  ReferenceMatcher& references, ChangeCollector& out, std::size_t pieces = 1);

// The same rows, each range's in a collector of `whole`'s pieces, in path
// order: joined into `whole` once its payload rows are sorted, they make
// the rows compare_rows would.
std::vector<ChangeCollector> compare_rows_apart(const SideRows& old_side, const SideRows& new_side,
                                                bool include_editor_internal, ReferenceMatcher& references,
                                                const ChangeCollector& whole, std::size_t pieces);

}  // namespace tw::uasset
