#pragma once
// A side's exports by their joint keys, for the comparisons that walk both
// sides' exports together.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::uasset {

template <class T>
struct KeyedExport {
  std::string_view first;  // a view into the keys given
  const T* second;
};

// Of the first `count` exports, those `item(i)` gives something for (null
// leaves one out), in key order, each key once: of an equal key left over
// in a forged package, the later export.
template <class T, class Item>
std::vector<KeyedExport<T>> keyed_exports(const std::vector<std::string>& keys, std::size_t count, Item item) {
  std::vector<KeyedExport<T>> all;
  count = std::min(count, keys.size());
  all.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (const T* it = item(i)) all.push_back({keys[i], it});
  std::stable_sort(all.begin(), all.end(),
                   [](const KeyedExport<T>& a, const KeyedExport<T>& b) { return a.first < b.first; });
  std::vector<KeyedExport<T>> out;
  out.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i + 1 == all.size() || all[i + 1].first != all[i].first) out.push_back(all[i]);
  return out;
}

// Calls `both(key, a, b)` for each key two such lists share, in key order.
template <class T, class Both>
void for_each_shared_key(const std::vector<KeyedExport<T>>& old_side, const std::vector<KeyedExport<T>>& new_side,
                         Both both) {
  auto o = old_side.begin();
  auto n = new_side.begin();
  while (o != old_side.end() && n != new_side.end()) {
    if (o->first < n->first) {
      ++o;
    } else if (n->first < o->first) {
      ++n;
    } else {
      both(o->first, *o->second, *n->second);
      ++o;
      ++n;
    }
  }
}

}  // namespace tw::uasset
