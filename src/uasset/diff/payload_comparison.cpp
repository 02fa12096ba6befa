#include "uasset/diff/payload_comparison.hpp"

#include <algorithm>
#include <map>

#include "uasset/diff/exports_by_key.hpp"

namespace tw::uasset {
namespace {

// Export outcomes by property key (colliding exports keep apart keys).
std::vector<KeyedInfo> infos_by_key(const std::optional<UassetPackage>& side, const std::vector<std::string>& keys) {
  if (!side) return {};
  return keyed_exports<ExportInfo>(keys, side->export_infos.size(), [&](std::size_t i) { return &side->export_infos[i]; });
}

bool property_parsed(const ExportInfo& info) { return info.parsed && !info.payload_only; }

// An export whose properties were read but made no rows (a class default
// object, a property object of an older engine, an empty graph): that it
// came or went, or was renamed, is told by a row of its own. A pin export
// is left to its node, whose pins are compared; one that could not be read
// has its note.
bool without_rows(std::string_view key, const ExportInfo& info, const RowsUnderKey& rows_under) {
  return property_parsed(info) && !info.pin_of_node && !rows_under(key);
}

// Whether two ranges whose hashes differ are still different: not when both
// were kept and differ only in references that name the same.
bool bytes_differ(const ExportInfo& a, const ExportInfo& b, ReferenceMatcher& references) {
  if (!a.compared_bytes || !b.compared_bytes) return true;
  return !references.equivalent(*a.compared_bytes, *b.compared_bytes);
}

// Keyed by row path: "BulkData(.<extension>)" for a companion (the later
// of one extension wins), "BulkData(inline)" for the bytes no export covers,
// "Thumbnail", "AssetRegistryData" and "GatherableTextData" for those
// parts of the header.
std::map<std::string, const CompanionPayload*> payloads_by_path(const std::optional<UassetPackage>& side) {
  std::map<std::string, const CompanionPayload*> out;
  if (!side) return out;
  for (const auto& p : side->payloads) out["BulkData(." + p.extension + ")"] = &p;
  if (side->inline_bulk) out[kInlineBulkPath] = &*side->inline_bulk;
  if (side->thumbnails) out[kThumbnailPath] = &*side->thumbnails;
  if (side->asset_registry) out[kAssetRegistryPath] = &*side->asset_registry;
  if (side->gatherable_text) out[kGatherableTextPath] = &*side->gatherable_text;
  return out;
}

}  // namespace

ExportsByKey exports_by_key(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                            const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys) {
  return {infos_by_key(old_side, old_keys), infos_by_key(new_side, new_keys)};
}

void compare_payloads(const ExportsByKey& exports, ReferenceMatcher& references, ChangeCollector& out) {
  const auto& old_infos = exports.old_side;
  const auto& new_infos = exports.new_side;
  auto o = old_infos.begin();
  auto n = new_infos.begin();
  while (o != old_infos.end() || n != new_infos.end()) {
    const bool only_old = n == new_infos.end() || (o != old_infos.end() && o->first < n->first);
    const bool only_new = o == old_infos.end() || (n != new_infos.end() && n->first < o->first);
    if (only_old) {
      const ExportInfo& a = *o->second;
      if (a.payload_only && a.serial_size != 0)
        out.add_extra(std::string(o->first), ChangeKind::removed, payload_text(a.serial_size), std::nullopt);
      ++o;
      continue;
    }
    if (only_new) {
      const ExportInfo& b = *n->second;
      if (b.payload_only && b.serial_size != 0)
        out.add_extra(std::string(n->first), ChangeKind::added, std::nullopt, payload_text(b.serial_size));
      ++n;
      continue;
    }
    const ExportInfo& a = *o->second;
    const ExportInfo& b = *n->second;
    // A pin export's name is given anew on every save: two that share one
    // need not be the same pin, and their pins are compared by their nodes.
    if (a.pin_of_node || b.pin_of_node) {
      ++o;
      ++n;
      continue;
    }
    if (!property_parsed(a) && !property_parsed(b) && (a.serial_size != 0 || b.serial_size != 0)) {
      if (a.serial_hash != b.serial_hash && bytes_differ(a, b, references))
        out.add_extra(std::string(o->first), ChangeKind::payloadChanged, payload_text(a.serial_size),
                      payload_text(b.serial_size));
    } else if (a.native_tail_size != 0 && b.native_tail_size != 0) {
      if (a.native_tail_size != b.native_tail_size ||
          (a.native_tail_hash != b.native_tail_hash && bytes_differ(a, b, references)))
        out.add_extra(std::string(o->first) + "/<native data>", ChangeKind::payloadChanged, payload_text(a.native_tail_size),
                      payload_text(b.native_tail_size));
    } else if (property_parsed(a) && property_parsed(b) && (a.native_tail_size != 0 || b.native_tail_size != 0)) {
      // Native data after the properties that one revision has and the
      // other has not are bytes that changed. (An export read as a whole
      // payload on one side has no tail to weigh: its bytes are not split.)
      if (a.native_tail_size != 0)
        out.add_extra(std::string(o->first) + "/<native data>", ChangeKind::removed, payload_text(a.native_tail_size),
                      std::nullopt);
      else
        out.add_extra(std::string(o->first) + "/<native data>", ChangeKind::added, std::nullopt,
                      payload_text(b.native_tail_size));
    }
    ++o;
    ++n;
  }
}

void compare_exports_without_rows(const ExportsByKey& exports, const RowsUnderKey& old_rows_under,
                                  const RowsUnderKey& new_rows_under, ChangeCollector& out) {
  const auto& old_infos = exports.old_side;
  const auto& new_infos = exports.new_side;
  auto o = old_infos.begin();
  auto n = new_infos.begin();
  while (o != old_infos.end() || n != new_infos.end()) {
    if (n == new_infos.end() || (o != old_infos.end() && o->first < n->first)) {
      if (without_rows(o->first, *o->second, old_rows_under))
        out.add_extra(std::string(o->first), ChangeKind::removed, payload_text(o->second->serial_size), std::nullopt);
      ++o;
    } else if (o == old_infos.end() || n->first < o->first) {
      if (without_rows(n->first, *n->second, new_rows_under))
        out.add_extra(std::string(n->first), ChangeKind::added, std::nullopt, payload_text(n->second->serial_size));
      ++n;
    } else {
      ++o;
      ++n;
    }
  }
}

void compare_companions(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                        ChangeCollector& out) {
  const auto old_map = payloads_by_path(old_side);
  const auto new_map = payloads_by_path(new_side);
  std::vector<std::string> paths;
  for (const auto& [path, p] : old_map) paths.push_back(path);
  for (const auto& [path, p] : new_map)
    if (!old_map.count(path)) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto o = old_map.find(path);
    auto n = new_map.find(path);
    if (n == new_map.end()) {
      out.add_extra(path, ChangeKind::removed, payload_text(o->second->size), std::nullopt);
    } else if (o == old_map.end()) {
      out.add_extra(path, ChangeKind::added, std::nullopt, payload_text(n->second->size));
    } else if (o->second->size != n->second->size || o->second->hash != n->second->hash) {
      out.add_extra(path, ChangeKind::payloadChanged, payload_text(o->second->size), payload_text(n->second->size));
    }
  }
}

}  // namespace tw::uasset
