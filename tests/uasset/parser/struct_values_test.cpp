/*
 * Checks how struct values become text, both for structs with a fixed binary layout and for those
 * stored as nested tagged properties. Most cases wrap the value in a struct property and go
 * through the whole stream reader, where a struct that fails to decode turns into an undecoded row
 * and its error text is lost. The error texts are therefore checked by calling decode_struct_value
 * directly. Two further tests pin down what chooses between binary and tagged reading: the
 * version, the tag's flag and the struct's name.
 */
#include "uasset/parser/struct_values.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/package_writer.hpp"
#include "uasset/parser/property_test_support.hpp"

namespace tw::uasset {
namespace {

using test::array_of;
using test::ByteWriter;
using test::NameTable;
using test::PackageVersions;
using test::PropertyStream;
using test::struct_type;
using test::type;
using testing::Rows;
using testing::context_for;
using testing::run_stream;

struct StructCase {
  const char* struct_name;
  // Writes the struct's bare bytes; the tag around them comes from decode_struct_property, which
  // names it "S" under the prefix "X".
  std::function<void(ByteWriter&)> value;
  Rows rows;
};

// Returns the rows for the caller to compare, so the rows member of the case is not looked at
// here. That lets the checks on coordinate width pass an empty list and state their expectation
// beside the call.
Rows decode_struct_property(const StructCase& c, const PackageVersions& v) {
  NameTable names;
  names.index("None");
  PropertyStream s(names, v);
  ByteWriter value = s.value();
  c.value(value);
  s.prop("S", struct_type(c.struct_name), value.bytes()).none();
  PackageContext ctx = context_for(names, v);
  // Two imports and two exports give references a second entry and an edge: -2 is 'Obj2', 2 is
  // 'Expr', and 3 lies past the last export, which the cases use as a bad reference.
  ctx.imports = {{"Class", "Actor"}, {"Class", "Obj2"}};
  ctx.export_names = {"Mat", "Expr"};
  auto r = run_stream(ctx, s.bytes(), "X");
  // Not a fatal assertion, because those need a function returning void. Rows are still returned
  // after a failure, so the caller's comparison reports as well.
  EXPECT_TRUE(r.status.ok()) << r.status.error();
  // An undecoded value shows the fingerprint of its bytes: checked here,
  // so that the cases name it without (" #" and eight digits).
  for (auto& [path, text] : r.rows) {
    // Eleven is the length of the tail to cut: a space, "#", eight digits and ">". The length test
    // also keeps the unsigned subtraction below from wrapping on short texts.
    if (path != "X/S" || text.size() <= 11) continue;
    const std::string bare = text.substr(0, text.size() - 11) + ">";
    // The suffix is dropped only if it matches the bytes written. With a wrong fingerprint the
    // text stays as it is and fails the caller's comparison, so the shorter expectations lose no
    // strictness.
    if (testing::shown_by_size(bare) && testing::with_fingerprint(bare, value.bytes()) == text) text = bare;
  }
  return r.rows;
}

TEST(StructValues, FixedLayoutTexts) {
  // The list is captured by value, since the writer runs later, inside decode_struct_property,
  // when the argument is gone.
  auto floats = [](std::vector<float> fs) {
    return [fs](ByteWriter& w) {
      for (float f : fs) w.f32(f);
    };
  };
  auto doubles = [](std::vector<double> ds) {
    return [ds](ByteWriter& w) {
      for (double d : ds) w.f64(d);
    };
  };
  // Colors are stored blue first: bytes 00 80 ff ff print as r255 g128 b0 a255. Values left at
  // their default get no row of their own, such as a sub-category of None, output index 0, an
  // unset mask or an unused constant. A per-platform value starting with 1 ends after its default,
  // while one starting with 0 goes on with a count and named overrides, whose rows come before the
  // summary. Vector_NetQuantize is read as tags, so a familiar prefix does not select a binary
  // layout.
  const StructCase cases[] = {
      {"Vector", floats({1, 2.5f, -3}), {{"X/S", "Vector(1, 2.5, -3)"}}},
      {"Rotator", floats({0, 90, 0}), {{"X/S", "Rotator(0, 90, 0)"}}},
      {"Vector3f", floats({1, 2, 3}), {{"X/S", "Vector3f(1, 2, 3)"}}},
      {"Vector2D", floats({1, 2}), {{"X/S", "Vector2D(1, 2)"}}},
      {"Vector2f", floats({1, 2}), {{"X/S", "Vector2f(1, 2)"}}},
      {"DeprecatedSlateVector2D", floats({1, 2}), {{"X/S", "DeprecatedSlateVector2D(1, 2)"}}},
      {"Quat", floats({0, 0, 0, 1}), {{"X/S", "Quat(0, 0, 0, 1)"}}},
      {"Vector4f", floats({1, 2, 3, 4}), {{"X/S", "Vector4f(1, 2, 3, 4)"}}},
      {"LinearColor", floats({1, 0.5f, 0, 1}), {{"X/S", "LinearColor(1, 0.5, 0, 1)"}}},
      {"Color", [](ByteWriter& w) { w.raw(std::string("\x00\x80\xff\xff", 4)); }, {{"X/S", "Color(r255 g128 b0 a255)"}}},
      {"Box", [&](ByteWriter& w) { floats({0, 0, 0, 1, 1, 1})(w); w.u8(1); },
       {{"X/S", "Box(min(0, 0, 0) max(1, 1, 1) valid=1)"}}},
      {"Box2D", [&](ByteWriter& w) { floats({0, 0, 2, 2})(w); w.u8(0); }, {{"X/S", "Box2D(min(0, 0) max(2, 2) valid=0)"}}},
      {"Sphere", floats({1, 2, 3, 4}), {{"X/S", "Sphere(center(1, 2, 3) r=4)"}}},
      {"TwoVectors", floats({1, 1, 1, 2, 2, 2}), {{"X/S", "TwoVectors((1, 1, 1), (2, 2, 2))"}}},
      {"IntPoint", [](ByteWriter& w) { w.i32(-1).i32(2); }, {{"X/S", "IntPoint(-1, 2)"}}},
      {"IntVector", [](ByteWriter& w) { w.i32(1).i32(2).i32(3); }, {{"X/S", "IntVector(1, 2, 3)"}}},
      {"IntVector4", [](ByteWriter& w) { w.i32(1).i32(2).i32(3).i32(4); }, {{"X/S", "IntVector4(1, 2, 3, 4)"}}},
      {"Timespan", [](ByteWriter& w) { w.i64(-5); }, {{"X/S", "Timespan(-5)"}}},
      {"DateTime", [](ByteWriter& w) { w.i64(637000000000000000); }, {{"X/S", "DateTime(637000000000000000)"}}},
      {"Guid", [](ByteWriter& w) { for (int i = 0; i < 16; ++i) w.u8(static_cast<std::uint8_t>(i)); },
       {{"X/S", "Guid(000102030405060708090a0b0c0d0e0f)"}}},
      {"SoftObjectPath", [](ByteWriter& w) { w.fname("/Game/A.A").fstring(""); }, {{"X/S", "/Game/A.A"}}},
      {"TopLevelAssetPath", [](ByteWriter& w) { w.fname("/Game/A").fname("A"); }, {{"X/S", "/Game/A.A"}}},
      {"PerPlatformFloat", [](ByteWriter& w) { w.i32(1).f32(1.5f); }, {{"X/S", "PerPlatformFloat(1.5, 0 overrides)"}}},
      {"PerPlatformInt", [](ByteWriter& w) { w.i32(0).i32(3).i32(2).fname("Android").i32(1).fname("IOS").i32(2); },
       {{"X/S[Android]", "1"}, {"X/S[IOS]", "2"}, {"X/S", "PerPlatformInt(3, 2 overrides)"}}},
      {"EdGraphPinType", [](ByteWriter& w) { w.fname("object").fname("None").i32(-1).zeros(12); },
       {{"X/S/PinCategory", "object"}, {"X/S/PinSubCategoryObject", "'Actor'"}}},
      {"EdGraphPinType", [](ByteWriter& w) { w.fname("struct").fname("self").i32(0); },
       {{"X/S/PinCategory", "struct"}, {"X/S/PinSubCategory", "self"}, {"X/S/PinSubCategoryObject", "None"}}},
      // A whole type of the current layout: its container shown when not a
      // single value.
      {"EdGraphPinType",
       [](ByteWriter& w) { w.fname("int").fname("None").i32(0).u8(1).zeros(12).fname("None").zeros(24); },
       {{"X/S/ContainerType", "array"}, {"X/S/PinCategory", "int"}, {"X/S/PinSubCategoryObject", "None"}}},
      {"EdGraphPinType",
       [](ByteWriter& w) { w.fname("int").fname("None").i32(0).u8(2).zeros(12).fname("None").zeros(24); },
       {{"X/S/ContainerType", "set"}, {"X/S/PinCategory", "int"}, {"X/S/PinSubCategoryObject", "None"}}},
      {"EdGraphPinType",
       [](ByteWriter& w) { w.fname("int").fname("None").i32(0).u8(0).zeros(12).fname("None").zeros(24); },
       {{"X/S/PinCategory", "int"}, {"X/S/PinSubCategoryObject", "None"}}},
      {"ExpressionInput", [](ByteWriter& w) { w.i32(0).i32(0).fname("None").zeros(20); },
       {{"X/S", "<ExpressionInput>"}, {"X/S/Expression", "None"}}},
      {"ScalarMaterialInput",
       [](ByteWriter& w) { w.i32(2).i32(1).fname("Alpha").i32(1).i32(1).i32(0).i32(0).i32(1).i32(1).f32(0.5f); },
       {{"X/S", "<ScalarMaterialInput>"},
        {"X/S/Expression", "'Expr'"},
        {"X/S/OutputIndex", "1"},
        {"X/S/InputName", "Alpha"},
        {"X/S/Mask", "(r1 g0 b0 a1)"},
        {"X/S/Constant", "0.5"}}},
      {"ScalarMaterialInput", [](ByteWriter& w) { w.i32(0).i32(0).fname("None").zeros(20).i32(0).f32(0.5f); },
       {{"X/S", "<ScalarMaterialInput>"}, {"X/S/Expression", "None"}}},
      {"ColorMaterialInput",
       [](ByteWriter& w) { w.i32(-2).i32(0).fname("None").zeros(20).i32(1).raw(std::string("\x01\x02\x03\x04", 4)); },
       {{"X/S", "<ColorMaterialInput>"}, {"X/S/Expression", "'Obj2'"}, {"X/S/Constant", "Color(r3 g2 b1 a4)"}}},
      {"VectorMaterialInput", [](ByteWriter& w) { w.i32(0).i32(0).fname("None").zeros(20).i32(1).f32(1).f32(2).f32(3); },
       {{"X/S", "<VectorMaterialInput>"}, {"X/S/Expression", "None"}, {"X/S/Constant", "Vector3f(1, 2, 3)"}}},
      {"ScalarMaterialInput", [](ByteWriter& w) { w.i32(0).i32(0).fname("None").zeros(20).i32(2).f32(0.5f); },
       {{"X/S", "<StructProperty 44B undecoded>"}}},
      {"ExpressionInput", [](ByteWriter& w) { w.i32(3).i32(0).fname("None").zeros(20); },
       {{"X/S", "<StructProperty 36B undecoded>"}}},
      {"ExpressionInput", [](ByteWriter& w) { w.i32(0).i32(1025).fname("None").zeros(20); },
       {{"X/S", "<StructProperty 36B undecoded>"}}},
      {"ExpressionInput", [](ByteWriter& w) { w.i32(0).i32(0).fname("None").i32(2).zeros(16); },
       {{"X/S", "<StructProperty 36B undecoded>"}}},
      {"Vector_NetQuantize", [](ByteWriter& w) { w.fname("X").fname("IntProperty").i32(4).i32(0).u8(0).i32(5).fname("None"); },
       {{"X/S", "<struct Vector_NetQuantize>"}, {"X/S/X", "5"}}},
  };
  for (const auto& c : cases) {
    // Several cases share a struct name, so on a failure the printed rows are needed to tell which
    // one it was.
    SCOPED_TRACE(c.struct_name);
    // Under UE4 the vector-like structs have 32-bit components, which is why the table above
    // writes them with floats.
    EXPECT_EQ(decode_struct_property(c, PackageVersions::unreal4()), c.rows);
  }
  // Structs the engine saves as tags unless a tag (UE5 1012 on) says the
  // value is binary: their layouts, under that flag.
  const StructCase flagged[] = {
      {"BoxSphereBounds", doubles({0, 0, 0, 1, 1, 1, 2}),
       {{"X/S", "BoxSphereBounds(origin(0, 0, 0) extent(1, 1, 1) r=2)"}}},
      {"FrameNumber", [](ByteWriter& w) { w.i32(30); }, {{"X/S", "FrameNumber(30)"}}},
      {"FrameRate", [](ByteWriter& w) { w.i32(30000).i32(1001); }, {{"X/S", "FrameRate(30000/1001)"}}},
  };
  for (const auto& c : flagged) {
    SCOPED_TRACE(c.struct_name);
    // The same helper at 1012, where these three are expected in their binary form; the bounds are
    // written with doubles, as the version is past 1004.
    EXPECT_EQ(decode_struct_property(c, PackageVersions::unreal5(1012)), c.rows);
  }
  // Large-world coordinates from UE5 version 1004: 64-bit components.
  EXPECT_EQ(decode_struct_property({"Vector", floats({1, 2, 3}), {}}, PackageVersions::unreal5(1003)),
            (Rows{{"X/S", "Vector(1, 2, 3)"}}));
  // Together with the check before it this brackets the change: three components take 12 bytes at
  // 1003 and 24 at 1004. 3.5 in last place would not come out right if the components were read at
  // the wrong width.
  EXPECT_EQ(decode_struct_property({"Vector", doubles({1, 2, 3.5}), {}}, PackageVersions::unreal5(1004)),
            (Rows{{"X/S", "Vector(1, 2, 3.5)"}}));
  EXPECT_EQ(decode_struct_property({"Sphere", doubles({0, 0, 0, 9}), {}}, PackageVersions::unreal5(1004)),
            (Rows{{"X/S", "Sphere(center(0, 0, 0) r=9)"}}));
}

// Whether a struct value is its binary layout or a tagged stream: from UE5
// 1012 the tag's flag says, before it the struct's name (the engine saves
// FrameRate as tags, Vector in its layout).
TEST(StructValues, LayoutFollowsTheTagFlagOrTheName) {
  // The value's bytes: as tags (fields of int or double properties) or as
  // the struct's layout.
  using Write = std::function<void(PropertyStream&, ByteWriter&)>;
  // Uses 29999/1000 where the binary writer uses 30000/1001, so the two forms cannot be mistaken
  // for each other in the rows.
  auto tagged_rate = [](PropertyStream& inner, ByteWriter&) {
    inner.prop("Numerator", type("IntProperty"), test::i32_bytes(29999));
    inner.prop("Denominator", type("IntProperty"), test::i32_bytes(1000));
  };
  auto binary_rate = [](PropertyStream&, ByteWriter& w) { w.i32(30000).i32(1001); };
  auto tagged_vector = [](PropertyStream& inner, ByteWriter& w) {
    // The value is made by a writer on the same name table as the outer one. Doubles are fine here
    // for a vector's fields, because in the tagged form the field's own tag gives the type.
    for (const char* axis : {"X", "Y", "Z"}) inner.prop(axis, type("DoubleProperty"), ByteWriter(w.names()).f64(2.5).bytes());
  };
  // Width follows the version: 32-bit components for UE4, 64-bit for the 1011 and 1012 rows.
  auto binary_vector = [](bool wide) {
    return [wide](PropertyStream&, ByteWriter& w) {
      if (wide) w.f64(1).f64(2).f64(3);
      else w.f32(1).f32(2).f32(3);
    };
  };
  struct Row {
    const char* name;
    PackageVersions v;
    std::string struct_name;
    bool binary_flag;  // written from 1012 only
    bool tagged;
    Write write;
    Rows rows;
  };
  const Rows rate_rows = {{"X/S", "<struct FrameRate>"}, {"X/S/Numerator", "29999"}, {"X/S/Denominator", "1000"}};
  // Before 1012 the name decides, so Vector is binary at 1011 although the flag is false. At 1012
  // the flag wins over the name in both directions: a flagged FrameRate is read as two ints, and
  // an unflagged Vector as tags.
  const Row rows[] = {
      {"frame rate, older layout", PackageVersions::unreal4(), "FrameRate", false, true, tagged_rate, rate_rows},
      {"frame rate, 1011", PackageVersions::unreal5(1011), "FrameRate", false, true, tagged_rate, rate_rows},
      {"frame rate, 1012 tagged", PackageVersions::unreal5(1012), "FrameRate", false, true, tagged_rate, rate_rows},
      {"frame rate, 1012 binary", PackageVersions::unreal5(1012), "FrameRate", true, false, binary_rate,
       {{"X/S", "FrameRate(30000/1001)"}}},
      {"vector, older layout", PackageVersions::unreal4(), "Vector", false, false, binary_vector(false),
       {{"X/S", "Vector(1, 2, 3)"}}},
      {"vector, 1011", PackageVersions::unreal5(1011), "Vector", false, false, binary_vector(true),
       {{"X/S", "Vector(1, 2, 3)"}}},
      {"vector, 1012 binary", PackageVersions::unreal5(1012), "Vector", true, false, binary_vector(true),
       {{"X/S", "Vector(1, 2, 3)"}}},
      {"vector, 1012 tagged", PackageVersions::unreal5(1012), "Vector", false, true, tagged_vector,
       {{"X/S", "<struct Vector>"}, {"X/S/X", "2.5"}, {"X/S/Y", "2.5"}, {"X/S/Z", "2.5"}}},
      {"bounds, older layout", PackageVersions::unreal4(), "BoxSphereBounds", false, true,
       [](PropertyStream& inner, ByteWriter&) {
         inner.prop("SphereRadius", type("FloatProperty"), test::f32_bytes(4));
       },
       {{"X/S", "<struct BoxSphereBounds>"}, {"X/S/SphereRadius", "4"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NameTable names;
    names.index("None");
    // Both writers and the outer stream share one name table. Every row fills either inner or
    // bytes, and the tagged member says which of them becomes the value.
    PropertyStream inner(names, r.v);
    ByteWriter bytes(&names);
    r.write(inner, bytes);
    // A tagged value needs its own end marker, or the reader would run past the struct's last
    // field looking for one. The binary layout has none.
    if (r.tagged) inner.none();
    test::TagOptions o;
    o.binary_struct = r.binary_flag;
    PropertyStream s(names, r.v);
    s.prop("S", struct_type(r.struct_name), r.tagged ? inner.bytes() : bytes.bytes(), o).none();
    // The context is taken here, after the last name has been written.
    auto res = run_stream(context_for(names, r.v), s.bytes(), "X");
    ASSERT_TRUE(res.status.ok()) << res.status.error();
    EXPECT_EQ(res.rows, r.rows);
  }
}

// Struct elements carry no tag of their own: in the type-name layout the
// array's tag speaks for them, before it their struct's name.
TEST(StructValues, ArrayElementLayoutFollowsTheArrayTagOrTheName) {
  struct Row {
    const char* name;
    PackageVersions v;
    bool binary_flag;
    // Has to agree with the flag at 1012. For the older row the flag is false and the struct's
    // name alone makes the elements tagged.
    bool tagged_elements;
    Rows rows;
  };
  const Row rows[] = {
      {"older layout", PackageVersions::unreal4(), false, true,
       {{"X/A", "<array of StructProperty n=1>"}, {"X/A[0]", "<struct FrameRate>"}, {"X/A[0]/Numerator", "24"}}},
      {"1012 tagged", PackageVersions::unreal5(1012), false, true,
       {{"X/A", "<array of StructProperty n=1>"}, {"X/A[0]", "<struct FrameRate>"}, {"X/A[0]/Numerator", "24"}}},
      {"1012 binary", PackageVersions::unreal5(1012), true, false,
       {{"X/A", "<array of StructProperty n=1>"}, {"X/A[0]", "FrameRate(24/1)"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NameTable names;
    names.index("None");
    ByteWriter value(&names);
    value.i32(1);
    // Up to 1011 the struct's name reaches the reader through this inner tag, written between the
    // count and the first element. From 1012 the array's own tag carries it, and an inner tag here
    // would be read as element data.
    if (r.v.ue5 <= 1011) value.fname("A").fname("StructProperty").i32(0).i32(0).fname("FrameRate").zeros(16).u8(0);
    if (r.tagged_elements) {
      PropertyStream inner(names, r.v);
      // An element ends at its own "None", which is how tagged elements of varying length can
      // follow one another without a size.
      inner.prop("Numerator", type("IntProperty"), test::i32_bytes(24)).none();
      value.raw(inner.bytes());
    } else {
      // Numerator and denominator without any tag; these eight bytes are the whole element.
      value.i32(24).i32(1);
    }
    test::TagOptions o;
    o.binary_struct = r.binary_flag;
    PropertyStream s(names, r.v);
    s.prop("A", array_of(struct_type("FrameRate")), value.bytes(), o).none();
    auto res = run_stream(context_for(names, r.v), s.bytes(), "X");
    ASSERT_TRUE(res.status.ok()) << res.status.error();
    EXPECT_EQ(res.rows, r.rows);
  }
}

// Calls the decoder without a stream around it, because the stream would replace the message with
// an undecoded row.
TEST(StructValues, ErrorTexts) {
  NameTable names;
  names.index("None");
  PackageContext ctx = context_for(names, PackageVersions::unreal4());
  struct Row {
    const char* name;
    std::string struct_name;
    // The size the enclosing tag would give, or -1 when there is none, as for an array element.
    // EdGraphPinType refuses -1.
    std::int64_t size;
    std::string bytes;
    // Counts the structs already open. 25 is refused before the value is looked at, the same limit
    // that cuts off nested streams.
    unsigned depth;
    std::string error;
  };
  // The writers have no name table, so a name is written as two zero ints: index 0, which is
  // "None" as the first name added, and number 0. Some rows stop right after the bad field, such
  // as the output index with 8 of its 36 bytes; they pass only if the field is checked before the
  // next one is read. The mask row sets the mask itself to 0 and its first component to 7, so
  // components are checked even when the mask is off.
  const Row rows[] = {
      {"depth", "Vector", 12, std::string(12, '\0'), 25, "struct nesting too deep"},
      {"pin type as element", "EdGraphPinType", -1, std::string(20, '\0'), 0,
       "EdGraphPinType requires a sized (tagged) context"},
      {"override count", "PerPlatformInt", 12, ByteWriter().i32(0).i32(0).i32(1'000'001).bytes(), 0,
       "implausible per-platform override count 1000001"},
      {"expression ref", "ExpressionInput", 36, ByteWriter().i32(-1).bytes() + std::string(32, '\0'), 0,
       "implausible expression ref -1 for X"},
      {"output index", "ExpressionInput", 36, ByteWriter().i32(0).i32(-1).bytes(), 0,
       "implausible expression output index -1 for X"},
      {"mask", "ExpressionInput", 36, ByteWriter().i32(0).i32(0).i32(0).i32(0).i32(0).i32(7).bytes(), 0,
       "implausible expression mask for X"},
      {"use constant", "ScalarMaterialInput", 40,
       ByteWriter().i32(0).i32(0).i32(0).i32(0).zeros(20).i32(2).f32(0).bytes(), 0, "implausible bUseConstant for X"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PackageCursor c(r.bytes);
    EntryList entries;
    // The path "X" given here is what ends messages such as "implausible expression mask for X".
    EXPECT_EQ(decode_struct_value(c, ctx, "X", r.struct_name, r.size, entries, r.depth).error(), r.error);
  }
}

TEST(StructValues, PinTypeArrayIsUndecoded) {
  NameTable names;
  const PackageVersions v = PackageVersions::unreal5(1012);
  PropertyStream s(names, v);
  ByteWriter value = s.value();
  // A count and one element: 4 + 8 + 8 + 4 = 24 bytes. The element has no size of its own, so
  // decoding it fails, and that failure takes the whole array with it.
  value.i32(1).fname("exec").fname("None").i32(0);
  s.prop("Pins", array_of(struct_type("EdGraphPinType")), value.bytes()).none();
  auto r = run_stream(context_for(names, v), s.bytes(), "X");
  ASSERT_TRUE(r.status.ok());
  // The status is still ok and the count is part of the fingerprinted bytes: an element's failure
  // costs the property its rows, not the rest of the stream.
  EXPECT_EQ(r.rows, (Rows{{"X/Pins", testing::with_fingerprint("<ArrayProperty 24B undecoded>", value.bytes())}}));
}

}  // namespace
}  // namespace tw::uasset
