/*
 * Merges two sources of change rows into one list in path order, keeping at most kMaxChangeRows
 * while total, stats and graph sets cover the rest too. Extra rows are queued first and must be
 * sorted before the first property row or join, because the merge looks only at the front of the
 * queue. Property rows then come in path order, directly or as joined pieces, and finish flushes
 * what is still queued.
 */
#include "uasset/diff/change_collector.hpp"

#include <algorithm>

#include "uasset/parser/asset_class.hpp"

namespace tw::uasset {

std::string payload_text(std::uint64_t size) { return "payload " + std::to_string(size) + " bytes"; }

void ChangeCollector::add_extra(std::string path, ChangeKind kind, std::optional<std::string> old_value,
                                std::optional<std::string> new_value) {
  // Counted on queuing, while total and the graph note wait for emit, so stats can run ahead of
  // total until finish.
  count(kind);
  extra_.push_back({std::move(path), kind, std::move(old_value), std::move(new_value)});
}

void ChangeCollector::sort_extra() { sort_changes_by_path(extra_); }

void ChangeCollector::add_property(std::string_view path, ChangeKind kind, std::optional<std::string_view> old_value,
                                   std::optional<std::string_view> new_value) {
  count(kind);
  // Extra rows of a smaller path come first; of an equal path, after.
  while (next_extra_ < extra_.size() && extra_[next_extra_].path < path) emit(std::move(extra_[next_extra_++]));
  graph_sets.note(path);
  ++total;
  // With 5000 rows kept, one more still raises total to 5001, but its values are neither shortened
  // nor copied.
  if (kept.size() < kMaxChangeRows)
    kept.push_back({std::string(path), kind, old_value ? std::optional(truncate_text(*old_value)) : std::nullopt,
                    new_value ? std::optional(truncate_text(*new_value)) : std::nullopt});
}

void ChangeCollector::finish() {
  while (next_extra_ < extra_.size()) emit(std::move(extra_[next_extra_++]));
  extra_.clear();
}

ChangeCollector ChangeCollector::piece() const {
  ChangeCollector p;
  p.graph_sets = graph_sets.piece();
  return p;
}

void ChangeCollector::join(ChangeCollector&& piece) {
  // Its rows past the first 5000 were counted and noted, and lie past
  // them in path order: none of them could be kept here.
  for (PropertyChange& row : piece.kept) {
    while (next_extra_ < extra_.size() && extra_[next_extra_].path < row.path) emit(std::move(extra_[next_extra_++]));
    if (kept.size() < kMaxChangeRows) kept.push_back(std::move(row));
  }
  // The piece has already counted and noted its own rows, so its sums are added whole: with 4990
  // rows kept and 20 arriving, 10 fit but total grows by 20.
  total += piece.total;
  stats.added += piece.stats.added;
  stats.removed += piece.stats.removed;
  stats.changed += piece.stats.changed;
  stats.payload_changed += piece.stats.payload_changed;
  stats.unchanged += piece.stats.unchanged;
  stats.ignored += piece.stats.ignored;
  graph_sets.join(std::move(piece.graph_sets));
}

void ChangeCollector::count(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added: ++stats.added; break;
    case ChangeKind::removed: ++stats.removed; break;
    case ChangeKind::changed: ++stats.changed; break;
    case ChangeKind::payloadChanged: ++stats.payload_changed; break;
  }
}

// Leaves stats alone, since add_extra counted the row when queuing it.
void ChangeCollector::emit(PropertyChange row) {
  graph_sets.note(row.path);
  ++total;
  if (kept.size() < kMaxChangeRows) kept.push_back(std::move(row));
}

void sort_changes_by_path(std::vector<PropertyChange>& changes) {
  std::stable_sort(changes.begin(), changes.end(),
                   [](const PropertyChange& a, const PropertyChange& b) { return a.path < b.path; });
}

}  // namespace tw::uasset
