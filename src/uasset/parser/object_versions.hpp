#pragma once
// The engine's object versions (the package summary's UE4 and UE5 file
// versions) at which the header's layout changed, as the reader branches
// on them.

#include <cstdint>

namespace tw::uasset {

inline constexpr std::int32_t kUe4RemoveNetIndex = 196;
inline constexpr std::int32_t kUe4EngineVersionObject = 336;
inline constexpr std::int32_t kUe4LoadForEditorGame = 365;
inline constexpr std::int32_t kUe4SoftPackageReferences = 384;
inline constexpr std::int32_t kUe4CompatibleEngineVersion = 444;
inline constexpr std::int32_t kUe4CookedAssetsInEditor = 485;
inline constexpr std::int32_t kUe4TemplateIndexInExports = 508;
inline constexpr std::int32_t kUe4SearchableNames = 510;
inline constexpr std::int32_t kUe4ExportSerialSizes64Bit = 511;
inline constexpr std::int32_t kUe4PackageOwner = 518;
inline constexpr std::int32_t kUe4NonOuterPackageImport = 520;

inline constexpr std::int32_t kUe5OptionalResources = 1003;
inline constexpr std::int32_t kUe5NoExportPackageGuid = 1005;
inline constexpr std::int32_t kUe5ExportIsInherited = 1006;
inline constexpr std::int32_t kUe5SoftObjectPathList = 1008;
inline constexpr std::int32_t kUe5MetadataOffset = 1014;
inline constexpr std::int32_t kUe5CellTables = 1015;
inline constexpr std::int32_t kUe5PackageSavedHash = 1016;

}  // namespace tw::uasset
