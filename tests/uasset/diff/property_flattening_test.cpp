#include "uasset/diff/property_flattening.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::uasset {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

PropertyRows property_map_of(const Rows& rows) {
  PropertyRows m;
  for (const auto& [k, v] : rows) m[k] = v;
  return m;
}

Rows flat_rows_of(const PropertyRows& m) { return Rows(m.begin(), m.end()); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeKeySegment, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"Health", "Health"},
      {"a/b[1]", "a_b_1_"},
      {"42", "n:42"},
      {"007", "n:007"},
      {"-5", "-5"},
      {"5.0", "5.0"},
      {"", ""},
      {std::string(70, 'x'), std::string(64, 'x')},
      // 64 characters, not bytes.
      {std::string(30, 'x') + repeat("\xc3\xa9", 40), std::string(30, 'x') + repeat("\xc3\xa9", 34)},
      {"#3", "#3"},
      {"x#3", "x#3"},
  };
  for (const auto& [in, out] : rows) {
    SCOPED_TRACE(in);
    EXPECT_EQ(sanitize_key_segment(in), out);
  }
}

TEST(FlattenProperties, WorkedExamples) {
  struct Case {
    const char* name;
    Rows in;
    Rows out;
  };
  const Case cases[] = {
      {"identity field",
       {{"P/Vars[0]/VarName", "Health"}, {"P/Vars[0]/VarType", "float"}, {"P/Vars[1]/VarName", "Speed"}},
       {{"P/Vars[Health]/VarName", "Health"}, {"P/Vars[Health]/VarType", "float"}, {"P/Vars[Speed]/VarName", "Speed"}}},
      {"scalars with a repeat",
       {{"P/Tags[0]", "Enemy"}, {"P/Tags[1]", "Boss"}, {"P/Tags[2]", "Enemy"}},
       {{"P/Tags[=Boss]", "Boss"}, {"P/Tags[=Enemy#2]", "Enemy"}, {"P/Tags[=Enemy]", "Enemy"}}},
      {"no identity: fallback", {{"P/Points[0]/X", "1"}, {"P/Points[0]/Y", "2"}},
       {{"P/Points[0]/X", "1"}, {"P/Points[0]/Y", "2"}}},
      {"numeric identity", {{"P/Items[0]/Name", "42"}}, {{"P/Items[n:42]/Name", "42"}}},
      {"brackets in identity", {{"P/Items[0]/Name", "a/b[1]"}}, {{"P/Items[a_b_1_]/Name", "a/b[1]"}}},
      {"repeat", {{"P/Items[0]/Name", "X"}, {"P/Items[1]/Name", "X"}},
       {{"P/Items[X#2]/Name", "X"}, {"P/Items[X]/Name", "X"}}},
      {"table order decides", {{"P/Items[0]/Name", "X"}, {"P/Items[0]/VarName", "Y"}},
       {{"P/Items[Y]/Name", "X"}, {"P/Items[Y]/VarName", "Y"}}},
      {"nested", {{"P/A[0]/Name", "X"}, {"P/A[0]/B[0]/Name", "Y"}},
       {{"P/A[X]/B[Y]/Name", "Y"}, {"P/A[X]/Name", "X"}}},
      {"identity must be a direct child", {{"P/Items[0]/Inner/Name", "X"}, {"P/Items[0]/Count", "3"}},
       {{"P/Items[0]/Count", "3"}, {"P/Items[0]/Inner/Name", "X"}}},
      {"empty identity", {{"P/Items[0]/Name", ""}, {"P/Items[0]/Count", "3"}},
       {{"P/Items[0]/Count", "3"}, {"P/Items[0]/Name", ""}}},
      {"empty scalar", {{"P/Tags[0]", ""}}, {{"P/Tags[=]", ""}}},
      {"leading zeros are never rewritten", {{"P/Items[007]/Name", "X"}}, {{"P/Items[007]/Name", "X"}}},
      {"overflow rows are no index segments", {{"P/Items[4096+]", "<5 more>"}}, {{"P/Items[4096+]", "<5 more>"}}},
      {"repeat counter is per prefix", {{"P/A[0]/Name", "X"}, {"P/B[0]/Name", "X"}},
       {{"P/A[X]/Name", "X"}, {"P/B[X]/Name", "X"}}},
      {"[# outside any index segment", {{"P/M[#k]", "v"}}, {{"P/M[k]", "v"}}},
      {"64-character cut then repeat",
       {{"P/I[0]/Name", std::string(64, 'a') + "1"}, {"P/I[1]/Name", std::string(64, 'a') + "2"}},
       {{"P/I[" + std::string(64, 'a') + "#2]/Name", std::string(64, 'a') + "2"},
        {"P/I[" + std::string(64, 'a') + "]/Name", std::string(64, 'a') + "1"}}},
      // A map's entries are keyed by its keys, integers included: [5] is a
      // key, not a position, and is kept; arrays inside its values are not.
      {"integer map keys are kept",
       {{"P/M", "<map IntProperty -> StructProperty n=2>"},
        {"P/M[5]/Items[0]/Name", "A"},
        {"P/M[7]/Items[0]/Name", "B"}},
       {{"P/M", "<map IntProperty -> StructProperty n=2>"},
        {"P/M[5]/Items[A]/Name", "A"},
        {"P/M[7]/Items[B]/Name", "B"}}},
      {"map inside an array element",
       {{"P/A[0]/Name", "X"}, {"P/A[0]/M", "<map IntProperty -> IntProperty n=1>"}, {"P/A[0]/M[3]", "9"}},
       {{"P/A[X]/M", "<map IntProperty -> IntProperty n=1>"}, {"P/A[X]/M[3]", "9"}, {"P/A[X]/Name", "X"}}},
      // A fixed-size array's elements are positions (an axis, a quality
      // level): kept, whatever their content, also inside an element of a
      // dynamic array; arrays inside them are keyed as ever.
      {"fixed-size array elements are kept",
       {{"P/F", "<fixed array of FloatProperty>"},
        {"P/F[0]", "1.5"},
        {"P/F[1]", "2"},
        {"P/Axes", "<fixed array of StructProperty>"},
        {"P/Axes[0]/Name", "X"},
        {"P/Axes[1]/Name", "Y"},
        {"P/Axes[1]/Tags[0]", "t"}},
       {{"P/Axes", "<fixed array of StructProperty>"},
        {"P/Axes[0]/Name", "X"},
        {"P/Axes[1]/Name", "Y"},
        {"P/Axes[1]/Tags[=t]", "t"},
        {"P/F", "<fixed array of FloatProperty>"},
        {"P/F[0]", "1.5"},
        {"P/F[1]", "2"}}},
      {"fixed-size array inside an array element",
       {{"P/A[0]/Name", "N"}, {"P/A[0]/F", "<fixed array of IntProperty>"}, {"P/A[0]/F[1]", "7"}},
       {{"P/A[N]/F", "<fixed array of IntProperty>"}, {"P/A[N]/F[1]", "7"}, {"P/A[N]/Name", "N"}}},
      // An identity "#3" and element 3 without identity stay apart.
      {"identity beginning with #", {{"P/I[0]/Name", "#3"}, {"P/I[3]/Count", "1"}, {"P/I[3]/Size", "2"}},
       {{"P/I[#3]/Name", "#3"}, {"P/I[3]/Count", "1"}, {"P/I[3]/Size", "2"}}},
      // Only an identity that starts the segment needs its "#" kept from
      // the final "[#" step; a scalar's starts with "=".
      {"scalar beginning with #", {{"P/Tags[0]", "#x"}}, {{"P/Tags[=#x]", "#x"}}},
      // A suffixed repeat never lands on an element whose own identity it is.
      {"suffix does not collide", {{"P/I[0]/Name", "X"}, {"P/I[1]/Name", "X"}, {"P/I[2]/Name", "X#2"}},
       {{"P/I[X#2#2]/Name", "X#2"}, {"P/I[X#2]/Name", "X"}, {"P/I[X]/Name", "X"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flat_rows_of(flatten_properties(property_map_of(c.in))), c.out);
  }
}

TEST(FlattenProperties, EmptyAndDepthBound) {
  EXPECT_TRUE(flatten_properties({}).empty());
  // One scalar nested n levels deep is reached in pass n: keyed at eight
  // levels, left at nine (eight passes at most).
  const std::string eight = "P" + repeat("/L[0]", 8);
  const std::string nine = "P" + repeat("/L[0]", 9);
  EXPECT_EQ(flatten_properties(property_map_of({{eight, "v"}})).begin()->first, "P" + repeat("/L[0]", 7) + "/L[=v]");
  EXPECT_EQ(flatten_properties(property_map_of({{nine, "v"}})).begin()->first, nine);
}

// The keys of each array's elements in their stored order, by the array's
// path as the rows end up: repeats numbered, fallback positions as plain
// indexes, nested arrays under their keyed outer path; an array of fewer
// than two keyed elements, and a set, has no order.
TEST(FlattenProperties, ElementOrders) {
  ArrayOrders orders;
  const PropertyRows flat = flatten_properties(property_map_of({
                                                  {"P/Tags", "<array of NameProperty n=3>"},
                                                  {"P/Tags[0]", "Enemy"},
                                                  {"P/Tags[1]", "Boss"},
                                                  {"P/Tags[2]", "Enemy"},
                                                  {"P/Items[0]/Name", "Sword"},
                                                  {"P/Items[0]/Sub", "<array of StrProperty n=2>"},
                                                  {"P/Items[0]/Sub[0]", "a"},
                                                  {"P/Items[0]/Sub[1]", "b"},
                                                  {"P/Items[1]/X", "1"},
                                                  {"P/Items[1]/Y", "2"},
                                                  {"P/One", "<array of StrProperty n=1>"},
                                                  {"P/One[0]", "x"},
                                                  // Not an array's row: a set's.
                                                  {"P/Set", "<set of StrProperty n=2>"},
                                                  {"P/Set[0]", "x"},
                                                  {"P/Set[1]", "y"},
                                                  {"P/Points[0]/X", "1"},
                                                  {"P/Points[0]/Y", "1"},
                                                  {"P/Points[1]/X", "2"},
                                                  {"P/Points[1]/Y", "2"},
                                              }),
                                              &orders);
  EXPECT_EQ(flat.count("P/Items[Sword]/Sub[=b]"), 1u);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& a : orders.arrays) found.emplace_back(a.path, orders.keys.substr(a.offset, a.size));
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"P/Items[Sword]/Sub", "[=a][=b]"},
                       {"P/Tags", "[=Enemy][=Boss][=Enemy#2]"},
                   }));
  EXPECT_EQ(orders.find("P/Tags"), std::optional<std::string_view>("[=Enemy][=Boss][=Enemy#2]"));
  EXPECT_EQ(orders.find("P/Items"), std::nullopt);
}

}  // namespace
}  // namespace tw::uasset
