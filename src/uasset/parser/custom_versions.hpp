#pragma once
// The custom versions a package summary lists: for each part of the engine
// whose saved format changed on its own schedule, a key and the version the
// package was saved with. Readers whose layout depends on one ask for it
// here rather than guessing from the file version; a package saved before
// any part had versions answers the first version of each.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"

namespace tw::uasset {

class PackageCursor;

// The key as the file stores it: a GUID as four little-endian 32-bit words.
using CustomVersionKey = std::array<std::uint32_t, 4>;

struct CustomVersion {
  CustomVersionKey key{};
  std::int32_t version = 0;
};

using CustomVersions = std::vector<CustomVersion>;

// The keys the readers ask for.
inline constexpr CustomVersionKey kFrameworkVersion = {0xCFFC743Fu, 0x43B04480u, 0x939114DFu, 0x171D2073u};
inline constexpr CustomVersionKey kBlueprintsVersion = {0xB0D832E4u, 0x1F894F0Du, 0xACCF7EB7u, 0x36FD4AA2u};
inline constexpr CustomVersionKey kReleaseVersion = {0x9C54D522u, 0xA8264FBEu, 0x94210746u, 0x61B482D0u};
inline constexpr CustomVersionKey kEditorVersion = {0xE4B068EDu, 0xF49442E9u, 0xA231DA0Bu, 0x2E46BB41u};
inline constexpr CustomVersionKey kUe5ReleaseVersion = {0xD89B5E42u, 0x24BD4D46u, 0x8412ACA8u, 0xDF641779u};

// A key the package does not list: saved before that part had versions,
// so at its first (0).
inline constexpr std::int32_t kCustomVersionAbsent = 0;

// The last UE4 file version (UE 4.12) whose packages may list no custom
// versions at all: the engines up to it (UE 4.0 to 4.11) saved an empty
// table, and every engine from UE 4.13 on lists the parts it saved.
inline constexpr std::int32_t kUe4LastWithoutCustomVersions = 504;

struct PackageContext;

// True when the package predates every custom version: it was read from a
// summary whose table is empty, at a file version that still saved none.
// Each layout that custom versions choose is then the one its file version
// had.
bool predates_custom_versions(const PackageContext& ctx);

// The version of `key` the package was saved with. A key the table does
// not list is at its first version, and so is every key of a package that
// predates custom versions. Nothing is known (nullopt) for a context made
// without a table, or for an empty table in a package whose file version
// should have listed some: every reader then takes the current engine's
// layout.
std::optional<std::int32_t> custom_version(const PackageContext& ctx, const CustomVersionKey& key);

// True when the package's `key` is known to be older than `version`.
bool custom_version_before(const PackageContext& ctx, const CustomVersionKey& key, std::int32_t version);

// `count` entries (already checked against its bound) of the summary's
// table: a key and a 32-bit version each, followed by the version's name
// where `named` (legacy -5).
Result<CustomVersions> read_custom_versions(PackageCursor& c, std::int32_t count, bool named);

}  // namespace tw::uasset
