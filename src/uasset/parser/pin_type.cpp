#include "uasset/parser/pin_type.hpp"

namespace tw::uasset {

namespace {

bool names_object_or_none(const PackageContext& ctx, std::int32_t index) {
  const std::int64_t i = index;
  return i == 0 || (i >= 1 && i <= static_cast<std::int64_t>(ctx.tables().export_names.size())) ||
         (i <= -1 && -i <= static_cast<std::int64_t>(ctx.tables().imports.size()));
}

// A bool of the struct: 32 bits.
constexpr std::uint64_t kBool = 4;

// A map's value type: category, sub-category, object, the const and weak
// pointer flags and, by version, the object wrapper flag.
Status skip_value_type(PackageCursor& c, const PackageContext& ctx, const PinTypeLayout& layout) {
  TW_TRY(std::string_view category, read_pin_name_kept(c, ctx, layout.names_as_strings));
  (void)category;
  TW_TRY(std::string_view sub_category, read_pin_name_kept(c, ctx, layout.names_as_strings));
  (void)sub_category;
  TW_TRY(std::int32_t object, c.read_i32());
  // A wrong layout shows here first: an index that names nothing.
  if (!names_object_or_none(ctx, object)) return fail("implausible PinValueType object index");
  return c.skip((layout.object_wrapper ? 3 : 2) * kBool);
}

}  // namespace

PinTypeLayout pin_type_layout_for(const PackageContext& ctx) {
  PinTypeLayout layout;
  layout.names_as_strings = custom_version_before(ctx, kFrameworkVersion, kFrameworkPinsStoreNames);
  layout.container_as_flags = custom_version_before(ctx, kFrameworkVersion, kFrameworkPinContainerType);
  layout.object_wrapper = !custom_version_before(ctx, kReleaseVersion, kReleasePinTypeObjectWrapper);
  // A context without a file version (made by hand) has the flag.
  const bool const_flag = ctx.ue4_version <= 0 || ctx.ue4_version >= kUe4PinTypeConstFlag;
  const std::optional<std::int32_t> ue5 = custom_version(ctx, kUe5ReleaseVersion);
  layout.tail_width = 16 + (const_flag ? 4 : 0) + (layout.object_wrapper ? 4 : 0) +
                      (ue5 && *ue5 >= kUe5ReleasePinSinglePrecision ? 4 : 0);
  return layout;
}

Result<std::string_view> read_pin_string_kept(PackageCursor& c, const PackageContext& ctx) {
  std::string scratch;
  TW_TRY(std::string_view s, read_fstring_view(c, scratch));
  return ctx.arena->keep(s);
}

Result<PinTypeHead> read_pin_type_head(PackageCursor& c, const PackageContext& ctx, const PinTypeLayout& layout) {
  PinTypeHead head;
  if (layout.names_as_strings) {
    TW_TRY(head.category, read_fstring(c));
    TW_TRY(head.sub_category, read_fstring(c));
  } else {
    TW_TRY(head.category, read_fname(c, ctx.tables().names));
    TW_TRY(head.sub_category, read_fname(c, ctx.tables().names));
  }
  TW_TRY(head.sub_category_object, c.read_i32());
  return head;
}

Result<PinType> read_pin_type(PackageCursor& c, const PackageContext& ctx, const PinTypeLayout& layout) {
  PinType type;
  TW_TRY(type.category, read_pin_name_kept(c, ctx, layout.names_as_strings));
  TW_TRY(type.sub_category, read_pin_name_kept(c, ctx, layout.names_as_strings));
  TW_TRY(type.sub_category_object, c.read_i32());
  if (layout.container_as_flags) {
    TW_TRY(std::uint32_t is_array, c.read_u32());
    type.container_type = is_array != 0 ? 1 : 0;
  } else {
    TW_TRY(type.container_type, c.read_u8());
    if (type.container_type == 3) TW_CHECK(skip_value_type(c, ctx, layout));
  }
  // The reference and weak pointer flags and the sub-category member's
  // parent, then its name and the tail.
  TW_CHECK(c.skip(3 * kBool));
  TW_CHECK(skip_fname(c, ctx.tables().names));
  TW_CHECK(c.skip(layout.tail_width));
  return type;
}

}  // namespace tw::uasset
