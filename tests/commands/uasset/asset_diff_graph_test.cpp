#include <gtest/gtest.h>

#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// A Blueprint with one graph and two call nodes wired exec to exec; the
// second node has a string input with a default value.
std::string blueprint(const std::string& greeting, std::int32_t print_x) {
  test::PackageBuilder b;
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t call_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  auto none = b.stream();
  none.none();
  const std::int32_t graph = b.add_export(graph_class, "EventGraph", none.bytes());
  constexpr std::int32_t kBegin = 2, kPrint = 3;
  auto props = [&](std::int32_t x) {
    auto s = b.stream();
    s.prop("NodePosX", test::type("IntProperty"), test::i32_bytes(x)).none();
    return s.bytes();
  };
  test::PinDesc then;
  then.id = test::pin_id(1);
  then.name = "then";
  then.direction = 1;
  then.linked_to = {test::PinRefDesc{kPrint, test::pin_id(2)}};
  test::PinDesc execute;
  execute.id = test::pin_id(2);
  execute.name = "execute";
  execute.linked_to = {test::PinRefDesc{kBegin, test::pin_id(1)}};
  test::PinDesc text;
  text.id = test::pin_id(3);
  text.name = "InString";
  text.category = "string";
  text.default_value = greeting;
  const std::string begin_pins = test::PinBlockWriter(b.names(), kBegin).pin(then).bytes();
  const std::string print_pins = test::PinBlockWriter(b.names(), kPrint).pin(execute).pin(text).bytes();
  b.add_export(call_class, "Begin_0", props(0) + begin_pins, graph);
  b.add_export(call_class, "Print_0", props(print_x) + print_pins, graph);
  return b.build().uasset;
}

TEST(UassetDiff, BlueprintGraphsOfAnEdit) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/BP.uasset", blueprint("Hello", 100));
  repo.commit_all("add");

  const Json args{{"repoPath", repo.path()}, {"filePath", "Content/BP.uasset"}};
  auto same = test::invoke("uasset_diff", args);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE((*same)["changes"].empty());
  ASSERT_EQ((*same)["graphs"].size(), 1u);
  for (const Json& n : (*same)["graphs"][0]["nodes"]) EXPECT_EQ(n["status"], "unchanged") << n.dump();
  ASSERT_EQ((*same)["graphs"][0]["edges"].size(), 1u);
  EXPECT_EQ((*same)["graphs"][0]["edges"][0]["status"], "unchanged");

  // A new default value and a move: one change row, the node modified, its
  // pin modified, the wire unchanged.
  repo.write("Content/BP.uasset", blueprint("World", 400));
  auto edited = test::invoke("uasset_diff", args);
  ASSERT_TRUE(edited.ok()) << edited.error();
  EXPECT_EQ((*edited)["changes"].dump(),
            R"([{"path":"Print_0(K2Node_CallFunction)/Pins[InString]/DefaultValue","kind":"changed",)"
            R"("old":"Hello","new":"World"}])");
  EXPECT_EQ((*edited)["stats"]["ignored"], 1);
  EXPECT_EQ((*edited)["graphs"].dump(),
            R"([{"name":"EventGraph","nodes":[)"
            R"({"name":"Begin_0","class":"K2Node_CallFunction","posX":0,"posY":0,"status":"unchanged"},)"
            R"({"name":"Print_0","class":"K2Node_CallFunction","posX":400,"posY":0,"status":"modified"}],)"
            R"("edges":[{"fromNode":"Begin_0","fromPin":"then","toNode":"Print_0","toPin":"execute",)"
            R"("status":"unchanged"}]}])");
  const Json& print_new = (*edited)["graphsNew"][0]["nodes"][1];
  ASSERT_EQ(print_new["pins"].size(), 2u);
  EXPECT_FALSE(print_new["pins"][0].contains("status"));
  EXPECT_EQ(print_new["pins"][1]["status"], "modified");
  EXPECT_EQ(print_new["pins"][1]["defaultValue"], "World");
  EXPECT_EQ((*edited)["graphsOld"][0]["nodes"][1]["pins"][1]["defaultValue"], "Hello");
}

}  // namespace
}  // namespace tw
