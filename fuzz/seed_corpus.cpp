// Writes the fuzzer's seed corpus: packages of each version layout holding
// every kind of value the reader decodes. Usage: seed_corpus <folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/package_writer.hpp"

namespace {

using namespace tw::test;

std::string package(PackageVersions v, bool split_marker) {
  PackageBuilder b(v);
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Actor");
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  auto s = b.stream();
  auto value = [&] { return s.value(); };
  s.prop("Int", type("IntProperty"), i32_bytes(7));
  s.prop("Flag", type("BoolProperty"), "", true);
  s.prop("F", type("FloatProperty"), f32_bytes(0.5f));
  s.prop("D", type("DoubleProperty"), value().f64(2.25).bytes());
  s.prop("U64", type("UInt64Property"), value().u64(~0ull).bytes());
  s.prop("Str", type("StrProperty"), value().fstring("caf\xC3\xA9").bytes());
  s.prop("Name", type("NameProperty"), value().fname("Actor", 2).bytes());
  s.prop("Byte", type("ByteProperty", {type("EKind")}), value().fname("EKind::A").bytes());
  s.prop("Enum", type("EnumProperty", {type("EKind")}), value().u8(1).bytes());
  s.prop("Obj", type("ObjectProperty"), i32_bytes(cls));
  s.prop("Soft", type("SoftObjectProperty"),
         v.ue5 >= 1007  ? value().fname("/Game/A").fname("A").ascii("").bytes()
         : v.ue4 >= 510 ? value().fname("/Game/A.A").ascii("Sub").bytes()
                        : value().ascii("/Game/A.A").bytes());
  {
    auto w = value();
    w.i32(0).u8(1).text_base("{A} of {B}").i32(2);
    w.fstring("A").u8(0).i64(3).fstring("B").u8(4).text_base("x");
    s.prop("Text", type("TextProperty"), w.bytes());
  }
  s.prop("None", type("TextProperty"), value().text_none("inv").bytes());
  s.prop("Delegates", type("MulticastDelegateProperty"), value().i32(1).i32(1).fname("Fire").bytes());
  s.prop("Ints", array_of(type("IntProperty")), value().i32(2).i32(1).i32(2).bytes());
  s.prop("Texts", array_of(type("TextProperty")), value().i32(1).text_base("t").bytes());
  s.prop("Bytes", array_of(type("ByteProperty")), value().i32(2).u8(1).u8(2).bytes());
  {
    auto w = value();
    w.i32(1);
    if (v.ue5 <= 1011) w.fname("Items").fname("StructProperty").i32(0).i32(0).fname("Item").zeros(16).u8(0);
    w.fname("X").fname("IntProperty").i32(4).i32(0).u8(0).i32(1).fname("None");
    s.prop("Items", array_of(struct_type("Item")), w.bytes());
  }
  s.prop("Set", type("SetProperty", {type("NameProperty")}), value().i32(0).i32(1).fname("N").bytes());
  s.prop("Map", map_of(type("StrProperty"), struct_type("Vector")),
         value().i32(0).i32(1).fstring("k").f32(1).f32(2).f32(3).bytes());
  s.prop("Loc", struct_type("Vector"),
         v.ue5 >= 1004 ? value().f64(1).f64(2).f64(3).bytes() : value().f32(1).f32(2).f32(3).bytes());
  s.prop("Color", struct_type("LinearColor"), value().f32(1).f32(0).f32(0).f32(1).bytes());
  s.prop("Rgba", struct_type("Color"), value().u8(1).u8(2).u8(3).u8(4).bytes());
  s.prop("Guid", struct_type("Guid"), value().zeros(16).bytes());
  s.prop("Lod", struct_type("PerPlatformFloat"), value().i32(0).f32(1).i32(1).fname("Android").f32(2).bytes());
  s.prop("Pin", struct_type("EdGraphPinType"), value().fname("object").fname("None").i32(cls).bytes());
  s.prop("Input", struct_type("ScalarMaterialInput"),
         value().i32(1).i32(0).fname("None").i32(1).i32(1).i32(0).i32(0).i32(1).i32(1).f32(0.5f).bytes());
  {
    auto inner = b.stream();
    inner.prop("Inner", type("IntProperty"), i32_bytes(1)).none();
    s.prop("Nested", struct_type("Custom"), inner.bytes());
  }
  s.none();
  b.add_export(cls, "Thing", s.bytes() + "tail");
  b.add_export(fn, "Func", "script");
  b.add_export(0, "Empty", "");
  b.custom_versions = 1;
  b.split = split_marker;
  BuiltPackage built = b.build();
  // The fuzzer splits by its first byte; a seed leads with one that makes
  // the split fall where the writer put it.
  const std::string joined = built.uasset + built.uexp;
  if (!split_marker) return std::string(1, '\xff') + joined;
  const std::size_t n = joined.size();
  const auto marker = static_cast<unsigned char>(((built.uasset.size() + 1 - 1) * 255 + (n - 1)) / n);
  return std::string(1, static_cast<char>(marker)) + joined;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seed_corpus <folder>\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const PackageVersions versions[] = {{-5, 440, 0},    {-6, 503, 0},    {-7, 507, 0},     {-7, 509, 0},
                                      {-7, 522, 0},    {-8, 522, 1003}, {-8, 522, 1007},  {-8, 522, 1008},
                                      {-8, 522, 1011}, {-8, 522, 1012}, {-9, 522, 1013}};
  int n = 0;
  for (const auto& v : versions) {
    for (bool split : {false, true}) {
      std::ofstream(dir / ("seed-" + std::to_string(n++) + ".uasset"), std::ios::binary) << package(v, split);
    }
  }
  return 0;
}
