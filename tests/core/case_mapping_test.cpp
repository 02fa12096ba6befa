/*
 * Checks unicode_lower on UTF-8 text, including results longer than their input and a stray byte
 * that becomes the replacement character.
 */
#include "core/case_mapping.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(UnicodeLower, FullCaseMapping) {
  struct Row {
    std::string in, want;
  };
  // The last row's literals are split because a hex escape would otherwise take the B as another
  // digit.
  for (const Row& r : std::vector<Row>{{"", ""},
                                       {"ReadMe.MD", "readme.md"},
                                       {"\xc3\x84rger", "\xc3\xa4rger"},                 // Ä
                                       {"\xce\xa3\xce\x9f\xce\xa6", "\xcf\x83\xce\xbf\xcf\x86"},  // ΣΟΦ
                                       {"\xc4\xb0", "i\xcc\x87"},                         // İ: two characters
                                       {"a\xff" "B", "a\xef\xbf\xbd" "b"}}) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(unicode_lower(r.in), r.want);
  }
}

}  // namespace
}  // namespace tw
