/*
 * Checks sort_by_text against std::sort on the same strings, first with chosen edge cases and then
 * with random texts. The helpers return sorted copies, so both sorts start from the same input.
 * Equal texts look alike in the results, so these comparisons say nothing about the order among
 * them. The last test sorts items that own their text and carry a number along.
 */
#include "uasset/parser/text_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tw::uasset {
namespace {

// The texts of `items` in the order sort_by_text leaves them.
std::vector<std::string> sorted_texts(std::vector<std::string> texts) {
  // The sort moves indexes while the strings stay in place, so the views handed out remain valid
  // throughout.
  std::vector<std::size_t> items(texts.size());
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = i;
  sort_by_text(items, [&](std::size_t i) { return std::string_view(texts[i]); });
  std::vector<std::string> out;
  for (const std::size_t i : items) out.push_back(texts[i]);
  return out;
}

std::vector<std::string> std_sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(SortByText, OrdersAsStringViewsCompare) {
  using std::string_literals::operator""s;
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  // std::string compares bytes as unsigned, so "\x80" sorts after "~". The s suffix keeps embedded
  // zero bytes, where a plain literal would end at the first one.
  const Case cases[] = {
      {"none", {}},
      {"one", {"a"}},
      {"a prefix before its longer texts", {"abcdefghij", "abcdefgh", "abcdefghi", "abcdefg", ""}},
      {"zero bytes are not the end", {"ab\0"s, "ab", "ab\0\0"s, "a", "ab\0a"s, "ab\x01"s}},
      {"bytes past ASCII after ASCII", {"K2\xff", "K2~", "K2\x80", "K2"}},
      {"a long shared beginning, told apart late",
       {"K2Node_CallFunction_10(K2Node_CallFunction)/Items", "K2Node_CallFunction_1(K2Node_CallFunction)/Items",
        "K2Node_CallFunction_100(K2Node_CallFunction)/A", "EventGraph(EdGraph)/Nodes",
        "K2Node_CallFunction_1(K2Node_CallFunction)/Weights", "K2Node_CallFunction_2(K2Node_CallFunction)/Items"}},
      {"equal texts", {"same text past eight", "same", "same text past eight", "same", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted_texts(c.texts), std_sorted(c.texts));
  }
}

TEST(SortByText, AgreesWithStdSortOnManyRandomTexts) {
  // The fixed seed repeats the same texts on every run, so a reported round can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    // Few letters and shared beginnings of every length, so that ties at
    // each depth, equal texts and texts ending mid-word all come up.
    const std::string base(random() % 40, 'p');
    std::vector<std::string> texts(random() % 200);
    for (auto& t : texts) {
      // The length runs from 0 to the whole base, both included.
      t = base.substr(0, random() % (base.size() + 1));
      const std::size_t extra = random() % 20;
      for (std::size_t k = 0; k < extra; ++k) t.push_back("\0\x01pq\xfe"[random() % 5]);
    }
    ASSERT_EQ(sorted_texts(texts), std_sorted(texts)) << round;
  }
}

// Items are moved, not copied, and carry what they hold with them.
TEST(SortByText, ItemsMoveWithTheirTexts) {
  // The numbers are the expected ranks, so a text parted from its number shows. Here a view points
  // into the item being moved, so it cannot be relied on after that move.
  std::vector<std::pair<std::string, int>> items = {{"delta-delta-delta", 4}, {"alpha", 1}, {"delta-delta", 3},
                                                    {"beta", 2}};
  sort_by_text(items, [](const std::pair<std::string, int>& p) { return std::string_view(p.first); });
  const std::vector<std::pair<std::string, int>> expected = {
      {"alpha", 1}, {"beta", 2}, {"delta-delta", 3}, {"delta-delta-delta", 4}};
  EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace tw::uasset
