#include "uasset/parser/run_merge_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tw::uasset {
namespace {

std::vector<std::uint32_t> stable_order(const std::vector<int>& v) {
  std::vector<std::uint32_t> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  return order;
}

std::vector<std::uint32_t> merged_order(const std::vector<int>& v) {
  return run_merge_order(v.size(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
}

// Equal items keep their positions' order: the later of two rows on one
// path is the one kept.
TEST(RunMergeOrder, StableLikeAStableSort) {
  struct Case {
    const char* name;
    std::vector<int> items;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {4}},
      {"in order", {1, 2, 2, 3, 9}},
      {"a run out of place", {1, 2, 7, 8, 3, 4, 9}},
      {"a run below everything", {5, 6, 7, 1, 2}},
      {"equal items across runs", {1, 3, 3, 5, 3, 3, 4, 6}},
      {"reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"local disorder", {1, 3, 2, 4, 6, 5, 7, 9, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged_order(c.items), stable_order(c.items));
  }
}

// Far out of place (past what merging may move) and nearly in order alike,
// with many equal items, checked against a stable sort.
TEST(RunMergeOrder, RandomInputsOfEveryShape) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = round % 40 == 0 ? 4000 + rng() % 2000 : rng() % 80;
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      switch (round % 4) {
        case 0: v[i] = static_cast<int>(rng() % 5); break;
        case 1: v[i] = static_cast<int>(i) + static_cast<int>(rng() % 9) - 4; break;
        case 2: v[i] = static_cast<int>(n - i); break;
        default: v[i] = static_cast<int>(rng() % 1000); break;
      }
    }
    SCOPED_TRACE(round);
    ASSERT_EQ(merged_order(v), stable_order(v));
  }
}

// Buffers reused from list to list, longer and shorter ones in turn, hold
// nothing of the list before.
TEST(RunMergeOrder, ReusedBuffersOrderEachListAlone) {
  std::mt19937 rng(3);
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> scratch;
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = round % 2 == 0 ? 50 + rng() % 50 : rng() % 10;
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int>(rng() % 7);
    SCOPED_TRACE(round);
    run_merge_order_into(v.size(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; }, order, scratch);
    ASSERT_EQ(order, stable_order(v));
  }
}

}  // namespace
}  // namespace tw::uasset
