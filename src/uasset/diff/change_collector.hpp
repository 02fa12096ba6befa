#pragma once
// The change rows of a comparison as they are produced. Property rows
// arrive in path order and the few payload and companion rows are gathered
// first and sorted, so the two are merged in path order as they come: only
// the first 5000 rows are ever held, while the counters and the graph sets
// see every row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uasset/diff/change_rows.hpp"
#include "uasset/diff/graph_view.hpp"

namespace tw::uasset {

inline constexpr std::size_t kMaxChangeRows = 5000;

// Counted over every row, the ones past the 5000-row cut included.
struct AssetDiffStats {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::uint64_t payload_changed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t ignored = 0;
};

// "payload <size> bytes".
std::string payload_text(std::uint64_t size);

// On cache lines of its own: the collectors of ranges compared side by side
// count at every row.
class alignas(64) ChangeCollector {
 public:
  AssetDiffStats stats;
  GraphSets graph_sets;
  std::uint64_t total = 0;
  std::vector<PropertyChange> kept;

  // Payload and companion rows, in any order.
  void add_extra(std::string path, ChangeKind kind, std::optional<std::string> old_value,
                 std::optional<std::string> new_value);
  void sort_extra();

  // Property rows, in path order; values are shortened only for rows that
  // are kept, and only those are copied.
  void add_property(std::string_view path, ChangeKind kind, std::optional<std::string_view> old_value,
                    std::optional<std::string_view> new_value);

  void finish();

  // A collector of the property rows of one range of paths, noted against
  // this one's node keys; `join` takes in its rows, counts and graph sets
  // (the ranges joined in path order, after sort_extra, before finish).
  ChangeCollector piece() const;
  void join(ChangeCollector&& piece);

 private:
  void count(ChangeKind kind);
  void emit(PropertyChange row);

  std::vector<PropertyChange> extra_;
  std::size_t next_extra_ = 0;
};

// Stable, bytewise by path.
void sort_changes_by_path(std::vector<PropertyChange>& changes);

}  // namespace tw::uasset
