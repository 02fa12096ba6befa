#include "uasset/diff/shared_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tw::uasset {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

PropertyRows rows_of(const Rows& rows) {
  PropertyRows m;
  for (const auto& [k, v] : rows) m[k] = v;
  return m;
}

Rows flat_of(const FlatRows& flat) {
  Rows out;
  for (std::size_t i = 0; i < flat.rows.size(); ++i) {
    const FlatRow r = flat.row(i);
    out.emplace_back(std::string(r.path), std::string(r.value));
  }
  return out;
}

// The paths of the rows marked shared, in path order.
std::vector<std::string> marked(const PropertyRows& rows, const std::vector<bool>& shared) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (const auto& row : rows)
    if (!shared.empty() && shared[i++]) out.push_back(row.first);
  return out;
}

std::vector<bool> either(const std::vector<bool>& a, const std::vector<bool>& b) {
  std::vector<bool> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] || b[i];
  return out;
}

// Which rows of `side` are lent, told from the rows `other` leaves out:
// the rows on the same paths.
std::vector<bool> lent_of(const PropertyRows& side, const PropertyRows& other, const std::vector<bool>& left_out) {
  std::vector<std::string> paths;
  std::size_t i = 0;
  for (const auto& row : other)
    if (left_out[i++]) paths.push_back(row.first);
  std::vector<bool> out;
  for (const auto& row : side) out.push_back(std::find(paths.begin(), paths.end(), row.first) != paths.end());
  return out;
}

TEST(SharedPropertyBlocks, MarksTheBlocksBothSidesHoldAlike) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    std::vector<std::string> old_shared, new_shared;
  };
  const Case cases[] = {
      {"alike", {{"A(C)/X", "1"}, {"A(C)/Y", "2"}}, {{"A(C)/X", "1"}, {"A(C)/Y", "2"}},
       {"A(C)/X", "A(C)/Y"}, {"A(C)/X", "A(C)/Y"}},
      {"one value differs",
       {{"A(C)/X", "1"}, {"A(C)/Y", "2"}, {"B(C)/X", "3"}},
       {{"A(C)/X", "1"}, {"A(C)/Y", "5"}, {"B(C)/X", "3"}},
       {"B(C)/X"}, {"B(C)/X"}},
      {"a row more", {{"A(C)/X", "1"}}, {{"A(C)/X", "1"}, {"A(C)/Z", "1"}}, {}, {}},
      {"a path differs", {{"A(C)/X", "1"}}, {{"A(C)/W", "1"}}, {}, {}},
      {"one side only", {{"A(C)/X", "1"}, {"B(C)/X", "1"}}, {{"B(C)/X", "1"}}, {"B(C)/X"}, {"B(C)/X"}},
      // "S" and "S/b" of one block, kept apart by "S.x/a" of another.
      {"a block in two runs",
       {{"S", "1"}, {"S.x/a", "2"}, {"S/b", "3"}},
       {{"S", "1"}, {"S.x/a", "2"}, {"S/b", "3"}},
       {"S", "S.x/a", "S/b"}, {"S", "S.x/a", "S/b"}},
      {"the bare row of a block in two runs differs",
       {{"S", "1"}, {"S.x/a", "2"}, {"S/b", "3"}},
       {{"S", "9"}, {"S.x/a", "2"}, {"S/b", "3"}},
       {"S.x/a"}, {"S.x/a"}},
      {"the rows below differ", {{"S", "1"}, {"S.x/a", "2"}, {"S/b", "3"}}, {{"S", "1"}, {"S.x/a", "2"}}, {"S.x/a"},
       {"S.x/a"}},
      // A first segment holding "[" could be grouped with other blocks.
      {"a bracket in a first segment", {{"A(C)/X", "1"}, {"B[0](C)/X", "1"}},
       {{"A(C)/X", "1"}, {"B[0](C)/X", "1"}}, {}, {}},
      {"a bracket in a first segment of one side", {{"A(C)/X", "1"}}, {{"A(C)/X", "1"}, {"B[0]", "1"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyRows a = rows_of(c.old_rows), b = rows_of(c.new_rows);
    const SharedBlocks shared = find_shared_blocks(a, b);
    EXPECT_EQ(shared.any(), !c.old_shared.empty());
    // Each block alike is lent by one side and left out by the other.
    EXPECT_EQ(marked(a, either(shared.old_lent, shared.old_left_out)), c.old_shared);
    EXPECT_EQ(marked(b, either(shared.new_lent, shared.new_left_out)), c.new_shared);
    EXPECT_EQ(shared.old_lent, shared.any() ? lent_of(a, b, shared.new_left_out) : std::vector<bool>{});
    EXPECT_EQ(shared.new_lent, shared.any() ? lent_of(b, a, shared.old_left_out) : std::vector<bool>{});
  }
}

// Each side flattened without the rows it leaves out, with the flat rows
// the other side lends it, is the side flattened whole.
TEST(SharedPropertyBlocks, BorrowedRowsAreTheSideFlattenedWhole) {
  const Rows common = {
      {"A(C)/Items", "<array of StructProperty, 2>"},
      {"A(C)/Items[0]/Name", "Ammo"},
      {"A(C)/Items[0]/Count", "3"},
      {"A(C)/Items[1]/Name", "Armour"},
      {"A(C)/Items[1]/Inner[0]", "z"},
      {"A(C)/Items[1]/Inner[1]", "a"},
      {"A(C)/Weights", "<map IntProperty -> FloatProperty, 1>"},
      {"A(C)/Weights[0]", "0.5"},
      {"B(C)/L", "<array of IntProperty, 3>"},
      {"B(C)/L[0]", "7"},
      {"B(C)/L[1]", "7"},
      {"B(C)/L[2]", "#7"},
      {"S", "bare"},
      {"S.x/a[0]", "q"},
      {"S/b[0]", "r"},
  };
  struct Case {
    const char* name;
    Rows old_extra, new_extra;
    bool runs_apart = false;  // a block alike lies in runs of other sizes on the two sides
  };
  const Case cases[] = {
      {"all alike", {}, {}},
      {"a block changed",
       {{"D(C)/P", "<array of IntProperty, 1>"}, {"D(C)/P[0]", "1"}},
       {{"D(C)/P", "<array of IntProperty, 2>"}, {"D(C)/P[0]", "2"}, {"D(C)/P[1]", "1"}}},
      {"a block on one side", {}, {{"E(C)/P[0]/Name", "x"}, {"E(C)/P[1]/Name", "x"}}},
      {"a row between blocks", {{"B(C)", "old"}}, {{"B(C)", "new"}, {"B(C).y/k[0]", "v"}}},
      // "T" and "T/..." alike, kept apart by "T.x" on the new side only.
      {"a block alike in runs apart", {{"T", "t"}, {"T/q[0]", "1"}, {"T/q[1]", "0"}},
       {{"T", "t"}, {"T.x/k[0]", "v"}, {"T/q[0]", "1"}, {"T/q[1]", "0"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows old_rows = common, new_rows = common;
    old_rows.insert(old_rows.end(), c.old_extra.begin(), c.old_extra.end());
    new_rows.insert(new_rows.end(), c.new_extra.begin(), c.new_extra.end());
    const PropertyRows a = rows_of(old_rows), b = rows_of(new_rows);
    const SharedBlocks shared = find_shared_blocks(a, b);
    ASSERT_TRUE(shared.any());
    // Both sides lend: the blocks are dealt out.
    EXPECT_NE(std::count(shared.old_lent.begin(), shared.old_lent.end(), true), 0);
    EXPECT_NE(std::count(shared.new_lent.begin(), shared.new_lent.end(), true), 0);

    FlatRows old_flat = flatten_property_rows(a, nullptr, &shared.old_left_out);
    FlatRows new_flat = flatten_property_rows(b, nullptr, &shared.new_left_out);
    EXPECT_EQ(shared.old_twins.empty(), c.runs_apart);
    std::vector<FlatRows::Row> old_all = with_borrowed_rows(old_flat, new_flat, shared, true);
    std::vector<FlatRows::Row> new_all = with_borrowed_rows(new_flat, old_flat, shared, false);
    old_flat.rows = std::move(old_all);
    old_flat.borrowed = &new_flat;
    new_flat.rows = std::move(new_all);
    new_flat.borrowed = &old_flat;
    EXPECT_EQ(flat_of(old_flat), flat_of(flatten_property_rows(a)));
    EXPECT_EQ(flat_of(new_flat), flat_of(flatten_property_rows(b)));
  }
}

}  // namespace
}  // namespace tw::uasset
