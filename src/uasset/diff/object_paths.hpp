#pragma once
// The texts the comparison names a package's objects by: their names
// through their outers, so that a save that only reorders the tables names
// each object as before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// "<outermost>.<outer>...<name>": the import's object named through its
// outers, which are imports too ("?." first for a chain that does not end
// in the tables: a loop, an export, an index the table lacks, past the
// depth).
std::string import_path(const std::vector<PackageImport>& imports, std::size_t at);

// The object a package index names: "None" for 0; an import as the engine
// writes a reference to it ("/Script/Engine.Class'/Script/Engine.Actor'");
// an export as its outers' names and its own joined by "." after its class
// ("Function'Hero_C.ExecuteUbergraph'"); "import#<i>" or "export#<i>" for
// an index the tables lack.
std::string object_reference_text(const UassetPackage& package, std::int32_t index);

}  // namespace tw::uasset
