#include "uasset/diff/row_comparison.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>
#include <vector>

namespace tw::uasset {
namespace {

// One side's rows as the comparison reads them, built from property rows
// (flattened, with their orders) and pin rows.
struct ComparedRows {
  SideRows rows;
  std::deque<std::string> texts;  // what the pin rows view

  ComparedRows(const std::vector<std::pair<std::string, std::string>>& properties,
       const std::vector<std::pair<std::string, std::string>>& pins) {
    PropertyRows m;
    for (const auto& [p, v] : properties) m[p] = v;
    rows.properties = flatten_property_rows(std::move(m), &rows.orders);
    for (const auto& [p, v] : pins) {
      texts.push_back(p);
      const std::string_view path = texts.back();
      texts.push_back(v);
      rows.pins.push_back({path, texts.back()});
    }
  }
};

std::string five_digits(std::size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05zu", i);
  return buf;
}

using Kept = std::vector<std::tuple<std::string, ChangeKind, std::optional<std::string>, std::optional<std::string>>>;

struct CollectedRows {
  Kept kept;
  std::uint64_t total = 0;
  std::vector<std::uint64_t> stats;
  TouchedNodes touched;
  ChangedPins changed;
  friend bool operator==(const CollectedRows&, const CollectedRows&) = default;
};

CollectedRows compared_in(const ComparedRows& a, const ComparedRows& b, const std::vector<std::string>& node_keys, std::size_t pieces,
                     bool include_editor_internal) {
  ReferenceMatcher references({}, {});
  ChangeCollector out;
  out.graph_sets.add_node_keys(node_keys);
  // Payload rows among the property rows, before, between and after them.
  for (const char* path : {"A(Function)", "N00100(K2Node)/Pins[x]", "N03000(K2Node)", "Z(Function)"})
    out.add_extra(path, ChangeKind::payloadChanged, "payload 1 bytes", "payload 2 bytes");
  out.sort_extra();
  compare_rows(a.rows, b.rows, include_editor_internal, references, out, pieces);
  out.finish();
  CollectedRows c;
  for (const auto& r : out.kept) c.kept.emplace_back(r.path, r.kind, r.old_value, r.new_value);
  c.total = out.total;
  c.stats = {out.stats.added,   out.stats.removed,   out.stats.changed,
             out.stats.payload_changed, out.stats.unchanged, out.stats.ignored};
  c.touched = out.graph_sets.touched;
  c.changed = out.graph_sets.changed;
  return c;
}

// Compared in ranges of paths at once, two sides give the rows, counts,
// 5000-row cut and graph sets of one walk: rows added, removed and changed
// across many nodes, pin rows in place of property rows, an array whose
// elements changed places, editor bookkeeping, payload rows merged in.
TEST(CompareRows, PiecesMakeTheRowsOfOneWalk) {
  for (std::size_t nodes : {40u, 6000u}) {
    std::vector<std::pair<std::string, std::string>> old_props, new_props, old_pins, new_pins;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < nodes; ++i) {
      const std::string key = "N" + five_digits(i) + "(K2Node)";
      keys.push_back(key);
      old_props.push_back({key + "/NodePosX", std::to_string(i)});
      new_props.push_back({key + "/NodePosX", std::to_string(i % 3 == 0 ? i + 1 : i)});
      old_props.push_back({key + "/Value", "v" + std::to_string(i % 7)});
      new_props.push_back({key + "/Value", "v" + std::to_string(i % 5)});
      if (i % 4 != 0) old_props.push_back({key + "/OnlyOld", "x"});
      if (i % 6 != 0) new_props.push_back({key + "/OnlyNew", "y"});
      // A pin row over a property row of its path.
      old_props.push_back({key + "/Pins[then]", "replaced"});
      old_pins.push_back({key + "/Pins[then]", "exec out"});
      new_pins.push_back({key + "/Pins[then]", i % 9 == 0 ? "exec in" : "exec out"});
    }
    for (auto* props : {&old_props, &new_props}) {
      const bool old_side = props == &old_props;
      props->push_back({"M(C)/Tags", "<array of NameProperty n=3>"});
      const char* tags[] = {"a", "b", "c"};
      for (int t = 0; t < 3; ++t) props->push_back({"M(C)/Tags[" + std::to_string(t) + "]", tags[old_side ? t : 2 - t]});
    }
    const ComparedRows a(old_props, old_pins), b(new_props, new_pins);
    for (bool internal : {false, true}) {
      const CollectedRows one = compared_in(a, b, keys, 1, internal);
      if (nodes > 5000) {
        ASSERT_EQ(one.kept.size(), kMaxChangeRows);
      }
      ASSERT_FALSE(one.changed.empty());
      for (std::size_t pieces : {2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes, " + std::to_string(pieces) + " pieces" +
                     (internal ? ", editor rows shown" : ""));
        EXPECT_TRUE(compared_in(a, b, keys, pieces, internal) == one);
      }
    }
  }
}

}  // namespace
}  // namespace tw::uasset
