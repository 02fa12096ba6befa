// Writes the fuzzer's seed corpus: packages of each version layout holding
// every kind of value the reader decodes. Usage: seed_corpus <folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/actor_package_fixture.hpp"
#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"

namespace {

using namespace tw::test;

// A package's versions, its custom-version table and, for engines older
// than the pin layouts tried for every package, the layout its pins take.
struct Era {
  PackageVersions v;
  std::vector<CustomVersionDesc> table;
  std::optional<PinLayoutDesc> pins;
};

// Blueprint node exports inside a graph (package indexes 4 to 9, after the
// three exports above): pin blocks in every layout (or all in an older
// era's), wired to each other, with a trailer, an empty slot, a broken slot
// that needs the resynchronisation and a pin count beyond the limit.
void add_graph_nodes(PackageBuilder& b, const std::optional<PinLayoutDesc>& era_pins) {
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t node_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  const std::int32_t event_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_Event");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  const PinLayoutDesc layouts[] = {{28, true, true}, {28, true, false}, {24, false, true}, {20, false, true},
                                   {16, false, true}};
  const std::int32_t first = graph + 1;
  for (int i = 0; i < 5; ++i) {
    const std::int32_t self = first + i;
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(i * 200));
    s.prop("CommentColor", struct_type("LinearColor"), s.value().f32(1).f32(0.5f).f32(0).f32(1).bytes());
    {
      auto inner = b.stream();
      inner.prop("MemberName", type("NameProperty"), s.value().fname("ReceiveBeginPlay").bytes()).none();
      s.prop("EventReference", struct_type("MemberReference"), inner.bytes());
    }
    s.none();
    PinBlockWriter pins(b.names(), self, era_pins.value_or(layouts[i]));
    if (i == 1) pins.trailer(1);
    PinDesc in;
    if (era_pins && era_pins->names_as_strings) in.sub_category = "";
    in.id = pin_id(static_cast<std::uint32_t>(self * 4));
    in.friendly = "In";
    in.default_value = "3";
    in.default_object = graph;
    in.default_text = "text";
    if (i > 0) in.linked_to = {PinRefDesc{self - 1, pin_id(static_cast<std::uint32_t>((self - 1) * 4 + 1))}, std::nullopt};
    PinDesc out;
    out.id = pin_id(static_cast<std::uint32_t>(self * 4 + 1));
    out.name = "then";
    if (era_pins && era_pins->names_as_strings) out.sub_category = "";
    out.direction = 1;
    out.container_type = 1;
    out.sub_category_object = node_class;
    out.flags = 17;
    if (i < 4) out.linked_to = {PinRefDesc{self + 1, pin_id(static_cast<std::uint32_t>((self + 1) * 4))}};
    out.sub_pins = {PinRefDesc{self, in.id}};
    out.parent = PinRefDesc{self, in.id};
    if (i == 2) pins.empty_slot();
    if (i == 3) {
      PinDesc broken = in;
      broken.direction = 2;
      pins.pin(broken);
    }
    pins.pin(in).pin(out);
    b.add_export(i == 0 ? event_class : node_class, "Node" + std::to_string(i), s.bytes() + pins.bytes(), graph);
  }
  auto s = b.stream();
  s.none();
  b.add_export(node_class, "TooManyPins", s.bytes() + PinBlockWriter(b.names(), first + 5).count(513).bytes(), graph);
}

std::string package(const Era& era, bool split_marker, std::uint32_t flags = 0) {
  const PackageVersions v = era.v;
  PackageBuilder b(v);
  b.package_flags = flags;
  b.custom_version_table = era.table;
  // From UE5 1008 soft references are indexes into the package's list.
  const bool soft_list = v.ue5 >= 1008;
  if (soft_list) b.soft_object_paths = {{"/Game/A", "A", ""}, {"/Game/B", "B_C", "Sub.Path"}};
  const bool pin_strings = era.pins && era.pins->names_as_strings;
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
         soft_list      ? value().i32(1).bytes()
         : v.ue5 >= 1007 ? value().fname("/Game/A").fname("A").ascii("").bytes()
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
  s.prop("Pin", struct_type("EdGraphPinType"),
         pin_strings ? value().fstring("object").fstring("").i32(cls).bytes()
                     : value().fname("object").fname("None").i32(cls).bytes());
  s.prop("Input", struct_type("ScalarMaterialInput"),
         value().i32(1).i32(0).fname("None").i32(1).i32(1).i32(0).i32(0).i32(1).i32(1).f32(0.5f).bytes());
  {
    auto inner = b.stream();
    inner.prop("Inner", type("IntProperty"), i32_bytes(1)).none();
    s.prop("Nested", struct_type("Custom"), inner.bytes());
  }
  {
    // A fixed-size array (one tag per element) and a struct the engine
    // saves as tags.
    TagOptions second;
    second.array_index = 1;
    s.prop("Axes", type("FloatProperty"), f32_bytes(1));
    s.prop("Axes", type("FloatProperty"), f32_bytes(2), second);
    TagOptions tagged;
    tagged.binary_struct = false;
    auto rate = b.stream();
    rate.prop("Numerator", type("IntProperty"), i32_bytes(30)).none();
    s.prop("Rate", struct_type("FrameRate"), rate.bytes(), tagged);
  }
  s.none();
  b.add_export(cls, "Thing", s.bytes() + "tail");
  b.add_export(fn, "Func", "script");
  b.add_export(0, "Empty", "");
  add_graph_nodes(b, era.pins);
  b.custom_versions = 1;
  b.split = split_marker;
  b.header_sections = PackageBuilder::HeaderSectionsDesc{"\x89PNG-image", "registry-tags"};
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
  int n = 0;
  auto write = [&](const std::string& seed) {
    std::ofstream(dir / ("seed-" + std::to_string(n++) + ".uasset"), std::ios::binary) << seed;
  };
  // Inline pins of UE 4.13 to 4.24 take the layout their custom versions
  // give: names as strings, an array flag, no object wrapper flag, empty
  // texts without their flag.
  const Era eras[] = {
      {{-5, 440, 0}, {framework_version(1)}, std::nullopt},
      {{-6, 503, 0}, {}, std::nullopt},
      {{-6, 505, 0}, {blueprints_version(5), editor_version(6)}, PinLayoutDesc{20, false, true, true, true, false}},
      {{-7, 507, 0}, {}, std::nullopt},
      {{-7, 509, 0}, {}, std::nullopt},
      {{-7, 514, 0},
       {editor_version(20), blueprints_version(10), framework_version(30)},
       PinLayoutDesc{20, false, true, true, false, false}},
      {{-7, 516, 0},
       {blueprints_version(10), framework_version(34), editor_version(24)},
       PinLayoutDesc{20, false, true, false, false, false}},
      {{-7, 518, 0},
       {framework_version(37), editor_version(35), release_version(28)},
       PinLayoutDesc{20, false, true, false, false, true}},
      {{-7, 522, 0}, {}, std::nullopt},
      {{-8, 522, 1003}, {}, std::nullopt},
      {{-8, 522, 1007}, {}, std::nullopt},
      {{-8, 522, 1008}, {}, std::nullopt},
      {{-8, 522, 1011}, {}, std::nullopt},
      {{-8, 522, 1012}, {}, std::nullopt},
      {{-9, 522, 1013}, {}, std::nullopt},
      {{-8, 522, 1015}, {}, std::nullopt},
      {{-9, 522, 1017}, {}, std::nullopt},
  };
  for (const auto& era : eras) {
    for (bool split : {false, true}) write(package(era, split));
  }
  // Blueprints whose pins are exports of their own (before UE 4.13), and
  // state machines whose transition graphs share a name.
  // The oldest of them saved before any custom version, with no const flag
  // in their pin types; and a World Partition actor's package.
  const std::string blueprints[] = {pin_export_blueprint(),
                                    pin_export_blueprint({.versions = {-5, 434, 0}, .type_const_flag = false}),
                                    pin_export_blueprint({.versions = {-5, 482, 0}}),
                                    pin_export_state_machine_blueprint(),
                                    state_machine_blueprint(),
                                    two_function_blueprint(),
                                    world_partition_actor_package({.hlod = true})};
  for (const std::string& uasset : blueprints) write(std::string(1, '\xff') + uasset);
  // Cooked packages with versions: the summary and imports without their
  // editor fields, and properties saved without tags.
  for (const std::uint32_t flags : {PackageBuilder::kFilterEditorOnly,
                                    PackageBuilder::kFilterEditorOnly | PackageBuilder::kUnversionedProperties})
    for (const PackageVersions& v : {PackageVersions{-7, 522, 0}, PackageVersions{-8, 522, 1012}})
      write(package(Era{v, {}, std::nullopt}, true, flags));
  return 0;
}
