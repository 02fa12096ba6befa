#pragma once
// The export table's own fields of an export that both sides hold (its
// object flags, whether it loads on clients, servers and in the editor's
// game, whether it is an asset, forced, inherited or publicly hashed, its
// package GUID and flags): none is a property, so no property row shows
// that one changed. Each that changed is a row "<key>/<field>".

#include <optional>
#include <string>
#include <vector>

#include "uasset/diff/change_collector.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// Exports by their joint keys; pin exports are left to their nodes.
void compare_export_fields(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                           const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys,
                           ChangeCollector& out);

// The objects an export's entry names beside its class: the struct it
// extends, its archetype and its outer, each by its path through its
// outers (the same after a save that only reorders the tables); each that
// names another object is a row "<key>/<Super>", "<key>/<Template>" or
// "<key>/<Outer>". An outer that changed may also have changed the key,
// which then tells it.
void compare_export_references(const std::optional<UassetPackage>& old_side, const std::vector<std::string>& old_keys,
                               const std::optional<UassetPackage>& new_side, const std::vector<std::string>& new_keys,
                               ChangeCollector& out);

}  // namespace tw::uasset
