/*
 * Pins down three text helpers at their edges: trimming Unicode white space, replacing invalid
 * UTF-8, and strict parsing of 32-bit numbers.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Both ends are trimmed by whole code points and inner spaces stay.
TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"  main\r\n", "main"},
      {"\t\v\f x \n", "x"},
      {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},          // U+00A0, U+3000
      {"\xE2\x80\x8B" "zw", "\xE2\x80\x8B" "zw"},    // U+200B is not White_Space
      {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},      // U+2028, U+2029
      {"\xC2\x85next", "next"},                      // U+0085
      {"", ""},
      {" \n ", ""},
      {"a b", "a b"},
      {"\xFF ", "\xFF"},                             // invalid byte stops trimming
      {" \xC2\xA0\t x\xE3\x80\x80 \n", "x"},            // ASCII and other spaces mixed
      {"\x1Fx\x1C", "\x1Fx\x1C"},                     // separators that are not White_Space
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(trim(r.in), r.out);
  }
}

TEST(Text, LossyUtf8ReplacesEachInvalidSequence) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  // The literal is split because b is a hex digit and would otherwise join the escape. One bad
  // byte becomes one U+FFFD.
  EXPECT_EQ(lossy_utf8("a\xFF" "b\n"), "a\xEF\xBF\xBD" "b\n");
  // A lead byte with nothing after it counts as one invalid sequence.
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");
}

TEST(Text, ParseU32AcceptsDigitsAndLeadingPlusOnly) {
  EXPECT_EQ(parse_u32("42"), 42u);
  EXPECT_EQ(parse_u32("+7"), 7u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // One past the largest u32 is refused instead of wrapping to 0.
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u32("-1"), std::nullopt);
  EXPECT_EQ(parse_u32(" 1"), std::nullopt);
  EXPECT_EQ(parse_u32(""), std::nullopt);
  EXPECT_EQ(parse_u32("+"), std::nullopt);
}

}  // namespace
}  // namespace tw
