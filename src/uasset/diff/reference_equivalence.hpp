#pragma once
// Bytes of two revisions that the reader did not decode (script data,
// native data after the properties, values shown by a fingerprint) hold
// name and object references as indexes into their package's tables. A
// save that reorders the name table rewrites those indexes and nothing
// else: such bytes are the same. Two ranges are equivalent when they have
// the same length and every byte where they differ lies inside a name
// reference (32-bit index and 32-bit number, the same number on both
// sides) or an object reference (signed 32-bit import/export index) that,
// read at the same offset on both sides, names the same text or object
// (of one class and name within the same outers, up to the package).
// Any other differing byte makes them different.

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// One side's tables, borrowed; none for an absent side.
struct ReferenceTables {
  const std::vector<std::string>* names = nullptr;
  const std::vector<PackageImport>* imports = nullptr;
  const std::vector<PackageExport>* exports = nullptr;
};

class ReferenceMatcher {
 public:
  ReferenceMatcher(ReferenceTables old_side, ReferenceTables new_side) : old_(old_side), new_(new_side) {}

  // Linear in the length: each differing byte is looked at once, against
  // the few references that can cover it. Safe to call from several
  // threads at once: the ids are built once, by the first that needs them.
  bool equivalent(std::string_view old_bytes, std::string_view new_bytes);

 private:
  // Ids shared by both sides: equal ids, equal texts (or objects).
  void build_ids();
  bool names_match(std::string_view a, std::string_view b, std::size_t at) const;
  bool objects_match(std::string_view a, std::string_view b, std::size_t at) const;

  ReferenceTables old_, new_;
  std::once_flag built_;
  std::vector<std::uint32_t> old_names_, new_names_;
  // Of the imports, then the exports.
  std::vector<std::uint32_t> old_objects_, new_objects_;
};

}  // namespace tw::uasset
