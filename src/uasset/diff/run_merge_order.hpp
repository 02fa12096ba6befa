#pragma once
// A stable order of items that mostly come in order already: their
// ascending runs are found and merged pairwise, so items in order cost one
// comparison each and n items in r runs n log r.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tw::uasset {

// The positions 0..n-1 in the order of `less` (a strict weak order on
// positions), equal items in position order.
template <class Less>
std::vector<std::size_t> run_merge_order(std::size_t n, Less less) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<std::size_t> runs{0};  // where each run starts, then n
  for (std::size_t i = 1; i < n; ++i)
    if (less(i, i - 1)) runs.push_back(i);
  runs.push_back(n);
  std::vector<std::size_t> merged;
  while (runs.size() > 2) {
    merged.assign(1, 0);
    std::size_t r = 0;
    for (; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                         order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(runs[r + 2]), less);
      merged.push_back(runs[r + 2]);
    }
    // An odd run out is carried to the next round as it is.
    if (r + 1 < runs.size()) merged.push_back(runs.back());
    runs.swap(merged);
  }
  return order;
}

}  // namespace tw::uasset
