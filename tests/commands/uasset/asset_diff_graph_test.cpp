#include <gtest/gtest.h>

#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

TEST(UassetDiff, BlueprintGraphsOfAnEdit) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/BP.uasset", test::two_node_blueprint("Hello", 100));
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
  repo.write("Content/BP.uasset", test::two_node_blueprint("World", 400));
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
