/*
 * Builds a package in memory by adding node exports to one graph until their counted size reaches
 * the target. Each pass works out its own package index and its successor's beforehand, because a
 * node's output pin names the next node before that one is added. Node contents derive from the
 * loop counter, the shape and `edited`, with no clock or randomness involved.
 */
#include "support/graph_package.hpp"

namespace tw::test {


std::string graph_package(const GraphPackageShape& shape, bool edited) {
  PackageBuilder b(PackageVersions::unreal5(1012));
  const std::int32_t graph_cls = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t node_cls = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  const std::int32_t fn_cls = b.add_import("/Script/CoreUObject", "Class", "Function");
  auto empty = b.stream();
  empty.none();
  const std::int32_t graph = b.add_export(graph_cls, "EventGraph", empty.bytes());
  std::size_t total = 0;
  // Relies on exports being numbered in the order they are added, so this must advance once for
  // each add_export below.
  std::int32_t index = graph + 1;  // package index of the next export
  std::int32_t previous = 0;
  for (std::size_t e = 0; total < shape.target_bytes; ++e) {
    // edit_every must not be zero when `edited` is set. With edit_every 10 and edit_at 3, nodes 3,
    // 13, 23 and so on are edited.
    const bool edit = edited && e % shape.edit_every == shape.edit_at;
    const bool with_script = e % 10 == 0;
    const std::int32_t self = index;
    // A Function export takes the index right after its node. If the graph is 1, node 0 is 2, its
    // function 3 and node 1 is 4.
    const std::int32_t next = self + (with_script ? 2 : 1);
    // Node e owns pin seeds 3e to 3e + 2. Node 2 has 6, 7 and 8; it links back to 4, node 1's
    // "then", and on to 9, node 3's "execute".
    const auto seed = static_cast<std::uint32_t>(3 * e);
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"),
           i32_bytes(static_cast<std::int32_t>(e % 4000) + (edited ? shape.x_shift_when_edited : 0)));
    s.prop("NodePosY", type("IntProperty"),
           i32_bytes(static_cast<std::int32_t>(e % 977) + (edit ? shape.y_shift_of_edited : 0)));
    s.prop("NodeGuid", struct_type("Guid"), s.value().u32(static_cast<std::uint32_t>(e)).u32(1).u32(2).u32(3).bytes());
    s.prop("NodeComment", type("StrProperty"),
           s.value()
               .fstring((edit ? "Edited note " : "Note ") + std::to_string(e) + std::string(shape.comment_dots, '.'))
               .bytes());
    ByteWriter items = s.value();
    items.i32(8);
    for (int i = 0; i < 8; ++i) items.i32(static_cast<std::int32_t>(i * e) + (edit && i == 3 ? 1 : 0));
    s.prop("Items", array_of(type("IntProperty")), items.bytes());
    ByteWriter map = s.value();
    map.i32(0).i32(3);
    for (int i = 0; i < 3; ++i) map.i32(i).f32(0.5f * static_cast<float>(i));
    s.prop("Weights", map_of(type("IntProperty"), type("FloatProperty")), map.bytes());
    s.none();
    PinDesc in;
    in.id = pin_id(seed);
    in.name = "execute";
    if (previous) in.linked_to = {PinRefDesc{previous, pin_id(seed - 2)}};
    PinDesc out;
    out.id = pin_id(seed + 1);
    out.name = "then";
    out.direction = 1;
    out.linked_to = {PinRefDesc{next, pin_id(seed + 3)}};
    PinDesc text;
    text.id = pin_id(seed + 2);
    text.name = "InString";
    text.category = "string";
    text.default_value = edit ? "World" : "Hello";
    const std::string pins = PinBlockWriter(b.names(), self, shape.pin_layout).pin(in).pin(out).pin(text).bytes();
    const std::string serial = s.bytes() + pins;
    // Counts export data plus a flat 64 for each export, so the built file only approximates the
    // target.
    total += serial.size() + 64;
    b.add_export(node_cls, "K2Node_CallFunction_" + std::to_string(e), serial, graph);
    previous = self;
    ++index;
    if (with_script) {
      std::string script(shape.script_bytes, static_cast<char>(e % 251));
      // Flips one bit and keeps the size; script_bytes must exceed 100 for an edited node that
      // carries a script.
      if (edit) script[100] ^= 1;
      total += script.size() + 64;
      b.add_export(fn_cls, "Function_" + std::to_string(e), std::move(script));
      ++index;
    }
  }
  return b.build().uasset;
}

}  // namespace tw::test
