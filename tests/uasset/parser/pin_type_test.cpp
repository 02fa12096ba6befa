// The pin type struct in the layouts the custom versions give, read whole
// from bytes the package writer makes.
#include "uasset/parser/pin_type.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/package_writer.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::NameTable;

// Turns the package writer's description of a custom version into the parser's form, the four key
// words in order and then the version, so that tables can be made without a package.
CustomVersion entry(const test::CustomVersionDesc& d) {
  return {{d.key[0], d.key[1], d.key[2], d.key[3]}, d.version};
}

// The layout is worked out from a context filled by hand; no bytes are read. In the expected rows
// the tail is 16 bytes without the const flag, 20 with it and 24 once the object wrapper flag is
// there too, so each flag takes four bytes.
TEST(PinType, LayoutFollowsTheCustomVersions) {
  struct Row {
    const char* what;
    std::optional<CustomVersions> table;
    bool strings, flags, wrapper;
    std::uint32_t tail;
    std::int32_t ue4 = 0;  // 0: a context without a file version
  };
  // An entry that must not sway the layout: at file version 434 a table holding it gives the same
  // result as an empty one.
  const CustomVersion unrelated{{0x430C4D19u, 0, 0, 0}, 1};
  const Row rows[] = {
      {"no table: the current layout", std::nullopt, false, false, true, 24},
      {"an empty table tells nothing", CustomVersions{}, false, false, true, 24},
      {"no framework version", CustomVersions{entry(test::blueprints_version(3))}, true, true, false, 20},
      {"framework 26", CustomVersions{entry(test::framework_version(26))}, true, false, false, 20},
      {"framework 31", CustomVersions{entry(test::framework_version(31))}, false, false, false, 20},
      {"release 32", CustomVersions{entry(test::framework_version(37)), entry(test::release_version(32))}, false,
       false, true, 24},
      // Saved before custom versions: the oldest layout, the const flag by
      // the file version.
      {"file version 434, no versions yet: no const flag", CustomVersions{}, true, true, false, 16, 434},
      {"file version 455: no const flag", CustomVersions{}, true, true, false, 16, 455},
      {"file version 456: the const flag", CustomVersions{}, true, true, false, 20, 456},
      {"file version 482, no versions yet", CustomVersions{}, true, true, false, 20, 482},
      {"file version 504, no versions yet", CustomVersions{}, true, true, false, 20, 504},
      {"file version 434, an unrelated part listed", CustomVersions{unrelated}, true, true, false, 16, 434},
      {"file version 504, Blueprints 3", CustomVersions{entry(test::blueprints_version(3))}, true, true, false, 20,
       504},
      // Every engine from here on lists its parts: an empty table tells
      // nothing.
      {"file version 505, an empty table tells nothing", CustomVersions{}, false, false, true, 24, 505},
      {"file version 522, an empty table tells nothing", CustomVersions{}, false, false, true, 24, 522},
      {"file version 522, framework 37, release 32",
       CustomVersions{entry(test::framework_version(37)), entry(test::release_version(32))}, false, false, true, 24,
       522},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    PackageContext ctx;
    ctx.custom_versions = r.table;
    ctx.ue4_version = r.ue4;
    const PinTypeLayout layout = pin_type_layout_for(ctx);
    EXPECT_EQ(layout.names_as_strings, r.strings);
    EXPECT_EQ(layout.container_as_flags, r.flags);
    EXPECT_EQ(layout.object_wrapper, r.wrapper);
    EXPECT_EQ(layout.tail_width, r.tail);
  }
}

// Each row writes one struct by hand and reads it back under a layout given outright, so a failure
// here lies in the reading and not in the choice of layout.
TEST(PinType, ReadsTheWholeStructInEveryLayout) {
  struct Row {
    const char* what;
    PinTypeLayout layout;
    std::function<void(ByteWriter&)> write;
    std::string category, sub_category;
    std::uint8_t container;
    std::string error;  // empty: read to the end
  };
  // Writes what follows the container and any value type. The name is an index into the name table
  // even in the layouts whose categories are strings. The width must equal the row's tail_width,
  // or the position check at the end fails.
  auto tail = [](ByteWriter& w, std::uint32_t width) { w.zeros(12).fname("None").zeros(width); };
  const Row rows[] = {
      {"UE 4.7: strings, an array flag and no const flag", {true, true, false, 16},
       [&](ByteWriter& w) { w.fstring("object").fstring("").i32(-1).i32(0); tail(w, 16); }, "object", "", 0, ""},
      {"UE 4.12: strings and an array flag", {true, true, false, 20},
       [&](ByteWriter& w) { w.fstring("exec").fstring("").i32(0).i32(1); tail(w, 20); }, "exec", "", 1, ""},
      {"UE 4.18: strings and a container byte", {true, false, false, 20},
       [&](ByteWriter& w) { w.fstring("struct").fstring("Sub").i32(-1).u8(2); tail(w, 20); }, "struct", "Sub", 2, ""},
      {"a map with its value type", {false, false, true, 24},
       [&](ByteWriter& w) {
         // Container 3 is a map, the one kind here that has a value type between the container
         // byte and the tail: two names, an object index and 12 bytes of flags.
         w.fname("name").fname("None").i32(0).u8(3).fname("object").fname("None").i32(-1).zeros(12);
         tail(w, 24);
       },
       "name", "None", 3, ""},
      {"a map without the object wrapper flag", {false, false, false, 20},
       [&](ByteWriter& w) {
         // The missing wrapper flag counts twice: the value type ends in 8 bytes instead of 12 and
         // the tail has 20 instead of 24, so the struct is 8 bytes shorter than the map above.
         w.fname("name").fname("None").i32(0).u8(3).fname("int").fname("None").i32(0).zeros(8);
         tail(w, 20);
       },
       "name", "None", 3, ""},
      {"a value type naming nothing", {false, false, true, 24},
       [&](ByteWriter& w) { w.fname("name").fname("None").i32(0).u8(3).fname("int").fname("None").i32(-9); }, "",
       "", 0, "implausible PinValueType object index"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    NameTable names;
    names.index("None");
    ByteWriter w(&names);
    r.write(w);
    TextArena arena;
    PackageContext ctx;
    // Taken after the row is written, since fname adds names such as "object" to the table as it
    // writes them.
    ctx.names = names.names();
    // A negative index n names import -n - 1. With one import, -1 gives entry 0, while the -9 of
    // the last row would need entry 8 and is refused.
    ctx.imports = {{"Class", "Actor"}};
    ctx.arena = &arena;
    PackageCursor c(w.bytes());
    auto type = read_pin_type(c, ctx, r.layout);
    if (!r.error.empty()) {
      EXPECT_EQ(type.error(), r.error);
      continue;
    }
    ASSERT_TRUE(type.ok()) << type.error();
    EXPECT_EQ(type->category, r.category);
    EXPECT_EQ(type->sub_category, r.sub_category);
    EXPECT_EQ(type->container_type, r.container);
    // Catches a wrong width that the fields above would not show, since the tail is mostly zeros
    // and comes after them.
    EXPECT_EQ(c.position(), w.size());
  }
}

}  // namespace
}  // namespace tw::uasset
