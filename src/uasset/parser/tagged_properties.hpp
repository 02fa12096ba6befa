#pragma once
// The tagged property stream of an export (and of structs without a fixed
// layout): tags, each followed by its value, ended by the name "None".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/property_entries.hpp"
#include "uasset/parser/property_types.hpp"
#include "uasset/parser/struct_values.hpp"

namespace tw::uasset {

inline constexpr unsigned kMaxNestingDepth = 25;
inline constexpr std::size_t kMaxEntriesPerList = 200'000;

// The texts of a tag are views: of the name table, or of the tag's own
// slots where a numbered name ("Foo_2") had to be composed. A tag is
// therefore not copied.
struct PropertyTag {
  PropertyTag() = default;
  PropertyTag(const PropertyTag&) = delete;
  PropertyTag& operator=(const PropertyTag&) = delete;

  std::string_view name;
  std::string_view type_name;
  PropertyKind kind = PropertyKind::Other;  // of type_name
  std::int32_t size = 0;
  std::string_view struct_name;
  std::string_view inner_type;
  std::string_view inner_struct_name;
  std::string_view value_type;
  std::string_view value_struct_name;
  std::string_view enum_name;
  bool bool_value = false;
  // The element of a fixed-size array property this tag holds (0 for a
  // property that is no such array).
  std::int32_t array_index = 0;
  // For a struct property, or an array of structs: whether the tag says
  // the value is the struct's binary layout (UE5 1012 and later).
  StructLayout struct_layout = StructLayout::ByName;
  // Where numbered names are composed: one slot for each name the tag
  // reads (at most six: its name and the five a type keeps).
  std::string slots[6];
};

// A property's complete type in the newer tag layout. Only the parameters a
// tag uses are kept (the first two of the root, the first of each of those);
// `param_count` is the count the file gave. The whole tree is still read and
// checked, within a total node cap.
struct PropertyTypeName {
  std::string name;
  std::uint32_t param_count = 0;
  std::vector<PropertyTypeName> params;
};

inline constexpr unsigned kMaxTypeNameNodes = 4096;

// The start of the row that marks a fixed-size array property: its
// elements are positions, not the identities of a dynamic array's.
inline constexpr std::string_view kFixedArrayRow = "<fixed array of ";

Result<PropertyTypeName> read_property_type_name(PackageCursor& c, const std::vector<std::string>& names,
                                                 unsigned depth);

// Reads a stream up to and including its "None" name, appending entries
// whose paths start with `prefix`. Entries appended before a failure stay.
// The elements of a fixed-size array property (consecutive tags of one
// name with array indexes) take the paths "<name>[<index>]", beside a row
// "<name>" of kFixedArrayRow followed by the element type and ">"; a
// property whose only element is index 0 keeps the plain "<name>".
Status read_tagged_properties(PackageCursor& c, const PackageContext& ctx, const std::string& prefix,
                              EntryList& entries, unsigned depth);

}  // namespace tw::uasset
