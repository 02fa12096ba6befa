#pragma once
// The custom versions a package summary lists: for each part of the engine
// whose saved format changed on its own schedule, a key and the version the
// package was saved with. Readers whose layout depends on one ask for it
// here rather than guessing from the file version.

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

// A key the package does not list: saved before that part had versions, so
// older than each of them.
inline constexpr std::int32_t kCustomVersionAbsent = -1;

// The version of `key` in a table read from a summary. Without a table
// (nullopt: a context made by hand) nothing is known, and every reader takes
// the current engine's layout; an empty table is read the same way, since a
// package that lists no versions tells nothing either.
std::optional<std::int32_t> custom_version(const std::optional<CustomVersions>& table, const CustomVersionKey& key);

// True when the table says the package's `key` is older than `version`:
// only a table that lists versions can say so.
bool custom_version_before(const std::optional<CustomVersions>& table, const CustomVersionKey& key,
                           std::int32_t version);

// `count` entries (already checked against its bound) of the summary's
// table: a key and a 32-bit version each, followed by the version's name
// where `named` (legacy -5).
Result<CustomVersions> read_custom_versions(PackageCursor& c, std::int32_t count, bool named);

}  // namespace tw::uasset
