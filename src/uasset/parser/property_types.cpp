/*
 * Turns a property type name into its enum value through a table regrouped by name length at
 * compile time. A lookup takes the length of the text as an index and compares it only with names
 * of that length; text that matches none gives Other.
 */
#include "uasset/parser/property_types.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tw::uasset {

namespace {

using Named = std::pair<std::string_view, PropertyKind>;

constexpr Named kKinds[] = {
    {"BoolProperty", PropertyKind::Bool},
    {"Int8Property", PropertyKind::Int8},
    {"Int16Property", PropertyKind::Int16},
    {"IntProperty", PropertyKind::Int},
    {"Int64Property", PropertyKind::Int64},
    {"UInt16Property", PropertyKind::UInt16},
    {"UInt32Property", PropertyKind::UInt32},
    {"UInt64Property", PropertyKind::UInt64},
    {"FloatProperty", PropertyKind::Float},
    {"DoubleProperty", PropertyKind::Double},
    {"ByteProperty", PropertyKind::Byte},
    {"EnumProperty", PropertyKind::Enum},
    {"NameProperty", PropertyKind::Name},
    {"StrProperty", PropertyKind::Str},
    {"Utf8StrProperty", PropertyKind::Utf8Str},
    {"AnsiStrProperty", PropertyKind::AnsiStr},
    {"TextProperty", PropertyKind::Text},
    {"ObjectProperty", PropertyKind::Object},
    {"ClassProperty", PropertyKind::Class},
    {"InterfaceProperty", PropertyKind::Interface},
    {"AssetObjectProperty", PropertyKind::AssetObject},
    {"SoftObjectProperty", PropertyKind::SoftObject},
    {"SoftClassProperty", PropertyKind::SoftClass},
    {"DelegateProperty", PropertyKind::Delegate},
    {"MulticastDelegateProperty", PropertyKind::MulticastDelegate},
    {"MulticastInlineDelegateProperty", PropertyKind::MulticastInlineDelegate},
    {"MulticastSparseDelegateProperty", PropertyKind::MulticastSparseDelegate},
    {"FieldPathProperty", PropertyKind::FieldPath},
    {"StructProperty", PropertyKind::Struct},
    {"ArrayProperty", PropertyKind::Array},
    {"SetProperty", PropertyKind::Set},
    {"MapProperty", PropertyKind::Map},
};

// One above the length of the longest name: MulticastInlineDelegateProperty has 31 characters. A
// longer name in the table needs a larger value here.
constexpr std::size_t kLongest = 32;

// The names by length: those of length n are kByLength[kStart[n]] up to
// kByLength[kStart[n + 1]], so that a name is compared with few others.
struct ByLength {
  std::array<Named, std::size(kKinds)> names{};
  std::array<std::size_t, kLongest + 1> start{};
};

constexpr ByLength kByLength = [] {
  ByLength t;
  std::size_t at = 0;
  // One pass over the table per length. A length without names gets the same start as the next,
  // and so an empty range.
  for (std::size_t n = 0; n < kLongest; ++n) {
    t.start[n] = at;
    for (const Named& k : kKinds)
      if (k.first.size() == n) t.names[at++] = k;
  }
  t.start[kLongest] = at;
  return t;
}();
static_assert(kByLength.start[kLongest] == std::size(kKinds), "every name is shorter than kLongest");

}  // namespace

PropertyKind property_kind(std::string_view type_name) {
  const std::size_t n = type_name.size();
  if (n >= kLongest) return PropertyKind::Other;
  // An empty name has an empty range, so type_name[0] is not read for it. IntProperty, of length
  // 11, shares its range with StrProperty, SetProperty and MapProperty, which the first letter
  // rules out before a full comparison.
  for (std::size_t i = kByLength.start[n]; i < kByLength.start[n + 1]; ++i)
    if (kByLength.names[i].first[0] == type_name[0] && kByLength.names[i].first == type_name)
      return kByLength.names[i].second;
  return PropertyKind::Other;
}

}  // namespace tw::uasset
