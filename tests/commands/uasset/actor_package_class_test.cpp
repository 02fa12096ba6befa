// The asset class of a World Partition actor package, as the summary and
// the diff answer it for a file under Content/__ExternalActors__/.
#include <gtest/gtest.h>

#include "support/actor_package_fixture.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

TEST(ActorPackageClass, SummaryAndDiffNameTheActor) {
  const std::string path = "Content/__ExternalActors__/Maps/Open/0/AB/K7Q2M9XW4TZ1.uasset";
  TestRepo repo = TestRepo::init();
  repo.write(path, test::world_partition_actor_package({.label = "Rock"}));
  repo.commit_all("placed");
  // Left uncommitted, so HEAD still holds Rock while the working file holds Boulder.
  repo.write(path, test::world_partition_actor_package({.label = "Boulder"}));

  auto summary = test::invoke("uasset_summary", Json{{"repoPath", repo.path()}, {"filePath", path}, {"rev", "HEAD"}});
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ((*summary)["assetClass"], "StaticMeshActor");

  auto diff = test::invoke("uasset_diff", Json{{"repoPath", repo.path()}, {"filePath", path}, {"oldRev", "HEAD"}});
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_EQ((*diff)["assetClass"], "StaticMeshActor");
  // The label is the only option that differs between the two packages, so a single change row is
  // expected. The quotes around Boulder belong to the value's text.
  ASSERT_EQ((*diff)["changes"].size(), 1u);
  EXPECT_EQ((*diff)["changes"][0]["new"], "\"Boulder\"");

  // This content is never committed. The summary below is asked for without a rev and must read
  // the working file; reading HEAD would give StaticMeshActor again.
  repo.write(path, test::world_partition_actor_package({.hlod = true}));
  auto hlod = test::invoke("uasset_summary", Json{{"repoPath", repo.path()}, {"filePath", path}});
  ASSERT_TRUE(hlod.ok()) << hlod.error();
  EXPECT_EQ((*hlod)["assetClass"], "WorldPartitionHLOD");
}

}  // namespace
}  // namespace tw
