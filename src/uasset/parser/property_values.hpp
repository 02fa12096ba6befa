#pragma once
// Property values as text: the decoder of one tagged value, of arrays, sets
// and maps, and of container elements that carry no tag. A value that cannot
// be decoded becomes an undecoded row; only a value reaching past its
// stream's limit (or the package's text budget running out) ends the stream.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/property_entries.hpp"
#include "uasset/parser/tagged_properties.hpp"

namespace tw::uasset {

inline constexpr std::uint32_t kMaxContainerCount = 1'000'000;
inline constexpr std::uint32_t kScalarRowCap = 4096;
inline constexpr std::uint32_t kCompoundRowCap = 256;

// On success the cursor stands exactly `size` bytes further.
Status decode_property_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                             const PropertyTag& tag, std::uint64_t size, EntryList& entries, unsigned depth);

Status decode_array_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                          const PropertyTag& tag, std::uint64_t size, EntryList& entries, unsigned depth);
Status decode_set_value(PackageCursor& c, const PackageContext& ctx, const std::string& path, const PropertyTag& tag,
                        EntryList& entries, unsigned depth);
Status decode_map_value(PackageCursor& c, const PackageContext& ctx, const std::string& path, const PropertyTag& tag,
                        EntryList& entries, unsigned depth);

Result<std::string> decode_untagged_element(PackageCursor& c, const PackageContext& ctx, std::string_view type_name,
                                            std::string_view struct_name);
Status decode_container_element(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                                std::string_view type_name, std::string_view struct_name, EntryList& entries,
                                unsigned depth);

Result<std::string> read_soft_object_path(PackageCursor& c, const PackageContext& ctx);
Result<std::string> read_delegate_text(PackageCursor& c, const PackageContext& ctx);

}  // namespace tw::uasset
