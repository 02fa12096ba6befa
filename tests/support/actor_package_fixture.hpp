// World Partition actor packages written by the package writer, for the
// tests of what such a package names as its asset.
#pragma once

#include <cstdint>
#include <string>

namespace tw::test {

// One placed actor of an open-world map as the editor keeps it, in a
// package of its own under Content/__ExternalActors__/: the actor, whose
// outer is the map's PersistentLevel (an import of class Level), and its
// components, whose outer is the actor and whose data is larger than the
// actor's. With `hlod`, an HLOD actor's package: a WorldPartitionHLOD actor
// and, beside it at the top of the package, the mesh built for it, the
// largest export of all. `label` varies the actor's content.
struct ActorPackage {
  bool hlod = false;
  std::string label = "Rock";
};
std::string world_partition_actor_package(const ActorPackage& options = {});

}  // namespace tw::test
