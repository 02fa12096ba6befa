#pragma once
// A read package as text: everything a comparison or a summary reads of it
// (rows, outcomes, kept bytes, nodes, pins and the links between them), so
// that two readings can be checked to be the same package.

#include <string>

#include "uasset/parser/package_reader.hpp"

namespace tw::test {

std::string described(const uasset::UassetPackage& package);

}  // namespace tw::test
