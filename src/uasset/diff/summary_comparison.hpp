#pragma once
// The package summary's own fields, compared where no row shows them: the
// file versions, the custom versions of the engine's parts, the package
// flags, the namespace of its texts and the engine builds that saved it
// and can load it. A package
// saved again by a newer engine changes these and perhaps nothing else.
// Each that changed is a row "PackageSummary/<field>"; a custom version,
// "PackageSummary/CustomVersions[<key>]", added, removed or changed.

#include <optional>

#include "uasset/diff/change_collector.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

inline constexpr const char* kSummaryRowPrefix = "PackageSummary/";

void compare_package_summaries(const std::optional<UassetPackage>& old_side,
                               const std::optional<UassetPackage>& new_side, ChangeCollector& out);

}  // namespace tw::uasset
