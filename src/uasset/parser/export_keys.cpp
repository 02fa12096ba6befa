#include "uasset/parser/export_keys.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "uasset/parser/fnv1a.hpp"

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

// One export of either side.
struct Member {
  std::size_t side;  // 0 old, 1 new
  std::size_t index;
};

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> joint_export_property_keys(const ExportTables& old_side,
                                                                                         const ExportTables& new_side) {
  const ExportTables sides[2] = {old_side, new_side};
  static const std::vector<PackageExport> kNoExports;
  static const std::vector<PackageImport> kNoImports;
  auto exports_of = [&](std::size_t s) -> const std::vector<PackageExport>& {
    return sides[s].exports ? *sides[s].exports : kNoExports;
  };
  auto imports_of = [&](std::size_t s) -> const std::vector<PackageImport>& {
    return sides[s].imports ? *sides[s].imports : kNoImports;
  };
  std::vector<std::string> keys[2];
  for (std::size_t s = 0; s < 2; ++s) {
    keys[s].reserve(exports_of(s).size());
    for (const auto& e : exports_of(s)) keys[s].push_back(export_key(e));
  }
  // Nearly every key is unique: only the exports whose keys' hashes repeat
  // are sorted by key and grouped, the others told apart by their hashes.
  std::vector<std::pair<std::uint64_t, Member>> hashed;
  hashed.reserve(keys[0].size() + keys[1].size());
  for (std::size_t s = 0; s < 2; ++s)
    for (std::size_t i = 0; i < keys[s].size(); ++i) hashed.push_back({fnv1a64(keys[s][i]), {s, i}});
  // Members of one hash are put back in table order below.
  std::sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Member> order;
  for (std::size_t r = 0; r < hashed.size();) {
    std::size_t r_end = r + 1;
    while (r_end < hashed.size() && hashed[r_end].first == hashed[r].first) ++r_end;
    if (r_end - r > 1)
      for (std::size_t m = r; m < r_end; ++m) order.push_back(hashed[m].second);
    r = r_end;
  }
  hashed = {};
  std::sort(order.begin(), order.end(),
            [](const Member& a, const Member& b) { return std::tie(a.side, a.index) < std::tie(b.side, b.index); });
  // Stable, so a group holds the old side's members, then the new side's,
  // each in table order (numbering follows the table).
  auto key_of = [&](const Member& m) -> const std::string& { return keys[m.side][m.index]; };
  std::stable_sort(order.begin(), order.end(), [&](const Member& a, const Member& b) { return key_of(a) < key_of(b); });
  std::size_t g = 0;
  while (g < order.size()) {
    std::size_t g_end = g + 1;
    while (g_end < order.size() && key_of(order[g_end]) == key_of(order[g])) ++g_end;
    std::size_t per_side[2] = {0, 0};
    for (std::size_t m = g; m < g_end; ++m) ++per_side[order[m].side];
    if (per_side[0] > 1 || per_side[1] > 1) {
      const std::vector<Member> members(order.begin() + static_cast<std::ptrdiff_t>(g),
                                        order.begin() + static_cast<std::ptrdiff_t>(g_end));
      std::vector<std::string> outers(members.size());
      // One depth for both sides: the first at which each side's members
      // are told apart (or no chain grows any more).
      for (std::size_t depth = 1; depth <= kMaxOuterDepth; ++depth) {
        bool any_grew = false;
        std::set<std::string> seen[2];
        bool distinct = true;
        for (std::size_t m = 0; m < members.size(); ++m) {
          const std::size_t s = members[m].side;
          bool grew = false;
          outers[m] = outer_path(exports_of(s), imports_of(s), exports_of(s)[members[m].index], depth, grew);
          any_grew = any_grew || grew;
          distinct = seen[s].insert(outers[m]).second && distinct;
        }
        if (distinct || !any_grew) break;
      }
      std::map<std::string, std::size_t> repeats[2];
      for (std::size_t m = 0; m < members.size(); ++m) {
        const std::size_t s = members[m].side;
        const PackageExport& e = exports_of(s)[members[m].index];
        std::string inner = e.class_name;
        if (!outers[m].empty()) inner += " in " + outers[m];
        const std::size_t n = ++repeats[s][outers[m]];
        if (n > 1) inner += " #" + std::to_string(n);
        keys[s][members[m].index] = e.object_name + "(" + inner + ")";
      }
    }
    g = g_end;
  }
  return {std::move(keys[0]), std::move(keys[1])};
}

std::vector<std::string> export_property_keys(const std::vector<PackageExport>& exports,
                                              const std::vector<PackageImport>& imports) {
  return joint_export_property_keys({&exports, &imports}, {}).first;
}

}  // namespace tw::uasset
