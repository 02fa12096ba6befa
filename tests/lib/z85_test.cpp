/*
 * Checks that z85_encode turns groups of four bytes into five characters and refuses other
 * lengths, then that new_invoke_key gives keys of twenty such characters without repeats and that
 * invoke_key_matches compares them whole.
 */
#include "lib/z85.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lib/invoke_key.hpp"

namespace tw {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EdgeGroupsAndLengths) {
  struct Row {
    std::vector<std::uint8_t> in;
    std::optional<std::string> out;
  };
  // An empty input is zero whole groups and gives an empty string, whereas 3 or 5 bytes leave a
  // partial group and give no value.
  const Row rows[] = {
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // 2^32-1 in base 85 with the Z85 digits
      {{0, 0, 0, 1}, "00001"},
      {{1, 2, 3}, std::nullopt},
      {{1, 2, 3, 4, 5}, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in.size());
    EXPECT_EQ(z85_encode(r.in), r.out);
  }
}

TEST(InvokeKey, TwentyZ85CharactersNewEachTime) {
  std::set<std::string> keys;
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  for (int i = 0; i < 32; ++i) {
    auto key = new_invoke_key();
    ASSERT_TRUE(key) << key.error();
    ASSERT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 32u);
}

TEST(InvokeKey, MatchesOnlyTheExactKey) {
  auto key = new_invoke_key();
  ASSERT_TRUE(key);
  std::string other = *key;
  // Picks a replacement that differs from the last character whatever it is.
  other.back() = other.back() == 'a' ? 'b' : 'a';
  EXPECT_TRUE(invoke_key_matches(*key, *key));
  EXPECT_FALSE(invoke_key_matches(*key, other));
  EXPECT_FALSE(invoke_key_matches(*key, key->substr(0, 19)));
  EXPECT_FALSE(invoke_key_matches(*key, *key + "x"));
  EXPECT_FALSE(invoke_key_matches(*key, ""));
  // Two empty keys are equal as text and still do not match.
  EXPECT_FALSE(invoke_key_matches("", ""));
}

}  // namespace
}  // namespace tw
