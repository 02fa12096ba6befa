#pragma once
// Items ordered by a text of each, bytewise as std::string_view orders
// them, for texts that share long beginnings (a package's paths all start
// with an export's name): the texts are compared eight bytes at a time as
// numbers, and the items whose eight bytes tie are ordered again by the
// next eight, so no byte is compared twice as the sort goes down. A list of
// spans to do, not recursion, so that no text makes the stack deep.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace tw::uasset {

namespace text_order_detail {

struct Key {
  std::uint64_t word = 0;  // eight bytes from the depth, the first highest; zeros past the end
  std::uint32_t bytes = 0;  // how many of them the text has (0..8)
  std::uint32_t item = 0;  // position in the span being ordered
  friend bool operator<(const Key& a, const Key& b) {
    return a.word != b.word ? a.word < b.word : a.bytes < b.bytes;
  }
};

inline Key key_at(std::string_view text, std::size_t depth, std::uint32_t item) {
  Key k;
  k.item = item;
  if (depth >= text.size()) return k;
  const std::size_t n = std::min<std::size_t>(8, text.size() - depth);
  if (n == 8 && std::endian::native == std::endian::little) {
    std::memcpy(&k.word, text.data() + depth, 8);
    k.word = __builtin_bswap64(k.word);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      k.word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[depth + i])) << (8 * (7 - i));
  }
  k.bytes = static_cast<std::uint32_t>(n);
  return k;
}

}  // namespace text_order_detail

// Puts `items` in the order of text(item) (a std::string_view that stays
// valid while they are ordered). Items of equal texts end in no particular
// order: callers use it where equal texts are told apart otherwise.
// At most 2^32 items.
template <class T, class Text>
void sort_by_text(std::vector<T>& items, Text text) {
  using text_order_detail::Key;
  struct Span {
    std::size_t begin, end, depth;
  };
  if (items.size() < 2) return;
  if (items.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::vector<Key> keys;
  std::vector<T> moved;
  std::vector<Span> todo{{0, items.size(), 0}};
  while (!todo.empty()) {
    const Span s = todo.back();
    todo.pop_back();
    const std::size_t n = s.end - s.begin;
    keys.resize(n);
    bool all_tie = true;
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = text_order_detail::key_at(text(items[s.begin + i]), s.depth, static_cast<std::uint32_t>(i));
      all_tie = all_tie && keys[i].word == keys[0].word && keys[i].bytes == keys[0].bytes;
    }
    // Texts that all share these eight bytes (a common beginning) need no
    // sort at this depth.
    if (all_tie) {
      if (keys[0].bytes == 8) todo.push_back({s.begin, s.end, s.depth + 8});
      continue;
    }
    std::sort(keys.begin(), keys.end());
    moved.clear();
    moved.reserve(n);
    for (const Key& k : keys) moved.push_back(std::move(items[s.begin + k.item]));
    std::move(moved.begin(), moved.end(), items.begin() + static_cast<std::ptrdiff_t>(s.begin));
    // Ties of all eight bytes go on to the next eight; a tie of fewer is
    // one of texts that ended there, equal.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && keys[j].word == keys[i].word && keys[j].bytes == keys[i].bytes) ++j;
      if (j - i > 1 && keys[i].bytes == 8) todo.push_back({s.begin + i, s.begin + j, s.depth + 8});
      i = j;
    }
  }
}

}  // namespace tw::uasset
