#include "git/line_diff.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tw {
namespace {

std::size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  return t[0][0];
}

// On random line sequences over a small alphabet (many repeats): the script
// rebuilds both sides, is minimal, and in every stretch of changes the
// removals come before the additions.
TEST(LineDiff, MinimalScriptsThatRebuildBothSides) {
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a\n", "b\n", "c\n", "\n", "}\n"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string_view> a, b;
    std::size_t na = rng() % 12, nb = rng() % 12;
    for (std::size_t i = 0; i < na; ++i) a.push_back(alphabet[rng() % alphabet.size()]);
    for (std::size_t i = 0; i < nb; ++i) b.push_back(alphabet[rng() % alphabet.size()]);
    auto script = diff_lines(a, b);
    std::vector<std::string_view> old_side, new_side;
    std::size_t changes = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
      const auto& c = script[i];
      if (c.kind != LineEdit::add) old_side.push_back(c.line);
      if (c.kind != LineEdit::remove) new_side.push_back(c.line);
      if (c.kind != LineEdit::equal) ++changes;
      if (i > 0 && c.kind == LineEdit::remove) {
        EXPECT_NE(script[i - 1].kind, LineEdit::add);
      }
    }
    EXPECT_EQ(old_side, a);
    EXPECT_EQ(new_side, b);
    EXPECT_EQ(changes, a.size() + b.size() - 2 * lcs_length(a, b));
  }
}

TEST(LineDiff, SlidesARunToJoinANeighbouringChange) {
  // Removing the middle "x\n" next to the changed "y" joins the two changes.
  std::vector<std::string_view> a = {"x\n", "x\n", "y\n", "z\n"};
  std::vector<std::string_view> b = {"x\n", "Y\n", "z\n"};
  auto script = diff_lines(a, b);
  std::vector<LineEdit> kinds;
  for (const auto& c : script) kinds.push_back(c.kind);
  EXPECT_EQ(kinds, (std::vector<LineEdit>{LineEdit::equal, LineEdit::remove, LineEdit::remove, LineEdit::add,
                                          LineEdit::equal}));
}

}  // namespace
}  // namespace tw
