#pragma once
// Property flattening: the positional segment of each array element ([0],
// [1], ...) is rewritten into a key taken from the element's own content
// (its name, its variable name, its value), so that two revisions of an
// asset are compared element by element rather than position by position.
// Pure; runs once per side of a comparison.

#include <string>
#include <string_view>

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
// a caller that no longer needs the map can move it in.
PropertyMap flatten_properties(PropertyMap properties);

}  // namespace tw::uasset
