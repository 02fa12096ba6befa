#include "uasset/parser/text_arena.hpp"

#include <algorithm>
#include <iterator>

namespace tw::uasset {

namespace {
// Large enough that a package of many pins needs few blocks, small enough
// that a package of a few pins wastes little.
constexpr std::size_t kBlockBytes = 64u << 10;
}  // namespace

void TextArena::add_block(std::size_t at_least) {
  // Blocks are allocated at their full size uninitialised: only what is
  // written is ever read.
  const std::size_t size = std::max(kBlockBytes, at_least);
  blocks_.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(size), size});
  held_ += size;
}

void TextArena::rewind(Mark m) {
  if (m.blocks > blocks_.size()) return;
  while (blocks_.size() > m.blocks) {
    held_ -= blocks_.back().size;
    blocks_.pop_back();
  }
  used_ = blocks_.empty() ? 0 : std::min(m.used, blocks_.back().size);
}

void TextArena::adopt(TextArena&& other) {
  if (other.blocks_.empty()) return;
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  held_ += other.held_;
  used_ = other.used_;
  other.blocks_.clear();
  other.used_ = 0;
  other.held_ = 0;
}

}  // namespace tw::uasset
