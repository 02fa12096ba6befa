#pragma once
// The comparison of two parsed revisions of one asset, either of which may
// be absent: change rows over both sides' flattened properties and pin
// rows, export payload and companion rows, notes on exports whose
// properties were not read, counters, the asset's class, a summary of both
// sides and the graph views. Pure: it cannot fail, and every reading
// problem has already become an export note.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uasset/diff/change_collector.hpp"
#include "uasset/diff/change_rows.hpp"
#include "uasset/diff/graph_view.hpp"
#include "uasset/diff/payload_comparison.hpp"
#include "uasset/diff/row_comparison.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

inline constexpr std::size_t kMaxUnparsedNotes = 40;
// The graph views hold what fits in this many bytes of written JSON plus
// the size of both sides' package data (graph_view.hpp).
inline constexpr std::uint64_t kGraphViewBudgetFloor = 16u << 20;

struct ExportsSummary {
  bool old_present = false;
  bool new_present = false;
  std::uint64_t old_export_count = 0;
  std::uint64_t new_export_count = 0;
  std::uint64_t old_parsed_clean = 0;
  std::uint64_t new_parsed_clean = 0;
  std::uint64_t old_property_count = 0;
  std::uint64_t new_property_count = 0;
};

struct UassetDiff {
  std::string asset_class;
  ExportsSummary exports_summary;
  std::vector<PropertyChange> changes;  // at most 5000, by path
  AssetDiffStats stats;
  std::vector<MergedGraph> graphs;
  std::vector<BlueprintGraph> graphs_old;
  std::vector<BlueprintGraph> graphs_new;
  // Unparsed exports, then the row cut, then what the graph views left out.
  std::vector<std::string> unparsed_notes;
};

// The path prefix of each node's rows: the property key of its export
// (`export_keys`, from export_property_keys, keeps colliding exports
// apart), the nodes being matched to the export table in order; a node no
// export matches gets "<name>(<class>)".
std::vector<std::string> node_row_keys(const UassetPackage& package, const std::vector<std::string>& export_keys);

// The sides are taken by value: their property maps are consumed.
UassetDiff diff_packages(std::optional<UassetPackage> old_side, std::optional<UassetPackage> new_side,
                         const std::optional<std::string>& stem, bool include_editor_internal);

}  // namespace tw::uasset
