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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uasset/diff/property_flattening.hpp"
#include "uasset/parser/property_rows.hpp"

namespace tw::uasset {

// Fewer rows than this (both sides') are read on one thread: a thread
// costs more than it saves.
inline constexpr std::size_t kRowsWorthAThread = 16384;

// By row position on each side, the rows of the blocks both sides hold
// alike, each block flattened by one side for both: those this side lends
// (flattens), and those it leaves out (the other side flattens). The
// blocks are dealt so that each side flattens about as many rows. All
// empty when no block is shared.
struct SharedBlocks {
  std::vector<bool> old_lent, old_left_out;
  std::vector<bool> new_lent, new_left_out;
  // Where every block alike lies in runs alike on both sides (it does but
  // where a name sorts between a bare row "S" and the rows below it on one
  // side only): each side's runs (rows of one block one after another) by
  // their first rows, and by run the other side's run of the same rows
  // (kNoRun for a run of no block alike). Empty otherwise.
  static constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;
  std::vector<std::uint32_t> old_runs, new_runs;
  std::vector<std::uint32_t> old_twins, new_twins;

  bool any() const { return !old_lent.empty(); }
};

SharedBlocks find_shared_blocks(const PropertyRows& old_rows, const PropertyRows& new_rows);

// The rows of `side` (flattened without the rows it left out) and the flat
// rows `from` lent it, in one path order. Set as `side`'s rows, with `from`
// as its `borrowed` table, which must outlive them.
std::vector<FlatRows::Row> with_borrowed_rows(const FlatRows& side, const FlatRows& from, const SharedBlocks& shared,
                                              bool side_is_old);

}  // namespace tw::uasset
