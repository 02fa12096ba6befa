#include "uasset/diff/reference_equivalence.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tw::uasset {
namespace {

constexpr std::size_t kNameRefSize = 8;
constexpr std::size_t kObjectRefSize = 4;

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

class Ids {
 public:
  std::uint32_t of(std::string key) {
    return ids_.try_emplace(std::move(key), static_cast<std::uint32_t>(ids_.size())).first->second;
  }
  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

template <typename T, typename Key>
std::vector<std::uint32_t> ids_of(const std::vector<T>* table, Ids& ids, Key key) {
  std::vector<std::uint32_t> out;
  if (!table) return out;
  out.reserve(table->size());
  for (const T& item : *table) out.push_back(ids.of(key(item)));
  return out;
}

// Outer chains longer than this name nothing (a forged table may loop).
constexpr std::size_t kMaxReferenceChain = 32;

// The slot a package index names in one space for both tables, imports
// (`ni`) first, then exports (`ne`); false for none (0) or an index the
// tables lack.
bool object_slot(std::int32_t index, std::size_t ni, std::size_t ne, std::size_t& slot) {
  if (index == 0) return false;
  const std::uint64_t n = index < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(index)) - 1
                                    : static_cast<std::uint64_t>(index) - 1;
  if (index < 0 ? n >= ni : n >= ne) return false;
  slot = static_cast<std::size_t>(index < 0 ? n : ni + n);
  return true;
}

// The ids of one side's imports and exports. An object is what its class
// and name say within its outer, the outer being named the same way up to
// the package: two imports of one class and name from different packages,
// or two exports of one name under different outers, are different
// objects. An object whose chain does not end (a loop, or past the depth)
// gets an id of its own, which nothing on the other side shares. By
// object_slot.
std::vector<std::uint32_t> object_ids(const std::vector<PackageImport>* imports,
                                      const std::vector<PackageExport>* exports, Ids& ids) {
  const std::size_t ni = imports ? imports->size() : 0;
  const std::size_t ne = exports ? exports->size() : 0;
  constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<std::uint32_t> id(ni + ne, kUnset);
  const auto outer_of = [&](std::size_t slot) {
    return slot < ni ? (*imports)[slot].outer_index : (*exports)[slot - ni].outer_index;
  };
  // Made at its size: one allocation a key.
  const auto key_of = [&](std::size_t slot, const std::string& outer) {
    std::string key;
    if (slot < ni) {
      const PackageImport& i = (*imports)[slot];
      key.reserve(4 + i.class_package.size() + i.class_name.size() + i.object_name.size() + outer.size());
      key.append("i", 1).append(i.class_package).append(1, '\0').append(i.class_name).append(1, '\0');
      key.append(i.object_name).append(1, '\0').append(outer);
      return key;
    }
    const PackageExport& e = (*exports)[slot - ni];
    key.reserve(3 + e.class_name.size() + e.object_name.size() + outer.size());
    key.append("e", 1).append(e.class_name).append(1, '\0').append(e.object_name).append(1, '\0').append(outer);
    return key;
  };
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < ni + ne; ++start) {
    if (id[start] != kUnset) continue;
    // Up the chain to its top (no outer, or an outer the tables lack) or
    // to an object already named; then named downwards.
    chain.clear();
    std::size_t at = start;
    std::string outer;  // the id of the top's outer, as text; empty for none
    bool ends = false;
    while (chain.size() <= kMaxReferenceChain) {
      chain.push_back(at);
      std::size_t up = 0;
      const std::int32_t outer_index = outer_of(at);
      if (!object_slot(outer_index, ni, ne, up)) {
        ends = true;
        if (outer_index != 0) outer = "?" + std::to_string(outer_index);
        break;
      }
      if (id[up] != kUnset) {
        ends = true;
        outer = std::to_string(id[up]);
        break;
      }
      if (std::find(chain.begin(), chain.end(), up) != chain.end()) break;
      at = up;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // A chain that does not end: each of its objects its own id.
      id[*it] = ends ? ids.of(key_of(*it, outer)) : ids.of("x" + std::to_string(ids.size()));
      outer = std::to_string(id[*it]);
    }
  }
  return id;
}

std::size_t import_count(const ReferenceTables& side) { return side.imports ? side.imports->size() : 0; }

// The id an object index names: 0 for none, else 1 + the id of its import
// or export (`ids`, of object_ids); false when the index lies outside the
// tables.
bool object_id(std::int32_t index, const std::vector<std::uint32_t>& ids, std::size_t ni, std::uint64_t& id) {
  if (index == 0) {
    id = 0;
    return true;
  }
  std::size_t slot = 0;
  if (!object_slot(index, ni, ids.size() - ni, slot)) return false;
  id = 1 + static_cast<std::uint64_t>(ids[slot]);
  return true;
}

}  // namespace

void ReferenceMatcher::build_ids() {
  Ids names;
  const auto text = [](const std::string& s) { return s; };
  old_names_ = ids_of(old_.names, names, text);
  new_names_ = ids_of(new_.names, names, text);
  // Imports and exports share one id space, told apart by a leading mark.
  Ids objects;
  old_objects_ = object_ids(old_.imports, old_.exports, objects);
  new_objects_ = object_ids(new_.imports, new_.exports, objects);
}

bool ReferenceMatcher::names_match(std::string_view a, std::string_view b, std::size_t at) const {
  // The number is part of the name: it must be the same on both sides.
  if (u32_at(a, at + 4) != u32_at(b, at + 4)) return false;
  const std::uint32_t ia = u32_at(a, at);
  const std::uint32_t ib = u32_at(b, at);
  return ia < old_names_.size() && ib < new_names_.size() && old_names_[ia] == new_names_[ib];
}

bool ReferenceMatcher::objects_match(std::string_view a, std::string_view b, std::size_t at) const {
  std::uint64_t ida = 0, idb = 0;
  return object_id(static_cast<std::int32_t>(u32_at(a, at)), old_objects_, import_count(old_), ida) &&
         object_id(static_cast<std::int32_t>(u32_at(b, at)), new_objects_, import_count(new_), idb) && ida == idb;
}

bool ReferenceMatcher::equivalent(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  while (true) {
    i = static_cast<std::size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(),
                                               b.begin() + static_cast<std::ptrdiff_t>(i))
                                     .first -
                                 a.begin());
    if (i == n) return true;
    std::call_once(built_, [this] { build_ids(); });
    // Of the references that cover the differing byte and name the same on
    // both sides, the one reaching furthest: the bytes up to its end are
    // explained, and the next difference is looked for after it.
    std::size_t covered = i;
    for (std::size_t s = i >= kNameRefSize - 1 ? i - (kNameRefSize - 1) : 0; s <= i; ++s)
      if (s + kNameRefSize <= n && names_match(a, b, s)) covered = std::max(covered, s + kNameRefSize);
    for (std::size_t s = i >= kObjectRefSize - 1 ? i - (kObjectRefSize - 1) : 0; s <= i; ++s)
      if (s + kObjectRefSize <= n && objects_match(a, b, s)) covered = std::max(covered, s + kObjectRefSize);
    if (covered == i) return false;
    i = covered;
  }
}

}  // namespace tw::uasset
