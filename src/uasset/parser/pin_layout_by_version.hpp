#pragma once
// The inline pin layout of packages saved before the layouts tried for every
// package (UE 4.13 to 4.24), told by their custom versions: pin names,
// categories and sub-categories as counted strings, an array flag in place of
// the container type byte, no object wrapper flag in the pin type, and empty
// texts without their culture-invariant flag.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/pin_type.hpp"

namespace tw::uasset {

// Editor version from which an empty text carries its culture-invariant
// flag wherever its size is not known.
inline constexpr std::int32_t kEditorEmptyTextInvariantFlag = 32;

// The layout the custom versions of a UE4 package give, when it is not one
// of those tried for every package; none when the versions tell nothing.
std::optional<PinLayout> pin_layout_for_versions(const PackageContext& ctx);

// The pin type of a pin read with `layout`.
PinTypeLayout pin_type_layout_of(const PinLayout& layout);

// A pin's friendly name or default text, as read_ftext reads it, but an
// empty text has its culture-invariant flag only where the layout says so.
Result<std::string> read_pin_text(PackageCursor& c, const PackageContext& ctx, const PinLayout& layout);

// read_pin_text's text, borrowed: `quoted` when it is a text in double
// quotes, `body` then what stands between them; otherwise `body` is the
// whole text. A base text or an empty one is read without building it;
// `body` may lie in the package bytes or in `scratch`.
struct PinText {
  std::string_view body;
  bool quoted = false;
};
Result<PinText> read_pin_text_view(PackageCursor& c, const PackageContext& ctx, const PinLayout& layout,
                                   std::string& scratch);

}  // namespace tw::uasset
