#include "uasset/parser/property_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tw::uasset {
namespace {

using RowRun = std::vector<std::pair<std::string, std::string>>;
constexpr std::size_t kAllRowsForTest = std::numeric_limits<std::size_t>::max();

// What the rows must be: every row placed in the order made, a later one
// taking the place of an earlier one on its path.
std::map<std::string, std::string> reference_of(const std::vector<RowRun>& runs) {
  std::map<std::string, std::string> m;
  for (const RowRun& run : runs)
    for (const auto& [p, v] : run) m.insert_or_assign(p, v);
  return m;
}

// Each run sorted with each path once, as the reader hands them over.
PropertyRows built_of(const std::vector<RowRun>& runs) {
  PropertyRows::Builder b;
  for (const RowRun& run : runs) {
    std::map<std::string, std::string> sorted;
    for (const auto& [p, v] : run) sorted.insert_or_assign(p, v);
    for (const auto& [p, v] : sorted) b.add(p, v);
    b.end_run();
  }
  return std::move(b).finish();
}

void expect_like_reference(const PropertyRows& rows, const std::map<std::string, std::string>& m) {
  EXPECT_EQ(std::vector<PropertyRows::value_type>(rows.begin(), rows.end()),
            std::vector<PropertyRows::value_type>(m.begin(), m.end()));
}

TEST(PropertyRows, RunsJoinInPathOrder) {
  const std::vector<std::vector<RowRun>> cases = {
      {},
      {{}, {}},
      // Exports in table order, not in key order.
      {{{"Zed(A)/X", "1"}, {"Zed(A)/Y", "2"}}, {}, {{"Bob(A)/X", "3"}}, {{"Max(A)/X", "4"}, {"Max(A)/W", "5"}}},
      // Already in order.
      {{{"A/1", "1"}}, {{"B/1", "2"}}, {{"C/1", "3"}}},
      // A forged name: one export's rows fall among another's.
      {{{"H(A)/Health", "100"}, {"H(A)/Name", "n"}}, {{"H(A)/K(A)/Health", "9"}}},
      // The same path made by two exports: the later wins, whichever sorts first.
      {{{"H(A)/S(A)/Health", "7"}, {"H(A)/Health", "1"}}, {{"Z/1", "z"}}, {{"H(A)/S(A)/Health", "9"}}},
      {{{"H(A)/S(A)/Health", "9"}}, {{"H(A)/S(A)/Health", "7"}, {"H(A)/Health", "1"}}},
      // Runs that touch at one path.
      {{{"B/1", "1"}, {"B/2", "2"}}, {{"B/2", "3"}, {"B/3", "4"}}},
      // Equal first paths.
      {{{"Q", "1"}}, {{"Q", "2"}}, {{"Q", "3"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expect_like_reference(built_of(cases[i]), reference_of(cases[i]));
  }
}

// Many runs of shared prefixes, apart and overlapping, against the map.
TEST(PropertyRows, RandomRunsMatchAMap) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const bool forged = round % 3 == 0;
    std::vector<RowRun> runs(1 + rng() % 12);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::string key = "K" + std::to_string(rng() % 20) + "(C)";
      const std::size_t n = rng() % 6;
      for (std::size_t k = 0; k < n; ++k) {
        std::string path = key + "/P" + std::to_string(rng() % 5);
        if (forged && rng() % 3 == 0) path = "K" + std::to_string(rng() % 20) + "(C)/P" + std::to_string(rng() % 5);
        runs[r].emplace_back(std::move(path), std::to_string(rng()));
      }
    }
    expect_like_reference(built_of(runs), reference_of(runs));
  }
}

// Whether two runs' ranges (first to last path) overlap.
bool ranges_overlap(const std::vector<RowRun>& runs) {
  std::vector<std::pair<std::string, std::string>> ranges;
  for (const RowRun& run : runs) {
    if (run.empty()) continue;
    std::map<std::string, std::string> sorted(run.begin(), run.end());
    ranges.emplace_back(sorted.begin()->first, sorted.rbegin()->first);
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t j = 0; j + 1 < ranges.size(); ++j)
    if (!(ranges[j].second < ranges[j + 1].first)) return true;
  return false;
}

// A builder keeping the first rows, fed as the reader feeds it: a run it
// does not keep is only counted.
std::optional<PropertyRows> first_rows_of(const std::vector<RowRun>& runs, std::size_t kept, std::uint64_t& left_out) {
  PropertyRows::Builder b(kept);
  for (const RowRun& run : runs) {
    std::map<std::string, std::string> sorted;
    for (const auto& [p, v] : run) sorted.insert_or_assign(p, v);
    if (sorted.empty()) continue;
    if (!b.keeps(sorted.begin()->first)) {
      b.count_run(sorted.begin()->first, sorted.rbegin()->first, sorted.size());
      continue;
    }
    for (const auto& [p, v] : sorted) b.add(p, v);
    b.end_run();
  }
  return std::move(b).finish_first(left_out);
}

// Kept rows are the first rows of all of them, and with those counted make
// all of them; runs that overlap are refused, never answered wrong.
TEST(PropertyRows, FirstRowsAreTheFirstOfAllRows) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const bool forged = round % 4 == 0;
    std::vector<RowRun> runs(1 + rng() % 12);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::string key = "K" + std::to_string(rng() % 30) + "(C)";
      const std::size_t n = rng() % 6;
      for (std::size_t k = 0; k < n; ++k) {
        std::string path = key + "/P" + std::to_string(rng() % 5);
        if (forged && rng() % 3 == 0) path = "K" + std::to_string(rng() % 30) + "(C)/P" + std::to_string(rng() % 5);
        runs[r].emplace_back(std::move(path), std::to_string(rng()));
      }
    }
    const std::map<std::string, std::string> all = reference_of(runs);
    const std::vector<PropertyRows::value_type> all_rows(all.begin(), all.end());
    for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}, kAllRowsForTest}) {
      SCOPED_TRACE(kept);
      std::uint64_t left_out = 99;
      const std::optional<PropertyRows> first = first_rows_of(runs, kept, left_out);
      // Refused exactly when two runs overlap, ties of first paths too.
      if (kept != kAllRowsForTest) EXPECT_EQ(first.has_value(), !ranges_overlap(runs));
      if (!first) {
        EXPECT_TRUE(ranges_overlap(runs));
        EXPECT_NE(kept, kAllRowsForTest);
        continue;
      }
      EXPECT_EQ(first->size() + left_out, all.size());
      EXPECT_GE(first->size(), std::min<std::size_t>(kept, all.size()));
      const std::vector<PropertyRows::value_type> got(first->begin(), first->end());
      EXPECT_EQ(got, std::vector<PropertyRows::value_type>(all_rows.begin(), all_rows.begin() + got.size()));
      if (kept == kAllRowsForTest) EXPECT_EQ(left_out, 0u);
    }
  }
}

TEST(PropertyRows, ReadLikeAMap) {
  PropertyRows rows{{"b", "2"}, {"a", "1"}, {"c", "3"}, {"a", "9"}};
  EXPECT_EQ(rows, (PropertyRows{{"a", "9"}, {"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at("b"), "2");
  EXPECT_THROW(rows.at("bb"), std::out_of_range);
  EXPECT_EQ(rows.count("c"), 1u);
  EXPECT_EQ(rows.count("d"), 0u);
  EXPECT_EQ(rows.find("zz"), rows.end());
  EXPECT_EQ(rows.lower_bound("aa")->first, "b");
  rows["bb"] = "4";
  rows["a"] = "5";
  EXPECT_EQ(rows, (PropertyRows{{"a", "5"}, {"b", "2"}, {"bb", "4"}, {"c", "3"}}));
  EXPECT_FALSE(rows.emplace("b", "6").second);
  EXPECT_EQ(rows.emplace("ba", "7").first->second, "7");
  EXPECT_EQ(rows.at("b"), "2");
  rows.erase(rows.begin());
  EXPECT_EQ(rows, (PropertyRows{{"b", "2"}, {"ba", "7"}, {"bb", "4"}, {"c", "3"}}));
  // Paths are bytes: no character set orders them.
  PropertyRows bytes{{std::string("a\0b", 3), "x"}, {"a", "y"}, {"a\xff", "z"}};
  EXPECT_EQ(bytes.begin()->first, "a");
  EXPECT_EQ(bytes.find(std::string_view("a\0b", 3))->second, "x");
  EXPECT_EQ(std::prev(bytes.end())->first, "a\xff");
}

}  // namespace
}  // namespace tw::uasset
