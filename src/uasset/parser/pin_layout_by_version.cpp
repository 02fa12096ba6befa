#include "uasset/parser/pin_layout_by_version.hpp"

namespace tw::uasset {

namespace {

// The history types of an empty text and of a base text.
constexpr std::int8_t kTextHistoryNone = -1;
constexpr std::int8_t kTextHistoryBase = 0;
// File version from which an empty text of unknown size has its
// culture-invariant flag (as read_ftext tells).
constexpr std::int32_t kUe4EmptyTextInvariantFlag = 508;
constexpr std::string_view kEmptyText = "<empty text>";

// The layouts tried for every package read the pins of UE 4.25 on, whose
// versions are at least these.
bool current_layouts_fit(const PinLayout& layout) {
  return !layout.names_as_strings && !layout.container_as_flags && layout.empty_text_flag &&
         layout.skip_width == 24;
}

}  // namespace

std::optional<PinLayout> pin_layout_for_versions(const PackageContext& ctx) {
  // UE5 packages are read by the layouts tried for them, and a package
  // that lists no versions either tells nothing or predates inline pins
  // (its pins are exports of their own).
  const bool listed = ctx.tables().custom_versions && !ctx.tables().custom_versions->empty();
  if (ctx.ue5_version > 0 || !listed) return std::nullopt;
  const PinTypeLayout type = pin_type_layout_for(ctx);
  PinLayout layout;
  layout.skip_width = type.tail_width;
  layout.marker_a = false;
  layout.marker_b = true;
  layout.names_as_strings = type.names_as_strings;
  layout.container_as_flags = type.container_as_flags;
  layout.empty_text_flag = !custom_version_before(ctx, kEditorVersion, kEditorEmptyTextInvariantFlag);
  if (current_layouts_fit(layout)) return std::nullopt;
  return layout;
}

PinTypeLayout pin_type_layout_of(const PinLayout& layout) {
  PinTypeLayout type;
  type.names_as_strings = layout.names_as_strings;
  type.container_as_flags = layout.container_as_flags;
  // The block after the member's name holds the object wrapper flag from
  // 24 bytes on; a map's value type has it in the same packages.
  type.object_wrapper = layout.skip_width >= 24;
  type.tail_width = layout.skip_width;
  return type;
}

Result<std::string> read_pin_text(PackageCursor& c, const PackageContext& ctx, const PinLayout& layout) {
  if (!layout.empty_text_flag) {
    const std::uint64_t at = c.position();
    TW_TRY(std::int32_t flags, c.read_i32());
    (void)flags;
    TW_TRY(std::int8_t history, c.read_i8());
    if (history == kTextHistoryNone) return std::string("<empty text>");
    c.set_position(at);
  }
  return read_ftext(c, ctx, std::nullopt, 0);
}

Result<PinText> read_pin_text_view(PackageCursor& c, const PackageContext& ctx, const PinLayout& layout,
                                   std::string& scratch) {
  // Flags and history type; the two histories pins hold nearly always are
  // read here as read_ftext reads them, every other one by it.
  if (const char* head = c.peek(5)) {
    const auto history = static_cast<std::int8_t>(head[4]);
    if (history == kTextHistoryNone) {
      TW_CHECK(c.skip(5));
      if (!layout.empty_text_flag || ctx.ue4_version < kUe4EmptyTextInvariantFlag) return PinText{kEmptyText, false};
      TW_TRY(std::int32_t invariant, c.read_i32());
      if (invariant == 0) return PinText{kEmptyText, false};
      TW_TRY(std::string_view text, read_fstring_view(c, scratch));
      return PinText{text, true};
    }
    if (history == kTextHistoryBase) {
      TW_CHECK(c.skip(5));
      TW_CHECK(skip_fstring(c));  // namespace
      TW_CHECK(skip_fstring(c));  // key
      TW_TRY(std::string_view source, read_fstring_view(c, scratch));
      return PinText{source, true};
    }
  }
  TW_TRY(scratch, read_pin_text(c, ctx, layout));
  const std::string_view text = scratch;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return PinText{text.substr(1, text.size() - 2), true};
  return PinText{text, false};
}

}  // namespace tw::uasset
