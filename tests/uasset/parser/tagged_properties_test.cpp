/*
 * Checks the decoding of tagged property streams by writing small ones byte by byte and comparing
 * what comes back: the rows of path and text, the error message and, in some cases, the position
 * where reading stopped. Writer and reader share a NameTable and a version, since tags hold name
 * indexes and their fields depend on the version. The names must therefore be in the table before
 * the stream is read, so the stream is written first and read after. Two tests call
 * read_property_type_name and read_tagged_properties directly, to reach limits on counts, nodes,
 * depth and list size without a full stream.
 */
#include "uasset/parser/tagged_properties.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/package_writer.hpp"
#include "uasset/parser/property_values.hpp"
#include "uasset/parser/property_test_support.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::NameTable;
using test::PackageVersions;
using test::PropertyStream;
using test::type;
using testing::Rows;
using testing::context_for;
using testing::run_stream;

// The layout changes between 1011 and 1012: from 1012 on a tag spells its type as a tree of names
// and puts optional fields behind a flags byte. A test that loops over these three must give the
// same rows in both layouts.
const PackageVersions kLayouts[] = {PackageVersions::unreal4(), PackageVersions::unreal5(1011),
                                    PackageVersions::unreal5(1012)};

TEST(TaggedProperties, StreamStartingWithNoneIsEmpty) {
  for (const auto& v : kLayouts) {
    NameTable names;
    PropertyStream s(names, v);
    s.none();
    auto r = run_stream(context_for(names, v), s.bytes());
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    EXPECT_TRUE(r.rows.empty());
    // A name is two 32-bit values, an index and a number, so the closing None takes 8 bytes and is
    // consumed.
    EXPECT_EQ(r.position, 8u);
  }
}

TEST(TaggedProperties, PathsNumbersAndRepeatedNames) {
  for (const auto& v : kLayouts) {
    SCOPED_TRACE(v.ue5);
    NameTable names;
    PropertyStream s(names, v);
    s.prop("Speed", type("IntProperty"), test::i32_bytes(7));
    // The last argument is the name's number, stored one higher than the suffix shown: 1 reads as
    // Pin_0, while 0 means no suffix at all.
    s.prop("Pin", type("IntProperty"), test::i32_bytes(1), false, 1);
    // Tags that repeat a name without an array index stay separate rows with the same path, in
    // stream order; none replaces an earlier one.
    for (int i = 0; i < 3; ++i) s.prop("Fixed", type("IntProperty"), test::i32_bytes(10 + i));
    // A bool's value travels in the tag itself, so its value bytes are empty and the flag argument
    // carries it.
    s.prop("On", type("BoolProperty"), "", true);
    s.prop("Off", type("BoolProperty"), "", false);
    s.none();
    auto r = run_stream(context_for(names, v), s.bytes());
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    EXPECT_EQ(r.rows, (Rows{{"Obj(C)/Speed", "7"},
                            {"Obj(C)/Pin_0", "1"},
                            {"Obj(C)/Fixed", "10"},
                            {"Obj(C)/Fixed", "11"},
                            {"Obj(C)/Fixed", "12"},
                            {"Obj(C)/On", "true"},
                            {"Obj(C)/Off", "false"}}));
    EXPECT_EQ(r.position, s.bytes().size());
  }
}

TEST(TaggedProperties, EmptyPrefixUsesTheNameAlone) {
  NameTable names;
  PropertyStream s(names, PackageVersions::unreal4());
  s.prop("A", type("IntProperty"), test::i32_bytes(1)).none();
  // With no prefix the separator goes too: the path is "A", not "/A".
  auto r = run_stream(context_for(names, PackageVersions::unreal4()), s.bytes(), "");
  EXPECT_EQ(r.rows, (Rows{{"A", "1"}}));
}

TEST(TaggedProperties, StreamFailures) {
  const PackageVersions v = PackageVersions::unreal4();
  struct Row {
    const char* name;
    std::function<void(PropertyStream&)> write;
    std::string error;
    Rows rows;
  };
  // Rows read before a failure are kept, as the first case shows. Its offset adds up as name 8,
  // type 8, size 4, array index 4, property GUID byte 1 and value 4, which is 29, where the next
  // tag's name should start. INT32_MIN has its own case because it has no positive counterpart in
  // 32 bits. The bad index is written raw, which adds no name, so the table is still empty.
  const Row rows[] = {
      {"no terminating None", [](PropertyStream& s) { s.prop("A", type("IntProperty"), test::i32_bytes(1)); },
       "unexpected end of file at offset 29 (need 4 bytes)", {{"Obj(C)/A", "1"}}},
      {"negative size", [](PropertyStream& s) { s.tag_with_size("A", type("IntProperty"), -4); },
       "negative property size -4 for Obj(C)/A", {}},
      {"most negative size", [](PropertyStream& s) { s.tag_with_size("A", type("IntProperty"), INT32_MIN); },
       "negative property size -2147483648 for Obj(C)/A", {}},
      {"value overruns",
       [](PropertyStream& s) { s.tag_with_size("A", type("IntProperty"), 100).raw(test::i32_bytes(1)); },
       "value overruns payload for Obj(C)/A", {}},
      {"bad name index", [](PropertyStream& s) { s.raw(ByteWriter().fname_raw(5, 0).bytes()); },
       "FName index 5 out of range (table has 0)", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NameTable names;
    PropertyStream s(names, v);
    r.write(s);
    auto res = run_stream(context_for(names, v), s.bytes());
    EXPECT_EQ(res.status.error(), r.error);
    EXPECT_EQ(res.rows, r.rows);
  }
}

// The tag fields that appear at each version boundary.
TEST(TaggedProperties, VersionBoundariesOfTheOlderLayout) {
  struct Row {
    std::int32_t ue4;
    bool struct_guid;
    bool property_guid_byte;
  };
  // The rows sit in pairs on either side of a change: 441 adds the struct GUID and 503 adds the
  // property GUID byte.
  const Row rows[] = {{440, false, false}, {441, true, false}, {502, true, false}, {503, true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ue4);
    NameTable names;
    ByteWriter w(&names);
    // The size of 12 covers just the three floats. The struct name and the GUIDs belong to the tag
    // and are not counted, so a GUID wrongly skipped or expected would shift the floats and the
    // None after them.
    w.fname("Where").fname("StructProperty").i32(12).i32(0).fname("Vector3f");
    if (r.struct_guid) w.zeros(16);
    if (r.property_guid_byte) w.u8(1).zeros(16);  // a property GUID follows a non-zero byte
    w.f32(1).f32(2).f32(3);
    w.fname("None");
    PackageVersions v{-7, r.ue4, 0};
    auto res = run_stream(context_for(names, v), w.bytes());
    ASSERT_TRUE(res.status.ok()) << res.status.error();
    EXPECT_EQ(res.rows, (Rows{{"Obj(C)/Where", "Vector3f(1, 2, 3)"}}));
  }
}

TEST(TaggedProperties, TypeNameLayoutFlags) {
  NameTable names;
  // 0x17 is 1 + 2 + 4 + 16, so the index 3, the 16 GUID bytes and the extension byte follow the
  // flags in that order, and the bool is true with a size of 0. The first zero after the type name
  // is its count of inner types, the second is the size.
  ByteWriter w(&names);
  // Flags: array index (bit 0), property GUID (bit 1), extension byte (bit 2), bool true (bit 4).
  w.fname("Flag").fname("BoolProperty").i32(0).i32(0).u8(0x17).i32(3).zeros(16).u8(9);
  w.fname("None");
  auto res = run_stream(context_for(names, PackageVersions::unreal5(1012)), w.bytes());
  ASSERT_TRUE(res.status.ok()) << res.status.error();
  // Element 3 of a fixed-size array.
  EXPECT_EQ(res.rows, (Rows{{"Obj(C)/Flag", "<fixed array of BoolProperty>"}, {"Obj(C)/Flag[3]", "true"}}));
}

// A fixed-size array property is one tag per element, same name: each
// element keeps its index, in the older layout's index field and in the
// type-name layout's flagged index alike.
TEST(TaggedProperties, FixedSizeArrayElementsKeepTheirIndexes) {
  // 440 is added to the usual layouts because its tags have neither a struct GUID nor a property
  // GUID byte.
  const PackageVersions layouts[] = {PackageVersions{-7, 440, 0}, PackageVersions::unreal4(),
                                     PackageVersions::unreal5(1011), PackageVersions::unreal5(1012)};
  for (const auto& v : layouts) {
    SCOPED_TRACE(::testing::Message() << v.ue4 << "/" << v.ue5);
    NameTable names;
    auto element = [&](std::int32_t index) {
      test::TagOptions o;
      o.array_index = index;
      // The struct's value is then a tagged stream of its own, ended by None, which is what axis
      // writes.
      o.binary_struct = false;
      return o;
    };
    // An axis holds a fixed-size array of its own.
    auto axis = [&](float max) {
      // The inner stream needs the same name table and version as the outer one, as its bytes are
      // placed there unchanged and read in the same context.
      PropertyStream inner(names, v);
      inner.prop("Max", type("FloatProperty"), test::f32_bytes(max));
      inner.prop("Grid", type("IntProperty"), test::i32_bytes(3), element(0));
      inner.prop("Grid", type("IntProperty"), test::i32_bytes(4), element(1));
      inner.none();
      return inner.bytes();
    };
    PropertyStream s(names, v);
    s.prop("Counts", type("IntProperty"), test::i32_bytes(10), element(0));
    s.prop("Counts", type("IntProperty"), test::i32_bytes(11), element(1));
    s.prop("Axes", test::struct_type("BlendParameter"), axis(180), element(0));
    s.prop("Axes", test::struct_type("BlendParameter"), axis(1), element(1));
    s.prop("Sparse", type("FloatProperty"), test::f32_bytes(0.5f), element(2));  // elements 0 and 1 left out
    // Index 0 alone cannot be told from an ordinary property, so this one is expected as plain
    // "Single", without "[0]".
    s.prop("Single", type("IntProperty"), test::i32_bytes(5), element(0));
    s.none();
    auto r = run_stream(context_for(names, v), s.bytes());
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    // An array shows itself only at the first index above 0. The row for the whole array therefore
    // comes just before that element, and the earlier element 0 gets its "[0]", as do the paths
    // below it: Axes[0]/Max. Sparse has no element 0, so its array row comes first.
    EXPECT_EQ(r.rows, (Rows{{"Obj(C)/Counts[0]", "10"},
                            {"Obj(C)/Counts", "<fixed array of IntProperty>"},
                            {"Obj(C)/Counts[1]", "11"},
                            {"Obj(C)/Axes[0]", "<struct BlendParameter>"},
                            {"Obj(C)/Axes[0]/Max", "180"},
                            {"Obj(C)/Axes[0]/Grid[0]", "3"},
                            {"Obj(C)/Axes[0]/Grid", "<fixed array of IntProperty>"},
                            {"Obj(C)/Axes[0]/Grid[1]", "4"},
                            {"Obj(C)/Axes", "<fixed array of StructProperty>"},
                            {"Obj(C)/Axes[1]", "<struct BlendParameter>"},
                            {"Obj(C)/Axes[1]/Max", "1"},
                            {"Obj(C)/Axes[1]/Grid[0]", "3"},
                            {"Obj(C)/Axes[1]/Grid", "<fixed array of IntProperty>"},
                            {"Obj(C)/Axes[1]/Grid[1]", "4"},
                            {"Obj(C)/Sparse", "<fixed array of FloatProperty>"},
                            {"Obj(C)/Sparse[2]", "0.5"},
                            {"Obj(C)/Single", "5"}}));
    EXPECT_EQ(r.position, s.bytes().size());
  }
}

TEST(ReadPropertyTypeName, CountsDepthAndPruning) {
  NameTable names;
  names.index("None");
  struct Row {
    const char* name;
    std::function<void(ByteWriter&)> write;
    std::string error;
  };
  // A node is a name and a count of inner nodes, which follow it directly, each with its own inner
  // nodes before the next sibling.
  auto node = [](ByteWriter& w, const std::string& name, std::int32_t n) { w.fname(name).i32(n); };
  // 16 inner types is the largest count accepted. The two bad counts are refused before any inner
  // node is read, as none is written here. The node cap case keeps within the count and depth
  // limits, with 16 per node and four levels, and fails on its total of 4369 nodes.
  const Row rows[] = {
      {"sixteen parameters",
       [&](ByteWriter& w) {
         node(w, "X", 16);
         for (int i = 0; i < 16; ++i) node(w, "P", 0);
       },
       ""},
      {"seventeen parameters", [&](ByteWriter& w) { node(w, "X", 17); },
       "implausible FPropertyTypeName inner count 17"},
      {"negative count", [&](ByteWriter& w) { node(w, "X", -1); }, "implausible FPropertyTypeName inner count -1"},
      {"twenty-five levels",
       [&](ByteWriter& w) {
         for (int i = 0; i < 25; ++i) node(w, "N", 1);
       },
       "FPropertyTypeName nesting too deep"},
      {"node cap",
       [&](ByteWriter& w) {
         // 16 x 16 x 16 = 4096 leaves below 273 inner nodes.
         node(w, "R", 16);
         for (int a = 0; a < 16; ++a) {
           node(w, "A", 16);
           for (int b = 0; b < 16; ++b) {
             node(w, "B", 16);
             for (int c = 0; c < 16; ++c) node(w, "C", 0);
           }
         }
       },
       "FPropertyTypeName has too many nodes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each case adds names to its own copy, so no case depends on what an earlier one wrote.
    NameTable local = names;
    ByteWriter w(&local);
    r.write(w);
    PackageCursor c(w.bytes());
    auto t = read_property_type_name(c, local.names(), 0);
    if (r.error.empty()) {
      ASSERT_TRUE(t.ok()) << t.error();
      // The declared count is kept though just two parameters are stored. The other 14 must still
      // be read past, or the cursor would stop short of the end: 17 nodes of 12 bytes are 204.
      EXPECT_EQ(t->param_count, 16u);
      EXPECT_EQ(t->params.size(), 2u);  // only what a tag can use is kept
      EXPECT_EQ(c.position(), w.size());
    } else {
      EXPECT_EQ(t.error(), r.error);
    }
  }
}

TEST(TaggedProperties, NestingAndEntryCaps) {
  NameTable names;
  const PackageVersions v = PackageVersions::unreal4();
  PropertyStream s(names, v);
  s.none();
  PackageContext ctx = context_for(names, v);
  {
    // Passing the depth in tests the limit without writing 25 nested structs. Even a stream
    // holding nothing but None is refused at this depth.
    PackageCursor c(s.bytes());
    EntryList entries;
    EXPECT_EQ(read_tagged_properties(c, ctx, "P", entries, 25).error(), "property nesting too deep");
  }
  {
    PackageCursor c(s.bytes());
    // The list arrives already filled, so the cap covers what the caller had in it as well as new
    // rows. Exactly at the cap is still fine here because None adds no row.
    EntryList entries(kMaxEntriesPerList + 1);
    EXPECT_EQ(read_tagged_properties(c, ctx, "P", entries, 0).error(), "property cap exceeded");
    EntryList at_cap(kMaxEntriesPerList);
    PackageCursor c2(s.bytes());
    EXPECT_TRUE(read_tagged_properties(c2, ctx, "P", at_cap, 0).ok());
  }
}

TEST(TaggedProperties, LongNameInEveryPathStopsAtTheBudget) {
  // One long name reused by every tag would make each path long; the total
  // of decoded text is bounded and the stream says so.
  NameTable names;
  const PackageVersions v = PackageVersions::unreal4();
  PropertyStream s(names, v);
  const std::string long_name(60'000, 'n');
  for (int i = 0; i < 200; ++i) s.prop(long_name, type("IntProperty"), test::i32_bytes(i));
  s.none();
  PackageContext ctx = context_for(names, v);
  // A path is 7 bytes of prefix plus 60,000 of name, so about 16 fit in the budget. The bound of
  // 20 rows below leaves a little slack, far under the 200 tags written.
  TextBudget budget(1'000'000);
  ctx.budget = &budget;
  auto r = run_stream(ctx, s.bytes());
  EXPECT_EQ(r.status.error(), "decoded text budget exceeded");
  EXPECT_LT(r.rows.size(), 20u);
}

TEST(TaggedProperties, PathCap) {
  NameTable names;
  const PackageVersions v = PackageVersions::unreal4();
  PropertyStream s(names, v);
  // The name alone fills the cap and the prefix takes the path 7 bytes past it. A property's own
  // path being too long fails the stream, unlike an element's path in the next test.
  s.prop(std::string(kMaxPathBytes, 'n'), type("IntProperty"), test::i32_bytes(1)).none();
  auto r = run_stream(context_for(names, v), s.bytes());
  EXPECT_EQ(r.status.error(), "property path too long");
}

// An element's path is capped as any path: one that just fits is a row,
// one a byte over makes the container undecoded, shown by its bytes alone.
TEST(TaggedProperties, ElementPathCap) {
  const std::string prefix = "Obj(C)/";
  struct Case {
    const char* name;
    test::TypeDesc type;
    std::string bytes;
    std::string shown;
    std::string element;  // after the container's path
  };
  // The array's bytes are its count and one value. The map has one more leading value, zero here,
  // before its count of 1, key 42 and value 7; its element is named by the key, not by position.
  const Case cases[] = {
      {"array", test::array_of(type("IntProperty")), ByteWriter().i32(1).i32(7).bytes(), "<array of IntProperty n=1>",
       "[0]"},
      {"map", test::map_of(type("IntProperty"), type("IntProperty")), ByteWriter().i32(0).i32(1).i32(42).i32(7).bytes(),
       "<map IntProperty -> IntProperty n=1>", "[42]"},
  };
  for (const Case& c : cases) {
    for (const std::size_t over : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(over));
      NameTable names;
      const PackageVersions v = PackageVersions::unreal4();
      PropertyStream s(names, v);
      // The element's path is the cap, or a byte past it.
      const std::string name(kMaxPathBytes - prefix.size() - c.element.size() + over, 'n');
      s.prop(name, c.type, c.bytes).none();
      auto r = run_stream(context_for(names, v), s.bytes());
      // The stream succeeds in both rounds: an element path over the cap costs the container its
      // decoded form, not the properties around it.
      ASSERT_TRUE(r.status.ok()) << r.status.error();
      ASSERT_FALSE(r.rows.empty());
      EXPECT_EQ(r.rows.front().first, prefix + name);
      if (over == 0) {
        EXPECT_EQ(r.rows, (Rows{{prefix + name, c.shown}, {prefix + name + c.element, "7"}}));
      } else {
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_NE(r.rows.front().second.find("undecoded"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace tw::uasset
