/*
 * Writes one property at a time into a tagged stream, reads it back and compares the path and text
 * rows that come out. decode_one builds the stream and puts a plain int behind the property, so a
 * value that makes the reader lose its place also spoils the row after it. expect_rows turns a
 * case's short texts into the reader's full ones, using the bytes just written. Struct arrays and
 * deep nesting build their expectations by hand, because there the number of rows is itself
 * checked.
 */
#include "uasset/parser/property_values.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/package_writer.hpp"
#include "uasset/parser/property_test_support.hpp"

namespace tw::uasset {
namespace {

using test::array_of;
using test::ByteWriter;
using test::map_of;
using test::NameTable;
using test::PackageVersions;
using test::PropertyStream;
using test::struct_type;
using test::type;
using test::TypeDesc;
using testing::Rows;
using testing::context_for;
using testing::run_stream;

// One property written by `value`, decoded under the versions; the rows it
// gave and the stream's status.
struct ValueCase {
  const char* name;
  TypeDesc type;
  // Called with a writer taken from the stream under test, so the names it writes get indexes in
  // the same table as the names in the tags.
  std::function<void(ByteWriter&)> value;
  // Left incomplete on purpose: expect_rows appends the "After" row and adds fingerprints to texts
  // such as "<FieldPath 6B>" and to the row past a cap.
  Rows rows;
  // Goes into the tag, not the value. A bool property has no value bytes, so its text "true" can
  // come only from here.
  bool bool_value = false;
  // The bytes at the value's end that a row past a cap shows by their
  // fingerprint.
  std::size_t overflow_bytes = 0;
};

// The int of 99 behind the property proves that the reader resumes at the next tag whatever it
// made of the value: an int written with eight bytes still has to give "4" and then "99". The raw
// value bytes are handed out through value_out because the expected fingerprints are computed from
// them.
testing::StreamResult decode_one(const ValueCase& c, const PackageVersions& v, PackageContext* ctx_out = nullptr,
                                 std::string* value_out = nullptr) {
  NameTable names;
  names.index("None");
  PropertyStream s(names, v);
  ByteWriter value = s.value();
  c.value(value);
  if (value_out) *value_out = value.bytes();
  s.prop("P", c.type, value.bytes(), c.bool_value);
  s.prop("After", type("IntProperty"), test::i32_bytes(99));
  s.none();
  // Built after both properties are written, since writing them is what fills the name table; a
  // context taken earlier could miss names the stream refers to.
  PackageContext ctx = context_for(names, v);
  // Object references are signed: -1 is the first import ("Actor"), 1 is the first export ("Self")
  // and 0 is None. The delegate cases use the same numbering.
  ctx.imports = {{"Class", "Actor"}};
  ctx.export_names = {"Self"};
  if (ctx_out) *ctx_out = ctx;
  return run_stream(ctx, s.bytes());
}

void expect_rows(const ValueCase& c, const PackageVersions& v) {
  std::string value;
  auto r = decode_one(c, v, nullptr, &value);
  // A fatal assertion leaves only this helper, so a caller's loop still goes on to its next case.
  ASSERT_TRUE(r.status.ok()) << r.status.error();
  // A value shown by its type and size carries the fingerprint of its bytes.
  Rows expect = c.rows;
  for (auto& [path, text] : expect) {
    // Restricted to the property's own path, because the fingerprint made here covers the whole
    // value. "<IntProperty 2B undecoded>" gains that of the two bytes written for it. A case that
    // needs the fingerprint of only part of its value supplies the finished text itself.
    if (path == "Obj(C)/P" && testing::shown_by_size(text)) text = testing::with_fingerprint(text, value);
    // The row for elements past a cap covers the tail of the value. For 5000 ints that is 904 * 4
    // = 3616 bytes, cut from the end of 4 + 5000 * 4 = 20004.
    if (path.ends_with("+]")) text = testing::with_fingerprint(text, value.substr(value.size() - c.overflow_bytes));
  }
  expect.emplace_back("Obj(C)/After", "99");
  EXPECT_EQ(r.rows, expect);
}

TEST(PropertyValues, ScalarTextsInBothLayouts) {
  // Size helps decide the reading: a byte or enum property of one byte prints a number, one
  // holding a name prints the name. An int of two bytes is refused, while one of eight is read
  // from its first four. A name's stored number is one above the suffix shown, so "Bob" with 2
  // prints as "Bob_1".
  const ValueCase cases[] = {
      {"bool reads nothing", type("BoolProperty"), [](ByteWriter&) {}, {{"Obj(C)/P", "true"}}, true},
      {"int8", type("Int8Property"), [](ByteWriter& w) { w.i8(-5); }, {{"Obj(C)/P", "-5"}}},
      {"int16", type("Int16Property"), [](ByteWriter& w) { w.i16(-300); }, {{"Obj(C)/P", "-300"}}},
      {"int", type("IntProperty"), [](ByteWriter& w) { w.i32(INT32_MIN); }, {{"Obj(C)/P", "-2147483648"}}},
      {"int64", type("Int64Property"), [](ByteWriter& w) { w.i64(INT64_MIN); },
       {{"Obj(C)/P", "-9223372036854775808"}}},
      {"uint16", type("UInt16Property"), [](ByteWriter& w) { w.u16(65535); }, {{"Obj(C)/P", "65535"}}},
      {"uint32", type("UInt32Property"), [](ByteWriter& w) { w.u32(4294967295u); }, {{"Obj(C)/P", "4294967295"}}},
      {"uint64 prints unsigned", type("UInt64Property"), [](ByteWriter& w) { w.u64(UINT64_MAX); },
       {{"Obj(C)/P", "18446744073709551615"}}},
      {"float 0.1", type("FloatProperty"), [](ByteWriter& w) { w.f32(0.1f); }, {{"Obj(C)/P", "0.1"}}},
      {"float 100", type("FloatProperty"), [](ByteWriter& w) { w.f32(100.0f); }, {{"Obj(C)/P", "100"}}},
      {"float 1e-7", type("FloatProperty"), [](ByteWriter& w) { w.f32(1e-7f); }, {{"Obj(C)/P", "0"}}},
      {"double", type("DoubleProperty"), [](ByteWriter& w) { w.f64(-2.5); }, {{"Obj(C)/P", "-2.5"}}},
      {"byte size 1", type("ByteProperty", {type("None")}), [](ByteWriter& w) { w.u8(200); }, {{"Obj(C)/P", "200"}}},
      {"byte as enum name", type("ByteProperty", {type("EColor")}), [](ByteWriter& w) { w.fname("EColor::Red"); },
       {{"Obj(C)/P", "EColor::Red"}}},
      {"enum size 1", type("EnumProperty", {type("E")}), [](ByteWriter& w) { w.u8(3); }, {{"Obj(C)/P", "3"}}},
      {"enum name", type("EnumProperty", {type("E")}), [](ByteWriter& w) { w.fname("E::B"); }, {{"Obj(C)/P", "E::B"}}},
      {"name", type("NameProperty"), [](ByteWriter& w) { w.fname("Bob", 2); }, {{"Obj(C)/P", "Bob_1"}}},
      {"string", type("StrProperty"), [](ByteWriter& w) { w.fstring("caf\xC3\xA9"); }, {{"Obj(C)/P", "\"caf\xC3\xA9\""}}},
      {"text", type("TextProperty"), [](ByteWriter& w) { w.text_base("Hi"); }, {{"Obj(C)/P", "\"Hi\""}}},
      {"object import", type("ObjectProperty"), [](ByteWriter& w) { w.i32(-1); }, {{"Obj(C)/P", "'Actor'"}}},
      {"object none", type("ObjectProperty"), [](ByteWriter& w) { w.i32(0); }, {{"Obj(C)/P", "None"}}},
      {"class export", type("ClassProperty"), [](ByteWriter& w) { w.i32(1); }, {{"Obj(C)/P", "'Self'"}}},
      {"delegate", type("DelegateProperty"), [](ByteWriter& w) { w.i32(1).fname("OnHit"); },
       {{"Obj(C)/P", "'Self'.OnHit"}}},
      {"multicast", type("MulticastInlineDelegateProperty"),
       [](ByteWriter& w) { w.i32(2).i32(1).fname("A").i32(0).fname("B"); },
       {{"Obj(C)/P", "<delegates n=2>"}, {"Obj(C)/P[0]", "'Self'.A"}, {"Obj(C)/P[1]", "None.B"}}},
      {"field path", type("FieldPathProperty"), [](ByteWriter& w) { w.zeros(6); }, {{"Obj(C)/P", "<FieldPath 6B>"}}},
      {"unknown type", type("WeakObjectProperty"), [](ByteWriter& w) { w.zeros(4); },
       {{"Obj(C)/P", "<WeakObjectProperty 4B>"}}},
      {"int of size 2 is undecoded", type("IntProperty"), [](ByteWriter& w) { w.u16(1); },
       {{"Obj(C)/P", "<IntProperty 2B undecoded>"}}},
      {"value bytes left over are skipped", type("IntProperty"), [](ByteWriter& w) { w.i32(4).i32(0); },
       {{"Obj(C)/P", "4"}}},
  };
  // The two versions lay out their tags differently but not these values, so one table of expected
  // rows serves both.
  for (const auto& v : {PackageVersions::unreal4(), PackageVersions::unreal5(1012)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " @ " + std::to_string(v.ue5));
      expect_rows(c, v);
    }
  }
}

TEST(PropertyValues, SoftObjectPathsByVersion) {
  struct Row {
    // context_for passes on a UE5 version only for legacy -8 or -9, so the rows with -7 are read
    // purely by their UE4 version.
    PackageVersions v;
    std::function<void(ByteWriter&)> value;
    const char* text;
  };
  // The stored form shrinks with age: package name, asset name and sub-path string at UE5 1007,
  // one joined name and a sub-path string at UE4 510, a single string at 509. A sub-path is joined
  // with a colon, and an empty one adds none.
  const Row rows[] = {
      {PackageVersions::unreal5(1007), [](ByteWriter& w) { w.fname("/Game/Hero").fname("Hero").fstring(""); },
       "/Game/Hero.Hero"},
      {PackageVersions::unreal5(1007), [](ByteWriter& w) { w.fname("/Game/Hero").fname("Hero").fstring("Mesh"); },
       "/Game/Hero.Hero:Mesh"},
      {PackageVersions{-7, 510, 0}, [](ByteWriter& w) { w.fname("/Game/Hero.Hero").fstring("Sub"); },
       "/Game/Hero.Hero:Sub"},
      {PackageVersions{-7, 509, 0}, [](ByteWriter& w) { w.fstring("/Game/Old.Old"); }, "/Game/Old.Old"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    expect_rows({"soft", type("SoftObjectProperty"), r.value, {{"Obj(C)/P", r.text}}}, r.v);
  }
}

TEST(PropertyValues, Containers) {
  // Elements equal their own index, so an element read from a wrong offset shows up as a wrong
  // number.
  auto ints = [](int n) {
    return [n](ByteWriter& w) {
      w.i32(n);
      for (int i = 0; i < n; ++i) w.i32(i);
    };
  };
  // Ints are shown up to 4096 elements, which leaves 5000 - 4096 = 904 for the closing row. The
  // header still gives the full count.
  Rows big_array{{"Obj(C)/P", "<array of IntProperty n=5000>"}};
  for (int i = 0; i < 4096; ++i) big_array.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", std::to_string(i));
  big_array.emplace_back("Obj(C)/P[4096+]", "<904 more elements not decoded>");

  // Names in a set stop at 256 elements, far below the cap for an int array, leaving 300 - 256 =
  // 44.
  Rows names_set{{"Obj(C)/P", "<set of NameProperty n=300>"}};
  for (int i = 0; i < 256; ++i) names_set.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", "N");
  names_set.emplace_back("Obj(C)/P[256+]", "<44 more elements not decoded>");

  // Map rows are labelled by key, not by position. The paths look like indexes only because the
  // keys written are 0 to 299; the string-key case shows "Key" twice, since duplicate keys both
  // keep their row.
  Rows big_map{{"Obj(C)/P", "<map IntProperty -> IntProperty n=300>"}};
  for (int i = 0; i < 256; ++i) big_map.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", "7");
  big_map.emplace_back("Obj(C)/P[256+]", "<44 more entries not decoded>");

  // Delegate lists also stop at 256 but add no closing row for the other 44, so this case leaves
  // overflow_bytes at 0.
  Rows bindings{{"Obj(C)/P", "<delegates n=300>"}};
  for (int i = 0; i < 256; ++i) bindings.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", "None.F");

  // A container that fails partway keeps none of its elements: a count of 3 with a single int
  // behind it gives one undecoded row of 4 + 4 = 8 bytes and no "[0]". Where elements are merely
  // not shown, as in an array of arrays, the header stays and the fingerprint covers the bytes
  // after the count.
  const ValueCase cases[] = {
      {"int array", array_of(type("IntProperty")), ints(2),
       {{"Obj(C)/P", "<array of IntProperty n=2>"}, {"Obj(C)/P[0]", "0"}, {"Obj(C)/P[1]", "1"}}},
      {"int array over the cap", array_of(type("IntProperty")), ints(5000), big_array, false, 904 * 4},
      {"uint64 elements print unsigned", array_of(type("UInt64Property")),
       [](ByteWriter& w) { w.i32(1).u64(UINT64_MAX); },
       {{"Obj(C)/P", "<array of UInt64Property n=1>"}, {"Obj(C)/P[0]", "18446744073709551615"}}},
      // Elements that get no rows are shown by the fingerprint of their bytes.
      {"array of arrays", array_of(array_of(type("IntProperty"))), [](ByteWriter& w) { w.i32(1).i32(0); },
       {{"Obj(C)/P", testing::with_fingerprint("<array of ArrayProperty n=1>", test::i32_bytes(0))}}},
      {"array without inner type", type("ArrayProperty"), [](ByteWriter& w) { w.i32(0); },
       {{"Obj(C)/P", "<array of  n=0>"}}},
      {"text array", array_of(type("TextProperty")), [](ByteWriter& w) { w.i32(1).text_base("t"); },
       {{"Obj(C)/P", "<array of TextProperty n=1>"}, {"Obj(C)/P[0]", "\"t\""}}},
      {"byte array of bytes", array_of(type("ByteProperty")),
       [](ByteWriter& w) { w.i32(10).raw("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"); },
       [] {
         // Ten bytes left for ten elements means one byte each, so they print as numbers.
         Rows r{{"Obj(C)/P", "<array of ByteProperty n=10>"}};
         for (int i = 0; i < 10; ++i) r.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", std::to_string(i + 1));
         return r;
       }()},
      {"byte array of names", array_of(type("ByteProperty")),
       [](ByteWriter& w) {
         // Eighty bytes for ten elements means an eight-byte name each. The sixteen bytes of the
         // next case match neither 10 nor 80, so it gets a header and no elements.
         w.i32(10);
         for (int i = 0; i < 10; ++i) w.fname("E::V");
       },
       [] {
         Rows r{{"Obj(C)/P", "<array of ByteProperty n=10>"}};
         for (int i = 0; i < 10; ++i) r.emplace_back("Obj(C)/P[" + std::to_string(i) + "]", "E::V");
         return r;
       }()},
      {"byte array fitting neither width", array_of(type("ByteProperty")), [](ByteWriter& w) { w.i32(10).zeros(16); },
       {{"Obj(C)/P", testing::with_fingerprint("<array of ByteProperty n=10>", std::string(16, '\0'))}}},
      {"implausible array count", array_of(type("IntProperty")), [](ByteWriter& w) { w.i32(1'000'001); },
       {{"Obj(C)/P", "<ArrayProperty 4B undecoded>"}}},
      {"element past the value", array_of(type("IntProperty")), [](ByteWriter& w) { w.i32(3).i32(1); },
       {{"Obj(C)/P", "<ArrayProperty 8B undecoded>"}}},
      {"set of names", type("SetProperty", {type("NameProperty")}),
       [](ByteWriter& w) {
         // A list of removed elements comes before the live ones. "Gone" must be read past without
         // a row, or the count of 300 would be taken from the wrong place.
         w.i32(1).fname("Gone").i32(300);
         for (int i = 0; i < 300; ++i) w.fname("N");
       },
       names_set, false, 44 * 8},
      {"map with string keys", map_of(type("StrProperty"), type("IntProperty")),
       [](ByteWriter& w) { w.i32(0).i32(2).fstring("Key").i32(1).fstring("Key").i32(2); },
       {{"Obj(C)/P", "<map StrProperty -> IntProperty n=2>"}, {"Obj(C)/P[\"Key\"]", "1"}, {"Obj(C)/P[\"Key\"]", "2"}}},
      {"map over the cap", map_of(type("IntProperty"), type("IntProperty")),
       [](ByteWriter& w) {
         // The leading 0 is an empty list of removed keys. Entries are a four-byte key and a
         // four-byte value, hence 44 * 8 bytes past the cap.
         w.i32(0).i32(300);
         for (int i = 0; i < 300; ++i) w.i32(i).i32(7);
       },
       big_map, false, 44 * 8},
      {"map with struct keys is undecoded", map_of(struct_type("Vector"), type("IntProperty")),
       [](ByteWriter& w) { w.i32(0).i32(1).zeros(16); }, {{"Obj(C)/P", "<MapProperty 24B undecoded>"}}},
      {"map with guid keys", map_of(struct_type("Guid"), type("IntProperty")),
       [](ByteWriter& w) { w.i32(0).i32(1).raw(std::string(16, '\xab')).i32(5); },
       {{"Obj(C)/P", "<map StructProperty -> IntProperty n=1>"},
        {"Obj(C)/P[Guid(abababababababababababababababab)]", "5"}}},
      {"implausible map count", map_of(type("IntProperty"), type("IntProperty")),
       [](ByteWriter& w) { w.i32(0).i32(-1); }, {{"Obj(C)/P", "<MapProperty 8B undecoded>"}}},
      {"multicast over the cap", type("MulticastDelegateProperty"),
       [](ByteWriter& w) {
         w.i32(300);
         for (int i = 0; i < 300; ++i) w.i32(0).fname("F");
       },
       bindings},
      {"implausible delegate count", type("MulticastDelegateProperty"), [](ByteWriter& w) { w.i32(-2); },
       {{"Obj(C)/P", "<MulticastDelegateProperty 4B undecoded>"}}},
  };
  // Key and value struct names only reach the tag in the type-name layout.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rows(c, PackageVersions::unreal5(1012));
  }
}

TEST(PropertyValues, StructArraysInBothLayouts) {
  // The older layout writes an inner tag before the elements.
  auto write = [](ByteWriter& w, const PackageVersions& v, int count) {
    w.i32(count);
    if (v.ue5 <= 1011) {
      // The inner tag's size field is written as 0, so these cases pass only if the reader does
      // not rely on it to find the end of the elements.
      w.fname("P").fname("StructProperty").i32(0).i32(0).fname("ItemData").zeros(16).u8(0);
    }
    // One element is 8 + 8 + 4 + 4 + 1 + 4 + 8 = 37 bytes: name, type, size, index, a flag byte,
    // the int and the closing "None".
    for (int i = 0; i < count; ++i) w.fname("Name").fname("IntProperty").i32(4).i32(0).u8(0).i32(i).fname("None");
  };
  for (const auto& v : {PackageVersions::unreal4(), PackageVersions::unreal5(1011)}) {
    SCOPED_TRACE(v.ue5);
    ValueCase one{"structs", array_of(struct_type("ItemData")), [&](ByteWriter& w) { write(w, v, 300); }, {}};
    std::string value;
    auto r = decode_one(one, v, nullptr, &value);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    // 515 rows: the header, a struct row and a "Name" row for 256 elements, the closing row and
    // "After". Fatal, because fixed indexes up to 513 are read below.
    ASSERT_EQ(r.rows.size(), 1u + 256 * 2 + 1 + 1);
    // The 44 elements past the cap, each a name and a four-byte value in a
    // stream of 37 bytes, are shown by their bytes' fingerprint.
    const std::string rest = value.substr(value.size() - 44 * 37);
    EXPECT_EQ(r.rows[0], (std::pair<std::string, std::string>{"Obj(C)/P", "<array of StructProperty n=300>"}));
    EXPECT_EQ(r.rows[1], (std::pair<std::string, std::string>{"Obj(C)/P[0]", "<struct ItemData>"}));
    EXPECT_EQ(r.rows[2], (std::pair<std::string, std::string>{"Obj(C)/P[0]/Name", "0"}));
    EXPECT_EQ(r.rows[513], (std::pair<std::string, std::string>{
                               "Obj(C)/P[256+]", testing::with_fingerprint("<44 more elements not decoded>", rest)}));
  }
}

TEST(PropertyValues, NestedStructsStopAtTheDepthLimit) {
  // Each level is a struct holding the next: the stream gives up at depth
  // 25 and, through the undecoded rows, stays readable.
  NameTable names;
  const PackageVersions v = PackageVersions::unreal4();
  // Held in a std::function so that the lambda can call itself. level(0) is a bare end marker, and
  // level(n) wraps n structs around it.
  std::function<std::string(int)> level = [&](int n) -> std::string {
    PropertyStream s(names, v);
    if (n > 0) s.prop("S", struct_type("Deep"), level(n - 1));
    s.none();
    return s.bytes();
  };
  PropertyStream top(names, v);
  top.prop("Root", struct_type("Deep"), level(30)).none();
  auto r = run_stream(context_for(names, v), top.bytes());
  ASSERT_TRUE(r.status.ok()) << r.status.error();
  // Streams at depths 0 to 24 give a struct row each; the one at depth 24
  // would open depth 25 and becomes undecoded instead.
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.rows[0], (std::pair<std::string, std::string>{"Obj(C)/Root", "<struct Deep>"}));
  std::string deepest = "Obj(C)/Root";
  for (int i = 0; i < 24; ++i) deepest += "/S";
  EXPECT_EQ(r.rows[24].first, deepest);
  // "Root" holds level(30) and every "/S" goes one level down, so 24 of them lead to level(6).
  // Writing it again after the run gives the same bytes, as its names are already in the table.
  EXPECT_EQ(r.rows[24].second,
            testing::with_fingerprint("<StructProperty " + std::to_string(level(30 - 24).size()) + "B undecoded>",
                                      level(30 - 24)));
}

}  // namespace
}  // namespace tw::uasset
