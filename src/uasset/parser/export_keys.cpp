#include "uasset/parser/export_keys.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tw::uasset {
namespace {

// Outer chains deeper than this are not followed (a forged table may loop).
constexpr std::size_t kMaxOuterDepth = 32;

std::string object_name_at(const std::vector<PackageExport>& exports, const std::vector<PackageImport>& imports,
                           std::int32_t index) {
  if (index > 0) {
    const auto n = static_cast<std::size_t>(index) - 1;
    return n < exports.size() ? exports[n].object_name : "export#" + std::to_string(index);
  }
  const auto n = static_cast<std::size_t>(-static_cast<std::int64_t>(index)) - 1;
  return n < imports.size() ? imports[n].object_name : "import#" + std::to_string(index);
}

// The names of the first `depth` outers, outermost first, joined by ".";
// `grew` tells whether the chain was long enough to give `depth` names.
std::string outer_path(const std::vector<PackageExport>& exports, const std::vector<PackageImport>& imports,
                       const PackageExport& e, std::size_t depth, bool& grew) {
  std::vector<std::string> names;
  std::int32_t outer = e.outer_index;
  while (outer != 0 && names.size() < depth) {
    names.push_back(object_name_at(exports, imports, outer));
    if (outer > 0 && static_cast<std::size_t>(outer) <= exports.size())
      outer = exports[static_cast<std::size_t>(outer) - 1].outer_index;
    else
      outer = 0;  // an import's own outers are not kept
  }
  grew = names.size() == depth;
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

}  // namespace

std::vector<std::string> export_property_keys(const std::vector<PackageExport>& exports,
                                              const std::vector<PackageImport>& imports) {
  std::vector<std::string> keys;
  keys.reserve(exports.size());
  for (const auto& e : exports) keys.push_back(export_key(e));
  // Equal keys found by sorting: no allocation per export.
  std::vector<std::size_t> order(exports.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::size_t g = 0;
  while (g < order.size()) {
    std::size_t g_end = g + 1;
    while (g_end < order.size() && keys[order[g_end]] == keys[order[g]]) ++g_end;
    if (g_end - g > 1) {
      // Table order within the group, so numbering follows the table.
      const std::vector<std::size_t> members(order.begin() + static_cast<std::ptrdiff_t>(g),
                                             order.begin() + static_cast<std::ptrdiff_t>(g_end));
      std::vector<std::string> outers(members.size());
      for (std::size_t depth = 1; depth <= kMaxOuterDepth; ++depth) {
        bool any_grew = false;
        std::set<std::string> seen;
        bool distinct = true;
        for (std::size_t m = 0; m < members.size(); ++m) {
          bool grew = false;
          outers[m] = outer_path(exports, imports, exports[members[m]], depth, grew);
          any_grew = any_grew || grew;
          distinct = seen.insert(outers[m]).second && distinct;
        }
        if (distinct || !any_grew) break;
      }
      std::map<std::string, std::size_t> repeats;
      for (std::size_t m = 0; m < members.size(); ++m) {
        const PackageExport& e = exports[members[m]];
        std::string inner = e.class_name;
        if (!outers[m].empty()) inner += " in " + outers[m];
        const std::size_t n = ++repeats[outers[m]];
        if (n > 1) inner += " #" + std::to_string(n);
        keys[members[m]] = e.object_name + "(" + inner + ")";
      }
    }
    g = g_end;
  }
  return keys;
}

}  // namespace tw::uasset
