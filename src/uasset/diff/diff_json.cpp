/*
 * Turns a whole comparison, or a single change row, into a JSON object. The whole-diff writer owns
 * its argument and moves strings and graphs out of it section by section, so a moved part must not
 * be read again further down; the single-row writer copies and leaves its row intact.
 */
#include "uasset/diff/diff_json.hpp"

namespace tw::uasset {

Json property_change_json(const PropertyChange& change) {
  Json j;
  j["path"] = change.path;
  j["kind"] = std::string(change_kind_text(change.kind));
  // An absent value gets no key, which keeps it distinct from an empty string.
  if (change.old_value) j["old"] = *change.old_value;
  if (change.new_value) j["new"] = *change.new_value;
  return j;
}

Json uasset_diff_json(UassetDiff diff) {
  Json j;
  j["assetClass"] = std::move(diff.asset_class);
  const ExportsSummary& s = diff.exports_summary;
  Json summary;
  summary["oldPresent"] = s.old_present;
  summary["newPresent"] = s.new_present;
  summary["oldExportCount"] = s.old_export_count;
  summary["newExportCount"] = s.new_export_count;
  summary["oldParsedClean"] = s.old_parsed_clean;
  summary["newParsedClean"] = s.new_parsed_clean;
  summary["oldPropertyCount"] = s.old_property_count;
  summary["newPropertyCount"] = s.new_property_count;
  j["exportsSummary"] = std::move(summary);
  Json changes = Json::array();
  // Repeats the keys of property_change_json so the strings can be moved; a key changed in one
  // must be changed in both.
  for (auto& c : diff.changes) {
    Json row;
    row["path"] = std::move(c.path);
    row["kind"] = std::string(change_kind_text(c.kind));
    if (c.old_value) row["old"] = std::move(*c.old_value);
    if (c.new_value) row["new"] = std::move(*c.new_value);
    changes.push_back(std::move(row));
  }
  j["changes"] = std::move(changes);
  Json stats;
  // Can exceed the rows listed: 6000 added properties give 6000 here but 5000 rows.
  stats["added"] = diff.stats.added;
  stats["removed"] = diff.stats.removed;
  stats["changed"] = diff.stats.changed;
  stats["payloadChanged"] = diff.stats.payload_changed;
  stats["unchanged"] = diff.stats.unchanged;
  stats["ignored"] = diff.stats.ignored;
  j["stats"] = std::move(stats);
  j["graphs"] = merged_graphs_json(std::move(diff.graphs));
  serialize_blueprint_graphs(j, "graphsOld", std::move(diff.graphs_old));
  serialize_blueprint_graphs(j, "graphsNew", std::move(diff.graphs_new));
  j["unparsedNotes"] = std::move(diff.unparsed_notes);
  return j;
}

}  // namespace tw::uasset
