#pragma once
// Struct values as text: engine structs with a fixed binary layout become one
// compact text (or a few sub-rows); every other struct is a nested tagged
// stream. These texts are what two revisions are compared by.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/property_entries.hpp"

namespace tw::uasset {

// How a struct value is stored. From UE5 1012 a tag says whether its value
// is the struct's binary layout or a tagged stream; before that, and for
// elements no tag speaks for, the struct's name decides (`ByName`): the
// engine's binary structs are read by their layouts, the rest as tags.
enum class StructLayout { ByName, Binary, Tagged };

// `size` is the value's byte length for a struct property, -1 for a
// container element (not known).
Status decode_struct_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                           std::string_view struct_name, std::int64_t size, EntryList& entries, unsigned depth,
                           StructLayout layout = StructLayout::ByName);

// n components: 64-bit floats under large-world coordinates, else 32-bit.
Result<std::string> read_vector_text(PackageCursor& c, const PackageContext& ctx, unsigned n);
Result<std::string> read_float_vector_text(PackageCursor& c, unsigned n);
Result<bool> read_use_constant(PackageCursor& c, const std::string& path);

}  // namespace tw::uasset
