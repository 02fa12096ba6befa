#pragma once
// The fields of an export table entry that say how its object loads and
// what it is, beside the class, outer, name and serial range the reader
// needs: they are no property, so only the table holds their change.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::uasset {

struct ExportTableFields {
  std::uint32_t object_flags = 0;
  std::int32_t forced_export = 0;
  std::int32_t not_for_client = 0;
  std::int32_t not_for_server = 0;
  std::optional<std::array<std::uint8_t, 16>> package_guid;  // saved before UE5 1005
  std::optional<std::int32_t> is_inherited_instance;        // from UE5 1006
  std::uint32_t package_flags = 0;
  std::optional<std::int32_t> not_always_loaded_for_editor_game;  // from UE4 365
  std::optional<std::int32_t> is_asset;                           // from UE4 485
  std::optional<std::int32_t> generate_public_hash;               // from UE5 1003

  friend bool operator==(const ExportTableFields&, const ExportTableFields&) = default;
};

// The fields of the entry of `stride` bytes at `entry` in `data`, laid out
// by the package's versions; none when that layout does not fit the entry
// or the data (a version laid out otherwise, a forged table): then nothing
// is compared rather than another entry's bytes.
std::optional<ExportTableFields> read_export_table_fields(std::string_view data, std::uint64_t entry,
                                                          std::uint64_t stride, std::int32_t ue4, std::int32_t ue5);

}  // namespace tw::uasset
