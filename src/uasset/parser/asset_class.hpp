#pragma once
// How the asset commands name a package and shorten its texts for display:
// shared by the summary and the comparison.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

inline constexpr std::size_t kShownValueChars = 200;

// More than 200 Unicode scalar values: the first 200 and "…".
std::string truncate_text(std::string_view text);

// The class of the export named like the file (ASCII case ignored), else of
// the largest export (the later one on a tie), else "Unknown".
std::string asset_class_of(const std::vector<PackageExport>& exports, const std::optional<std::string>& stem);

// The actor a World Partition actor package (under __ExternalActors__)
// holds: the first export whose outer is a level of another package (an
// import of class Level, the map's PersistentLevel). None in any other
// package: everywhere else an export's outer is an export of its own
// package or none.
const PackageExport* level_actor_of(const UassetPackage& package);

// The class of the package's asset: the export named like the file, else
// the actor of an actor package, else as above. The actor, not its largest
// part: its components are exports inside it, and an HLOD actor's package
// holds a mesh of its own beside the actor.
std::string asset_class_of_package(const UassetPackage& package, const std::optional<std::string>& stem);

}  // namespace tw::uasset
