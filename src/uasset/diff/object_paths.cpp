/*
 * Names an object by following its outer indices up to 0, the package, and joining the names met
 * on the way. Negative indices select imports and positive ones exports, both counted from 1. Each
 * walk gathers pointers to names, innermost first, and one shared helper orders and joins them; an
 * export chain that reaches an import leaves the rest to the import walk.
 */
#include "uasset/diff/object_paths.hpp"

namespace tw::uasset {
namespace {

// Deeper than any real package nests its objects; a forged chain of
// outers (or a loop) ends there.
constexpr int kMaxOuterDepth = 64;

// Names A, B, C gathered from the object outwards give "C.B.A", or "?.C.B.A" when the chain was
// cut.
std::string joined_outermost_first(const std::vector<const std::string*>& chain, bool cut) {
  std::string path = cut ? "?." : "";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += '.';
    path += **it;
  }
  return path;
}

}  // namespace

// `at` must lie within the table: unlike the outers, it is used unchecked.
std::string import_path(const std::vector<PackageImport>& imports, std::size_t at) {
  std::vector<const std::string*> chain{&imports[at].object_name};
  std::int32_t outer = imports[at].outer_index;
  bool cut = false;
  for (int depth = 0; outer != 0; ++depth) {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart. With 3
    // imports, -3 is the last one and -4 cuts the chain.
    if (outer > 0 || static_cast<std::size_t>(-static_cast<std::int64_t>(outer)) > imports.size() ||
        depth == kMaxOuterDepth) {
      cut = true;
      break;
    }
    const PackageImport& up = imports[static_cast<std::size_t>(-static_cast<std::int64_t>(outer)) - 1];
    chain.push_back(&up.object_name);
    outer = up.outer_index;
  }
  return joined_outermost_first(chain, cut);
}

std::string object_reference_text(const UassetPackage& package, std::int32_t index) {
  if (index == 0) return "None";
  if (index < 0) {
    const std::uint64_t n = static_cast<std::uint64_t>(-static_cast<std::int64_t>(index)) - 1;
    if (n >= package.imports.size()) return "import#" + std::to_string(index);
    const PackageImport& imp = package.imports[static_cast<std::size_t>(n)];
    return imp.class_package + "." + imp.class_name + "'" + import_path(package.imports, static_cast<std::size_t>(n)) +
           "'";
  }
  const auto& exports = package.exports;
  const std::uint64_t n = static_cast<std::uint64_t>(index) - 1;
  if (n >= exports.size()) return "export#" + std::to_string(index);
  const PackageExport& e = exports[static_cast<std::size_t>(n)];
  // An export's outers are exports up to the package (0); an import among
  // them names the rest of the chain.
  std::vector<const std::string*> chain{&e.object_name};
  std::int32_t outer = e.outer_index;
  std::string beyond;
  bool cut = false;
  for (int depth = 0; outer != 0; ++depth) {
    if (depth == kMaxOuterDepth || (outer > 0 && static_cast<std::uint64_t>(outer) > exports.size())) {
      cut = true;
      break;
    }
    if (outer < 0) {
      const std::uint64_t i = static_cast<std::uint64_t>(-static_cast<std::int64_t>(outer)) - 1;
      if (i >= package.imports.size()) cut = true;
      else beyond = import_path(package.imports, static_cast<std::size_t>(i));
      break;
    }
    const PackageExport& up = exports[static_cast<std::size_t>(outer) - 1];
    chain.push_back(&up.object_name);
    outer = up.outer_index;
  }
  std::string path = joined_outermost_first(chain, cut);
  // `cut` is false here: a break among the imports already put its "?." at the front of `beyond`.
  if (!beyond.empty()) path = beyond + "." + path;
  return e.class_name + "'" + path + "'";
}

}  // namespace tw::uasset
