/*
 * Parses small JSON texts and checks which objects are reported as repeating a key, which texts
 * are refused, and which value survives a repeat.
 */
#include "core/json_duplicates.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(JsonDuplicates, PointersOfObjectsWithARepeatedKey) {
  struct Row {
    std::string text;
    bool parses;
    std::set<std::string> duplicates;
  };
  // Each pointer names the object that holds the repeat, not the key: "" is the root, and /y/1 is
  // the second element of y, where k occurs twice. Inside a pointer, / is written ~1 and ~ is
  // written ~0. A key reused in a nested or sibling object is no repeat.
  const Row rows[] = {
      {R"({"a":1,"b":2})", true, {}},
      {R"({"a":1,"a":2})", true, {""}},
      {R"({"usage":{"x":1,"x":2},"y":[{"k":1},{"k":1,"k":2}]})", true, {"/usage", "/y/1"}},
      {R"([1,[2,{"q":1,"q":1}],{"r":{"s":0,"s":0}}])", true, {"/1/1", "/2/r"}},
      {R"({"a/b":{"c":1,"c":1},"t~":{"d":1,"d":1}})", true, {"/a~1b", "/t~0"}},
      {R"({"a":{"a":1},"b":{"a":1}})", true, {}},
      {" [] \n", true, {}},
      {R"({"a":1} x)", false, {}},
      {"", false, {}},
      // Nesting too deep to walk safely is refused before it is read.
      {std::string(257, '[') + std::string(257, ']'), false, {}},
      {std::string(256, '[') + std::string(256, ']'), true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto parsed = parse_json_noting_duplicates(row.text);
    ASSERT_EQ(parsed.has_value(), row.parses);
    if (parsed) {
      EXPECT_EQ(parsed->duplicate_objects, row.duplicates);
    }
  }
}

TEST(JsonDuplicates, LastValueIsKept) {
  auto parsed = parse_json_noting_duplicates(R"({"a":1,"a":2})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value["a"], 2);
}

}  // namespace
}  // namespace tw
