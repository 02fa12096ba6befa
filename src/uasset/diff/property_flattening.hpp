#pragma once
// Property flattening: the positional segment of each array element ([0],
// [1], ...) is rewritten into a key taken from the element's own content
// (its name, its variable name, its value), so that two revisions of an
// asset are compared element by element rather than position by position.
// Pure; runs once per side of a comparison.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The key text for an element identity: "/", "[" and "]" become "_", at
// most 64 characters (Unicode scalar values) are kept, a digits-only result
// is written "n:<digits>".
std::string sanitize_key_segment(std::string_view text);

// Rewrites index segments level by level, outermost first, at most eight
// levels deep. Entries of a map ("<map ...>" rows) are keyed by the map's
// own keys and are left as they are. Taken by value so a caller that no
// longer needs the map can move it in.
// With `orders`, each array with at least two keyed elements is also given
// the keys of its elements in their stored order, as they appear in the
// rows' paths and written one after the other ("[=Ammo][=Armour][3]"), by
// the array's own row path: the keys lose the order, which a comparison
// still has to see. A key holds no bracket of its own.
using ArrayOrders = std::map<std::string, std::string>;
PropertyMap flatten_properties(PropertyMap properties, ArrayOrders* orders = nullptr);

}  // namespace tw::uasset
