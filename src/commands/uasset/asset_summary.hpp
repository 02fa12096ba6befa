#pragma once
// `uasset_summary`: a bounded overview of one package (its class, format
// versions, counts, one row per export and its property rows, values
// shortened for display).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw {

inline constexpr std::size_t kSummaryExportRows = 1000;
inline constexpr std::size_t kSummaryPropertyRows = 5000;
inline constexpr std::size_t kShownValueChars = 200;

// More than 200 Unicode scalar values: the first 200 and "…".
std::string truncate_text(std::string_view text);

// The class of the export named like the file (ASCII case ignored), else of
// the largest export (the later one on a tie), else "Unknown".
std::string asset_class_of(const std::vector<uasset::PackageExport>& exports, const std::optional<std::string>& stem);

Json summarize_package(const uasset::UassetPackage& package, const std::optional<std::string>& stem);

// The whole command: checks, loads the side, parses it and summarises it.
Result<Json> uasset_summary(const std::string& repo_path, const std::string& file_path,
                            const std::optional<std::string>& rev);

}  // namespace tw
