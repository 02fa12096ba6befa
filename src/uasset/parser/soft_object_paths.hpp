#pragma once
// The soft object path list of a UE5 package (from UE5 version 1008): every
// soft reference of such a package is stored as an index into it. An entry
// is a package name, an asset name and a sub-path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"

namespace tw::uasset {

// Reads `count` entries at `offset` of the data (count and offset already
// bounded by the summary); a bad entry fails with
// "soft object path entry <i>: <error>".
Result<std::vector<SoftObjectPathEntry>> read_soft_object_path_list(std::string_view data, std::uint64_t offset,
                                                                    std::int32_t count,
                                                                    const std::vector<std::string>& names,
                                                                    std::int32_t ue5_version);

// "<package>.<asset>", then ":<sub-path>" when there is one: the text of an
// inline reference.
std::string soft_object_path_text(const std::vector<std::string>& names, const SoftObjectPathEntry& entry);

}  // namespace tw::uasset
