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

}  // namespace tw::uasset
