#include "support/blueprint_fixture.hpp"

#include "support/package_writer.hpp"

namespace tw::test {

std::string two_node_blueprint(const std::string& greeting, std::int32_t print_x, bool broken) {
  PackageBuilder b;
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  constexpr std::int32_t kBegin = 2, kPrint = 3;
  auto props = [&](std::int32_t x) {
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(x)).none();
    return s.bytes();
  };
  PinDesc then;
  then.id = pin_id(1);
  then.name = "then";
  then.direction = 1;
  then.linked_to = {PinRefDesc{kPrint, pin_id(2)}};
  PinDesc execute;
  execute.id = pin_id(2);
  execute.name = "execute";
  execute.linked_to = {PinRefDesc{kBegin, pin_id(1)}};
  PinDesc text;
  text.id = pin_id(3);
  text.name = "InString";
  text.category = "string";
  text.default_value = greeting;
  const std::string begin_pins = PinBlockWriter(b.names(), kBegin).pin(then).bytes();
  const std::string print_pins = PinBlockWriter(b.names(), kPrint).pin(execute).pin(text).bytes();
  b.add_export(call_class, "Begin_0", props(0) + begin_pins, graph);
  b.add_export(call_class, "Print_0", props(print_x) + print_pins, graph);
  if (broken) b.add_export(call_class, "Broken_0", std::string("\x07\x00\x00\x00\xff\xff", 6), graph);
  return b.build().uasset;
}

}  // namespace tw::test
