#include "uasset/parser/export_table_fields.hpp"

#include <cstring>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/object_versions.hpp"

namespace tw::uasset {

namespace {

// The bytes the fields below take in an entry of these versions.
std::uint64_t fields_size(std::int32_t ue4, std::int32_t ue5) {
  std::uint64_t n = ue4 >= kUe4TemplateIndexInExports ? 24 : 20;
  n += 4 + (ue4 >= kUe4ExportSerialSizes64Bit ? 16 : 8) + 12;
  if (ue5 < kUe5NoExportPackageGuid) n += 16;
  if (ue5 >= kUe5ExportIsInherited) n += 4;
  n += 4;
  if (ue4 >= kUe4LoadForEditorGame) n += 4;
  if (ue4 >= kUe4CookedAssetsInEditor) n += 4;
  if (ue5 >= kUe5OptionalResources) n += 4;
  return n;
}

}  // namespace

std::optional<ExportTableFields> read_export_table_fields(std::string_view data, std::uint64_t entry,
                                                          std::uint64_t stride, std::int32_t ue4, std::int32_t ue5) {
  if (entry > data.size() || stride > data.size() - entry) return std::nullopt;
  // An entry too short for the layout is told by its size, not by a read
  // failing at its end: a failed read writes its message, and a package
  // whose table is laid out otherwise would pay for one at every entry.
  if (stride < fields_size(ue4, ue5)) return std::nullopt;
  PackageCursor c(data, entry + stride, entry);
  auto read = [&]() -> Result<ExportTableFields> {
    ExportTableFields f;
    // Class, super, the template (from 508), outer and object name.
    TW_CHECK(c.skip(ue4 >= kUe4TemplateIndexInExports ? 24 : 20));
    TW_TRY(f.object_flags, c.read_u32());
    TW_CHECK(c.skip(ue4 >= kUe4ExportSerialSizes64Bit ? 16 : 8));
    TW_TRY(f.forced_export, c.read_i32());
    TW_TRY(f.not_for_client, c.read_i32());
    TW_TRY(f.not_for_server, c.read_i32());
    if (ue5 < kUe5NoExportPackageGuid) {
      TW_TRY(std::string_view guid, c.read_bytes(16));
      f.package_guid.emplace();
      std::memcpy(f.package_guid->data(), guid.data(), guid.size());
    }
    if (ue5 >= kUe5ExportIsInherited) {
      TW_TRY(std::int32_t v, c.read_i32());
      f.is_inherited_instance = v;
    }
    TW_TRY(f.package_flags, c.read_u32());
    if (ue4 >= kUe4LoadForEditorGame) {
      TW_TRY(std::int32_t v, c.read_i32());
      f.not_always_loaded_for_editor_game = v;
    }
    if (ue4 >= kUe4CookedAssetsInEditor) {
      TW_TRY(std::int32_t v, c.read_i32());
      f.is_asset = v;
    }
    if (ue5 >= kUe5OptionalResources) {
      TW_TRY(std::int32_t v, c.read_i32());
      f.generate_public_hash = v;
    }
    return f;
  };
  auto fields = read();
  if (!fields) return std::nullopt;
  return std::move(*fields);
}

}  // namespace tw::uasset
