#pragma once
// The objects a package imports, compared where their rows cannot tell: a
// reference shows the object's name only, so pointing it at an object of
// the same name and class in another package (a texture of one name in
// another folder, a parent class of one name in another module) changed
// no row. Every name and class that both sides import is compared by the
// full paths of the objects behind it ("Imports/<name>(<class>)"), and
// every full path both import by the classes of the objects there
// ("Imports/<path>/<Class>": an asset that became another kind); imports
// one side lacks show in the rows that reference them.

#include <optional>

#include "uasset/diff/change_collector.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The row path of an imported object: "Imports/<name>(<class>)".
inline constexpr const char* kImportRowPrefix = "Imports/";

void compare_imports(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                     ChangeCollector& out);

}  // namespace tw::uasset
