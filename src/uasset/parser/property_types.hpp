#pragma once
// The property type names the value decoders know, told apart once per tag
// or container instead of by a chain of text comparisons per value.

#include <cstdint>
#include <string_view>

namespace tw::uasset {

enum class PropertyKind : std::uint8_t {
  Other,  // any name not below
  Bool,
  Int8,
  Int16,
  Int,
  Int64,
  UInt16,
  UInt32,
  UInt64,
  Float,
  Double,
  Byte,
  Enum,
  Name,
  Str,
  Utf8Str,
  AnsiStr,
  Text,
  Object,
  Class,
  Interface,
  AssetObject,
  SoftObject,
  SoftClass,
  Delegate,
  MulticastDelegate,
  MulticastInlineDelegate,
  MulticastSparseDelegate,
  FieldPath,
  Struct,
  Array,
  Set,
  Map,
};

// The kind of a type name ("IntProperty" -> Int); Other for any other.
PropertyKind property_kind(std::string_view type_name);

}  // namespace tw::uasset
