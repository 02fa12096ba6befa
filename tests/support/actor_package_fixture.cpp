/*
 * Builds a package in memory from one actor, its two components and, for an HLOD, a mesh, and
 * returns the bytes of the .uasset part. Imports come first, since exports name their class and
 * outer by the numbers that add_import and add_export return. The actor's payload is the smallest
 * of them.
 */
#include "support/actor_package_fixture.hpp"

#include "support/package_writer.hpp"

namespace tw::test {

std::string world_partition_actor_package(const ActorPackage& options) {
  // As UE 5.6 saves it.
  PackageBuilder b(PackageVersions{-9, 522, 1017});
  b.package_name = "/Game/__ExternalActors__/Maps/Open/0/AB/K7Q2M9XW4TZ1";
  const std::string actor_class = options.hlod ? "WorldPartitionHLOD" : "StaticMeshActor";
  const std::int32_t actor_cls = b.add_import("/Script/Engine", "Class", actor_class);
  const std::int32_t mesh_component_cls = b.add_import("/Script/Engine", "Class", "StaticMeshComponent");
  const std::int32_t scene_component_cls = b.add_import("/Script/Engine", "Class", "SceneComponent");
  const std::int32_t mesh_cls = b.add_import("/Script/Engine", "Class", "StaticMesh");
  b.add_import("/Script/CoreUObject", "Package", "/Game/Maps/Open");
  b.add_import("/Script/Engine", "World", "Open");
  const std::int32_t level = b.add_import("/Script/Engine", "Level", "PersistentLevel");

  // Properties, then native data of `native` bytes.
  auto data = [&](const std::string& label, std::size_t native) {
    auto s = b.stream();
    // An empty label writes no ActorLabel at all, not an empty one.
    if (!label.empty()) s.prop("ActorLabel", type("StrProperty"), ByteWriter().ascii(label).bytes());
    s.none();
    // The native part is filler whose size is what counts: 16 bytes for the actor against 2000 to
    // 9000 for the others.
    return s.bytes() + std::string(native, '\x5a');
  };
  const std::string actor_name = actor_class + "_UAID_0C7A3D5E9F21B84601_1234567890";
  const std::int32_t actor = b.add_export(actor_cls, actor_name, data(options.label, 16), level);
  b.add_export(scene_component_cls, "DefaultSceneRoot", data("", 2000), actor);
  b.add_export(mesh_component_cls, "StaticMeshComponent0", data("", 4000), actor);
  if (options.hlod) b.add_export(mesh_cls, "HLODMesh", data("", 9000));
  return b.build().uasset;
}

}  // namespace tw::test
