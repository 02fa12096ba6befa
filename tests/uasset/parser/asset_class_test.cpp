// What a package names as its asset, read through read_package from bytes
// the package writer makes: the export named like the file, the actor of a
// World Partition actor package, else the largest export.
#include "uasset/parser/asset_class.hpp"

#include <gtest/gtest.h>

#include "support/actor_package_fixture.hpp"
#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::PackageBuilder;

// A failed read is recorded by EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty package, so later mismatches in the same test may
// just follow from that failure.
UassetPackage read(const std::string& bytes) {
  auto pkg = read_package(bytes, std::nullopt);
  EXPECT_TRUE(pkg.ok()) << pkg.error();
  return pkg.ok() ? std::move(*pkg) : UassetPackage{};
}

// A top-level export of `outer_class` in another package (an import), and
// a larger export of class Big.
std::string package_inside_import(const std::string& outer_class, bool forged_outer = false) {
  // The outer alone decides between the two answers: with a `Level` import as outer the asset is
  // Small, while another class of outer, or an index that reaches no import, leaves Big.
  PackageBuilder b(test::PackageVersions::unreal5(1012));
  const std::int32_t small = b.add_import("/Script/Engine", "Class", "Small");
  const std::int32_t big = b.add_import("/Script/Engine", "Class", "Big");
  const std::int32_t outer = b.add_import("/Script/Engine", outer_class, "Outer");
  auto s = b.stream();
  s.none();
  // Negative indexes count imports from -1, so -99 would be the ninety-ninth import, far past the
  // few this package enters.
  b.add_export(small, "Inside", s.bytes(), forged_outer ? -99 : outer);
  // Both exports start with the same bytes, so Large is larger by exactly the 100 zeros. Without
  // them, an answer of Small would not show that the outer was put before the size.
  b.add_export(big, "Large", s.bytes() + std::string(100, '\0'));
  return b.build().uasset;
}

TEST(AssetClass, TheActorOfAnActorPackageElseAsBefore) {
  struct Row {
    const char* what;
    std::string bytes;
    std::optional<std::string> stem;
    std::string expect;
  };
  const Row rows[] = {
      {"an actor package: the actor, though its components are larger", test::world_partition_actor_package(),
       "K7Q2M9XW4TZ1", "StaticMeshActor"},
      {"an actor package without a stem", test::world_partition_actor_package(), std::nullopt, "StaticMeshActor"},
      {"an HLOD actor package: the actor, though the mesh beside it is larger",
       test::world_partition_actor_package({.hlod = true}), "K7Q2M9XW4TZ1", "WorldPartitionHLOD"},
      {"an actor package named like a component: the component", test::world_partition_actor_package(),
       "staticmeshcomponent0", "StaticMeshComponent"},
      {"a Blueprint: the largest export", test::two_node_blueprint("Hi", 10), "BP", "K2Node_CallFunction"},
      {"an export inside an import that is no level: the largest export", package_inside_import("WorldDataLayers"),
       std::nullopt, "Big"},
      {"an outer naming no import: the largest export", package_inside_import("Level", true), std::nullopt, "Big"},
      {"an export inside a level of another package", package_inside_import("Level"), std::nullopt, "Small"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const UassetPackage pkg = read(r.bytes);
    EXPECT_EQ(asset_class_of_package(pkg, r.stem), r.expect);
    // The comparison names the asset alike, from whichever side it has.
    EXPECT_EQ(diff_packages(std::nullopt, pkg, r.stem, false).asset_class, r.expect);
    // Here the package is the old side and the new one is absent, as for a deleted file, so the
    // class has to come from the old side.
    EXPECT_EQ(diff_packages(pkg, std::nullopt, r.stem, false).asset_class, r.expect);
  }
}

// The two packages differ just in the label passed to the fixture, so one row is expected. Its
// path is made of the export's name, its class in brackets and the property.
TEST(AssetClass, AnActorPackageEditedStillNamesTheActor) {
  const UassetDiff diff = diff_packages(read(test::world_partition_actor_package({.label = "Rock"})),
                                        read(test::world_partition_actor_package({.label = "Boulder"})),
                                        std::string("K7Q2M9XW4TZ1"), false);
  EXPECT_EQ(diff.asset_class, "StaticMeshActor");
  // ASSERT, because the next line reads `changes[0]`, which must exist.
  ASSERT_EQ(diff.changes.size(), 1u);
  EXPECT_EQ(diff.changes[0].path, "StaticMeshActor_UAID_0C7A3D5E9F21B84601_1234567890(StaticMeshActor)/ActorLabel");
}

}  // namespace
}  // namespace tw::uasset
