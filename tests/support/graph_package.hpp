// A generated Blueprint-shaped package, as large as asked (the asset
// benchmarks, and the tests of reading large packages): one event
// graph of K2Node_CallFunction nodes, each with positions, a GUID, a
// comment, an array, a map and three pins wired to its neighbours, and
// every tenth followed by a Function export of script bytes.
#pragma once

#include <cstddef>
#include <string>

#include "support/package_writer.hpp"

namespace tw::test {

struct GraphPackageShape {
  std::size_t target_bytes = 0;  // the nodes are added until their data reach this
  // With `edited`, node e is edited where e % edit_every == edit_at.
  std::size_t edit_every = 1;
  std::size_t edit_at = 0;
  std::int32_t x_shift_when_edited = 0;  // NodePosX of every node
  std::int32_t y_shift_of_edited = 0;    // NodePosY of an edited node
  std::size_t comment_dots = 60;
  std::size_t script_bytes = 1024;
  test::PinLayoutDesc pin_layout{};
};

// One revision of the package (UE5, file version 1012); `edited` changes
// the nodes the shape names.
std::string graph_package(const GraphPackageShape& shape, bool edited);

}  // namespace tw::test
