#pragma once
// The path prefix of each export's property rows. An export's key is
// "<object name>(<class name>)"; when several exports of one package share
// that key (real Blueprints hold, for example, one K2Node_FunctionEntry_0
// per function graph) their rows would land on the same paths and one
// export's rows would overwrite the other's. Such exports are qualified by
// their outer objects, "<name>(<class> in <outer>)", the outer path growing
// ("<outer's outer>.<outer>") until the keys differ; what still collides
// then (only forged packages) is numbered "<name>(<class> #2)" in table
// order. The text before the first "(" stays the object name, and a key
// that collides with no other stays exactly "<name>(<class>)".
//
// Two revisions of one package are keyed together: a key that collides on
// either side is qualified on both, with one outer depth, so an export that
// did not change keeps one key even when only the other side's collision
// went away (a renamed node).

#include <string>
#include <utility>
#include <vector>

#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// One key per export, in table order.
std::vector<std::string> export_property_keys(const std::vector<PackageExport>& exports,
                                              const std::vector<PackageImport>& imports);

// The tables of one side, borrowed.
struct ExportTables {
  const std::vector<PackageExport>* exports = nullptr;
  const std::vector<PackageImport>* imports = nullptr;
};

// The keys of two sides decided together: (old keys, new keys), each in its
// side's table order. A side without tables gets no keys.
std::pair<std::vector<std::string>, std::vector<std::string>> joint_export_property_keys(const ExportTables& old_side,
                                                                                         const ExportTables& new_side);

}  // namespace tw::uasset
