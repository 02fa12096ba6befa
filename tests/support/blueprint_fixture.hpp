// A small Blueprint written by the package writer, for the asset diff tests.
#pragma once

#include <cstdint>
#include <string>

namespace tw::test {

// One graph and two call nodes wired exec to exec; the second node has a
// string input holding `greeting` and sits at x = `print_x`. With `broken`,
// one more export whose bytes do not read as properties (an unparsed note).
std::string two_node_blueprint(const std::string& greeting, std::int32_t print_x, bool broken = false);

}  // namespace tw::test
