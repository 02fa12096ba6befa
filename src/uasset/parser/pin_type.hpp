#pragma once
// The pin type (EdGraphPinType) in the layouts of the engine versions: the
// type of a Blueprint variable (VarType), of a pin kept as an export
// (PinType) and of every inline pin. Its category and sub-category were
// counted strings before pins stored names, and an array flag stood where
// the container type byte is now; the package's custom versions tell which.
// The const flag came with a file version, before custom versions.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"

namespace tw::uasset {

// Framework versions that changed the pin type.
inline constexpr std::int32_t kFrameworkPinContainerType = 26;
inline constexpr std::int32_t kFrameworkPinsStoreNames = 31;
// Release version from which the type (and a map's value type) ends with
// the object wrapper flag.
inline constexpr std::int32_t kReleasePinTypeObjectWrapper = 32;
// UE5 release stream version from which the type ends with a flag for
// single-precision float defaults.
inline constexpr std::int32_t kUe5ReleasePinSinglePrecision = 36;
// UE4 file version from which the type holds its const flag (UE 4.8).
inline constexpr std::int32_t kUe4PinTypeConstFlag = 456;

struct PinTypeLayout {
  bool names_as_strings = false;    // category and sub-category as counted strings
  bool container_as_flags = false;  // an array flag in place of the container type byte
  bool object_wrapper = true;       // a map's value type ends with the object wrapper flag
  // The bytes after the sub-category member's name: its GUID and, by
  // version, the const, object wrapper and single-precision flags.
  std::uint32_t tail_width = 24;
};

// The layout of the package's custom versions and file version; the
// current one where they tell nothing (a context made by hand).
PinTypeLayout pin_type_layout_for(const PackageContext& ctx);

// What a pin type's property rows show.
struct PinTypeHead {
  std::string category;
  std::string sub_category;
  std::int32_t sub_category_object = 0;  // package index, 0 for none
};

// The category, sub-category and sub-category object; the rest of the
// struct is left unread.
Result<PinTypeHead> read_pin_type_head(PackageCursor& c, const PackageContext& ctx, const PinTypeLayout& layout);

struct PinType {
  std::string_view category;
  std::string_view sub_category;
  std::int32_t sub_category_object = 0;  // package index, 0 for none; not checked
  std::uint8_t container_type = 0;       // as stored: 0 none, 1 array, 2 set, 3 map
};

// The whole struct, a map's value type included; texts kept in ctx.arena,
// which must be set.
Result<PinType> read_pin_type(PackageCursor& c, const PackageContext& ctx, const PinTypeLayout& layout);

// A counted string kept in ctx.arena (which must be set).
Result<std::string_view> read_pin_string_kept(PackageCursor& c, const PackageContext& ctx);

// A name, or a counted string where the layout keeps names as strings,
// kept in ctx.arena (which must be set).
inline Result<std::string_view> read_pin_name_kept(PackageCursor& c, const PackageContext& ctx, bool as_string) {
  if (!as_string) return read_fname_kept(c, ctx);
  return read_pin_string_kept(c, ctx);
}

}  // namespace tw::uasset
