#pragma once
// The bytes of a package that no export covers: what the engine keeps
// inline after the exports (a sound's or a texture's bulk data saved into
// the package itself rather than into a companion). They are compared only
// by a fingerprint, as bulk companions are.

#include <optional>
#include <string_view>
#include <vector>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The fingerprint of the bytes from the first export's data to the end of
// the package data that no export's serial range covers, in file order;
// the package file tag that ends the data is not among them. The data is
// the package bytes followed by the companion bytes, as the reader joins
// them. None when no export has data within the bytes, or when no byte is
// left uncovered. The extension names no file: it is "inline".
std::optional<CompanionPayload> inline_bulk_payload(std::string_view package_bytes,
                                                    std::optional<std::string_view> companion_bytes,
                                                    const std::vector<PackageExport>& exports);

}  // namespace tw::uasset
