#include "uasset/diff/reference_equivalence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/package_writer.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;

// The old side's tables, and the new side's: the same names, imports and
// exports in another order.
struct Tables {
  std::vector<std::string> old_names{"None", "Alpha", "Beta", "Gamma"};
  std::vector<std::string> new_names{"None", "Gamma", "Alpha", "Beta"};
  std::vector<PackageImport> old_imports{{"Class", "Actor"}, {"Function", "Fire"}};
  std::vector<PackageImport> new_imports{{"Function", "Fire"}, {"Class", "Actor"}};
  std::vector<PackageExport> old_exports{{"Function", "Run", 0, 0, 0, 0}, {"Function", "Jump", 0, 0, 0, 0}};
  std::vector<PackageExport> new_exports{{"Function", "Jump", 0, 0, 0, 0}, {"Function", "Run", 0, 0, 0, 0}};

  ReferenceMatcher matcher() {
    return ReferenceMatcher({&old_names, &old_imports, &old_exports}, {&new_names, &new_imports, &new_exports});
  }
};

std::string bytes(const std::function<void(ByteWriter&)>& write) {
  ByteWriter w;
  write(w);
  return w.bytes();
}

TEST(ReferenceEquivalence, DifferencesOnlyInReferencesNamingTheSame) {
  // Old and new name indexes of each name: Alpha 1 -> 2, Beta 2 -> 3, Gamma 3 -> 1.
  struct Case {
    const char* what;
    std::string old_bytes, new_bytes;
    bool equivalent;
  };
  const Case cases[] = {
      {"identical", "abcdefgh", "abcdefgh", true},
      {"empty", "", "", true},
      {"a name at the start", bytes([](ByteWriter& w) { w.i32(1).i32(0).u8(7); }),
       bytes([](ByteWriter& w) { w.i32(2).i32(0).u8(7); }), true},
      {"a name three bytes into the range",
       bytes([](ByteWriter& w) { w.u8(9).u8(9).u8(9).i32(3).i32(5).i32(-1); }),
       bytes([](ByteWriter& w) { w.u8(9).u8(9).u8(9).i32(1).i32(5).i32(-1); }), true},
      {"two names side by side", bytes([](ByteWriter& w) { w.i32(1).i32(0).i32(2).i32(0); }),
       bytes([](ByteWriter& w) { w.i32(2).i32(0).i32(3).i32(0); }), true},
      {"an import and an export", bytes([](ByteWriter& w) { w.i32(-1).u8(0).i32(2); }),
       bytes([](ByteWriter& w) { w.i32(-2).u8(0).i32(1); }), true},
      {"a name that names another text", bytes([](ByteWriter& w) { w.i32(1).i32(0); }),
       bytes([](ByteWriter& w) { w.i32(3).i32(0); }), false},
      {"the same name with another number", bytes([](ByteWriter& w) { w.i32(1).i32(0); }),
       bytes([](ByteWriter& w) { w.i32(2).i32(1); }), false},
      {"an index past the name table", bytes([](ByteWriter& w) { w.i32(1).i32(0); }),
       bytes([](ByteWriter& w) { w.i32(40).i32(0); }), false},
      {"an import against an export", bytes([](ByteWriter& w) { w.i32(-1); }),
       bytes([](ByteWriter& w) { w.i32(1); }), false},
      {"an export renumbered", bytes([](ByteWriter& w) { w.u8(5).i32(1); }),
       bytes([](ByteWriter& w) { w.u8(5).i32(2); }), true},
      {"an object index past the tables", bytes([](ByteWriter& w) { w.i32(-1); }),
       bytes([](ByteWriter& w) { w.i32(-9); }), false},
      {"a name, then a byte that is no reference",
       bytes([](ByteWriter& w) { w.i32(1).i32(0).zeros(6).f32(1.0f); }),
       bytes([](ByteWriter& w) { w.i32(2).i32(0).zeros(6).f32(2.0f); }), false},
      {"a byte that is no reference, then a name",
       bytes([](ByteWriter& w) { w.u8(0x40).zeros(9).i32(1).i32(0); }),
       bytes([](ByteWriter& w) { w.u8(0x41).zeros(9).i32(2).i32(0); }), false},
      // A small number changed is read as an object index too: 1 and 2 are
      // the same export on the two sides.
      {"a small number that is an export renumbered", bytes([](ByteWriter& w) { w.u8(1).zeros(3); }),
       bytes([](ByteWriter& w) { w.u8(2).zeros(3); }), true},
      // Gamma's index without the number a name needs, and no export's index.
      {"a name cut by the range's end", bytes([](ByteWriter& w) { w.i32(1).i32(0).i32(3); }),
       bytes([](ByteWriter& w) { w.i32(1).i32(0).i32(1); }), false},
      {"lengths differ", "abc", "abcd", false},
  };
  Tables t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.matcher().equivalent(c.old_bytes, c.new_bytes), c.equivalent);
  }
}

// An object is its class and name within its outers: two imports of one
// class and name from different packages, or two exports of one name under
// different outers, are different objects, however the tables are ordered.
TEST(ReferenceEquivalence, ObjectsNamedAlikeInDifferentOuters) {
  const std::vector<std::string> names{"None"};
  const PackageImport package_a{"Package", "/Game/A", "/Script/CoreUObject", 0};
  const PackageImport package_b{"Package", "/Game/B", "/Script/CoreUObject", 0};
  auto foo_in = [](std::int32_t outer) {
    return PackageImport{"BlueprintGeneratedClass", "Foo_C", "/Script/Engine", outer};
  };
  // Foo_C of /Game/A at -3 and of /Game/B at -4; in the other order the
  // packages are swapped, so Foo_C of /Game/A is at -4.
  const std::vector<PackageImport> imports{package_a, package_b, foo_in(-1), foo_in(-2)};
  const std::vector<PackageImport> swapped{package_b, package_a, foo_in(-1), foo_in(-2)};
  const std::vector<PackageImport> other_class_package{
      package_a, package_b, foo_in(-1), {"BlueprintGeneratedClass", "Foo_C", "/Script/Other", -1}};
  // Two components of one name in two actors (exports 3 and 4); two
  // exports of one name that are their own outers.
  const std::vector<PackageExport> exports{
      {"SceneComponent", "Root", 0, 0, 0, 3}, {"SceneComponent", "Root", 0, 0, 0, 4}, {"Actor", "A", 0, 0, 0, 0},
      {"Actor", "B", 0, 0, 0, 0},             {"Thing", "Loop", 0, 0, 0, 5},          {"Thing", "Loop", 0, 0, 0, 6}};
  const auto index = [](std::int32_t i) { return bytes([i](ByteWriter& w) { w.i32(i); }); };
  struct Case {
    const char* what;
    const std::vector<PackageImport>* new_imports;
    std::int32_t old_index, new_index;
    bool equivalent;
  };
  const Case cases[] = {
      {"one class and name from another package", &imports, -3, -4, false},
      {"the same import renumbered with its package", &swapped, -3, -4, true},
      {"one class and name of another class package", &other_class_package, -3, -4, false},
      {"one name in another actor", &imports, 1, 2, false},
      {"one name in an outer loop", &imports, 5, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReferenceMatcher m({&names, &imports, &exports}, {&names, c.new_imports, &exports});
    EXPECT_EQ(m.equivalent(index(c.old_index), index(c.new_index)), c.equivalent);
  }
}

// A long range of references, every one renumbered: explained in one walk
// (each differing byte is looked at once), and one changed byte in the
// middle of it is still found.
TEST(ReferenceEquivalence, LongRangesOfRenumberedReferences) {
  Tables t;
  ByteWriter a, b;
  for (int i = 0; i < 100000; ++i) {
    a.i32(1 + i % 3).i32(0).i32(-1 - i % 2).u8(static_cast<std::uint8_t>(i));
    b.i32(1 + (i % 3 + 1) % 3).i32(0).i32(-1 - (i + 1) % 2).u8(static_cast<std::uint8_t>(i));
  }
  EXPECT_TRUE(t.matcher().equivalent(a.bytes(), b.bytes()));
  std::string changed = b.bytes();
  changed[changed.size() / 2 + 12 - (changed.size() / 2) % 13] ^= 1;  // an element's own byte
  EXPECT_FALSE(t.matcher().equivalent(a.bytes(), changed));
}

}  // namespace
}  // namespace tw::uasset
