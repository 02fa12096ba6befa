/*
 * Reports what changed in the export table between two versions of a package, for the exports
 * whose key both sides hold. Each public function turns a side into a sorted list of key and
 * pointer pairs, walks the two lists together and hands a "changed" row to the collector wherever
 * the texts of a field differ. An export found on one side only gives no row here. The lists hold
 * views and pointers into the key vectors and packages passed in, so those must stay alive and
 * unmodified until the call returns.
 */
#include "uasset/diff/export_field_comparison.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "uasset/diff/exports_by_key.hpp"
#include "uasset/diff/field_text.hpp"
#include "uasset/diff/object_paths.hpp"

namespace tw::uasset {
namespace {

// The exports that have fields, by key; pin exports are renamed on every
// save, so their keys name no export of the other side.
std::vector<KeyedExport<ExportTableFields>> fields_by_key(const std::optional<UassetPackage>& side,
                                                          const std::vector<std::string>& keys) {
  // An absent side gives an empty list, so the walk over shared keys ends at once and no row is
  // made.
  if (!side) return {};
  // The callback below indexes both vectors, so the shorter one sets the limit; keyed_exports
  // lowers it further to the number of keys.
  const std::size_t n = std::min(side->exports.size(), side->export_infos.size());
  return keyed_exports<ExportTableFields>(keys, n, [&](std::size_t i) -> const ExportTableFields* {
    const auto& fields = side->exports[i].table_fields;
    return fields && !side->export_infos[i].pin_of_node ? &*fields : nullptr;
  });
}

// The table stores its booleans as 32-bit integers: 0 and 1 as the engine
// reads them, any other value as it stands, so that no change hides.
std::string boolean_text(std::int32_t v) {
  if (v == 0) return "false";
  if (v == 1) return "true";
  return std::to_string(v);
}

// Two lowercase digits a byte, high half first and in stored order, without dashes: bytes 0x3f,
// 0x0a begin the text "3f0a".
std::string guid_text(const std::array<std::uint8_t, 16>& g) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : g) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

void compare_table_fields(std::string_view key, const ExportTableFields& a, const ExportTableFields& b, ChangeCollector& out) {
  const auto row = [&](const char* field, std::string old_text, std::string new_text) {
    // The texts are compared, not the raw values, so a row never shows the same text twice. For
    // key "K" and field "PackageFlags" the row is named "K/<PackageFlags>".
    if (old_text != new_text)
      out.add_extra(std::string(key) + "/<" + field + ">", ChangeKind::changed, std::move(old_text), std::move(new_text));
  };
  const auto flag = [&](const char* field, const std::optional<std::int32_t>& x, const std::optional<std::int32_t>& y) {
    // A field that one side lacks gives no row: there are no two values to set against each other.
    if (x && y) row(field, boolean_text(*x), boolean_text(*y));
  };
  row("ObjectFlags", hex32(a.object_flags), hex32(b.object_flags));
  row("bForcedExport", boolean_text(a.forced_export), boolean_text(b.forced_export));
  row("bNotForClient", boolean_text(a.not_for_client), boolean_text(b.not_for_client));
  row("bNotForServer", boolean_text(a.not_for_server), boolean_text(b.not_for_server));
  flag("bNotAlwaysLoadedForEditorGame", a.not_always_loaded_for_editor_game, b.not_always_loaded_for_editor_game);
  flag("bIsAsset", a.is_asset, b.is_asset);
  flag("bIsInheritedInstance", a.is_inherited_instance, b.is_inherited_instance);
  flag("bGeneratePublicHash", a.generate_public_hash, b.generate_public_hash);
  if (a.package_guid && b.package_guid) row("PackageGuid", guid_text(*a.package_guid), guid_text(*b.package_guid));
  row("PackageFlags", hex32(a.package_flags), hex32(b.package_flags));
}

// The exports of a side by key, pin exports left out.
std::vector<KeyedExport<PackageExport>> referencing_exports(const std::optional<UassetPackage>& side,
                                                       const std::vector<std::string>& keys) {
  if (!side) return {};
  const std::size_t n = std::min(side->exports.size(), side->export_infos.size());
  return keyed_exports<PackageExport>(keys, n, [&](std::size_t i) -> const PackageExport* {
    return side->export_infos[i].pin_of_node ? nullptr : &side->exports[i];
  });
}

}  // namespace

void compare_export_references(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                               const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys,
                               ChangeCollector& out) {
  // Must come before the row lambda is used, as it dereferences both sides.
  if (!old_side || !new_side) return;
  const auto old_exports = referencing_exports(old_side, old_keys);
  const auto new_exports = referencing_exports(new_side, new_keys);
  const auto row = [&](std::string_view key, const char* field, std::int32_t a, std::int32_t b) {
    // Each index is resolved in its own package. The numbers themselves can't be compared, since
    // the same object may sit at index 5 in one table and 7 in the other.
    std::string old_text = object_reference_text(*old_side, a);
    std::string new_text = object_reference_text(*new_side, b);
    if (old_text != new_text)
      out.add_extra(std::string(key) + "/<" + field + ">", ChangeKind::changed, std::move(old_text),
                    std::move(new_text));
  };
  for_each_shared_key(old_exports, new_exports,
                      [&](std::string_view key, const PackageExport& a, const PackageExport& b) {
                        row(key, "Super", a.super_index, b.super_index);
                        // Reported only when both entries carry a template index; one side alone
                        // gives no row.
                        if (a.template_index && b.template_index)
                          row(key, "Template", *a.template_index, *b.template_index);
                        row(key, "Outer", a.outer_index, b.outer_index);
                      });
}

void compare_export_fields(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                           const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys,
                           ChangeCollector& out) {
  const auto old_fields = fields_by_key(old_side, old_keys);
  const auto new_fields = fields_by_key(new_side, new_keys);
  for_each_shared_key(old_fields, new_fields,
                      [&](std::string_view key, const ExportTableFields& a, const ExportTableFields& b) {
                        // Equal records skip the building of some ten pairs of texts. Records that
                        // differ only in an optional field one side lacks still give no row.
                        if (a != b) compare_table_fields(key, a, b, out);
                      });
}

}  // namespace tw::uasset
