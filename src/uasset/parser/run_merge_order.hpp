#pragma once
// A stable order of items that mostly come in order already, out of order
// only here and there (the elements of an array rekeyed in place): each run
// that starts below the item before it is merged into the ordered items
// before it from where its first item belongs, found by a search backwards
// from the run, so items in order cost one comparison each and a run out
// of place about the size of the stretch it moves across. Items far out of
// place are sorted outright instead, once the merges have moved more than
// a few times all the items.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace tw::uasset {

// The positions 0..n-1 in the order of `less` (a strict weak order on
// positions), equal items in position order, into `order`; `scratch` holds
// the stretch a run is merged across. A caller ordering many small lists
// passes the same two vectors each time, so that their room is reused.
// Positions are held in 32 bits (half the room): more items than that
// could not be held anyway.
template <class Less>
void run_merge_order_into(std::size_t n, Less less, std::vector<std::uint32_t>& order,
                          std::vector<std::uint32_t>& scratch) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  const std::size_t budget = 8 * n + 1024;
  std::size_t moved = 0;
  std::size_t b = 1;
  while (b < n) {
    // order[b - 1] holds the largest of the items before b.
    if (!less(b, order[b - 1])) {
      ++b;
      continue;
    }
    std::size_t e = b + 1;
    while (e < n && !less(e, e - 1)) ++e;
    // order[0, b) is ordered and order[b - 1] is above the run's first item
    // (its smallest): galloping back finds a stretch holding the first
    // position whose item is above it, then a binary search finds it.
    const std::size_t first = order[b];
    std::size_t hi = b - 1;
    std::size_t lo = 0;
    for (std::size_t step = 1; hi >= step; step *= 2) {
      const std::size_t probe = hi - step;
      if (!less(first, order[probe])) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
    const auto at = std::upper_bound(order.begin() + static_cast<std::ptrdiff_t>(lo),
                                     order.begin() + static_cast<std::ptrdiff_t>(hi), first, less);
    moved += static_cast<std::size_t>(order.begin() + static_cast<std::ptrdiff_t>(e) - at);
    if (moved > budget) {
      for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(order.begin(), order.end(), less);
      return;
    }
    // A stable merge of the stretch [at, b) with the run [b, e): the
    // stretch is set aside and the two are written back from `at`, an item
    // of the stretch first of two equal ones.
    const auto run_begin = order.begin() + static_cast<std::ptrdiff_t>(b);
    const auto run_end = order.begin() + static_cast<std::ptrdiff_t>(e);
    scratch.assign(at, run_begin);
    auto out = at;
    auto left = scratch.begin();
    auto right = run_begin;
    while (left != scratch.end() && right != run_end) *out++ = less(*right, *left) ? *right++ : *left++;
    std::copy(left, scratch.end(), out);
    b = e;
  }
}

// run_merge_order_into a new vector.
template <class Less>
std::vector<std::uint32_t> run_merge_order(std::size_t n, Less less) {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> scratch;
  run_merge_order_into(n, less, order, scratch);
  return order;
}

}  // namespace tw::uasset
