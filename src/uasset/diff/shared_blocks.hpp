#pragma once
// The blocks of property rows that two sides hold alike, found before the
// rows are flattened, so that one side's flattening serves both. A block
// is every row whose path has one first segment (the text before its
// first "/": an export's key). Flattening rewrites index segments only
// after that "/", and looks no further than the rows under one prefix, so
// a block's flat rows follow from its own rows alone: two blocks of the
// same rows flatten to the same rows. That holds only while no first
// segment holds a "[" (a forged name), which could group rows of several
// blocks: then no block is shared.

#include <cstdint>
#include <vector>

#include "uasset/diff/property_flattening.hpp"
#include "uasset/parser/property_rows.hpp"

namespace tw::uasset {

// By row position on each side, whether the row lies in a block the other
// side holds alike. Both empty when no block is.
struct SharedBlocks {
  std::vector<bool> old_rows;
  std::vector<bool> new_rows;

  bool any() const { return !old_rows.empty(); }
};

SharedBlocks find_shared_blocks(const PropertyRows& old_rows, const PropertyRows& new_rows);

// The rows of one side (`side`, flattened from its rows outside the shared
// blocks) and the flat rows of the shared blocks that `from` made from all
// of its rows (`from_shared`, by its row positions), in one path order:
// `side` then views `from`'s entries, which must outlive it.
void borrow_shared_rows(FlatRows& side, const FlatRows& from, const std::vector<bool>& from_shared);

}  // namespace tw::uasset
