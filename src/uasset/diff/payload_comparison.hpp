#pragma once
// The rows of bytes a comparison does not read as properties: exports
// compared by their data (whole, or the native data after their
// properties), bulk companions and the package's bytes no export covers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uasset/diff/change_collector.hpp"
#include "uasset/diff/exports_by_key.hpp"
#include "uasset/diff/reference_equivalence.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The row of a package's bytes that no export covers, compared as a bulk
// companion's ("BulkData(.ubulk)") is.
inline constexpr const char* kInlineBulkPath = "BulkData(inline)";
// The rows of the header's thumbnails, asset registry data and gatherable
// texts, compared the same way.
inline constexpr const char* kThumbnailPath = "Thumbnail";
inline constexpr const char* kAssetRegistryPath = "AssetRegistryData";
inline constexpr const char* kGatherableTextPath = "GatherableTextData";

// An export's outcome by its property key.
using KeyedInfo = KeyedExport<ExportInfo>;

// Both sides' export outcomes by their joint keys, in key order, each key
// once (an equal key left over in a forged package: the later export
// wins); the keys and outcomes are borrowed. Sorted once for the two
// comparisons below.
struct ExportsByKey {
  std::vector<KeyedInfo> old_side, new_side;
};
ExportsByKey exports_by_key(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                            const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys);

// Exports by their joint keys. Bytes whose hashes differ but that differ
// only in references naming the same (`references`) are no change.
void compare_payloads(const ExportsByKey& exports, ReferenceMatcher& references, ChangeCollector& out);

// Whether a side made a row under an export's key.
using RowsUnderKey = std::function<bool(std::string_view key)>;

// An export one side lacks whose properties were read but made no rows
// there (a class default object, a property object of an older engine):
// that it came or went is a row of its own, "payload <size> bytes". Asked
// once both sides' rows are made.
void compare_exports_without_rows(const ExportsByKey& exports, const RowsUnderKey& old_rows_under,
                                  const RowsUnderKey& new_rows_under, ChangeCollector& out);

void compare_companions(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                        ChangeCollector& out);

}  // namespace tw::uasset
