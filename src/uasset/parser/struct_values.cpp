/*
 * Turns one serialized struct value into path and text entries. decode_struct_value chooses the
 * route from the layout and the struct's name: a decoder that writes several rows, a one-line text
 * from fixed_struct_text, or a marker row followed by the nested tagged stream. All routes share
 * one cursor, so fields must be read in stored order and at their exact width, even those that are
 * not shown. The nested stream is read by read_tagged_properties with the depth raised by one,
 * which bounds the recursion between the two.
 */
#include "uasset/parser/struct_values.hpp"

#include <algorithm>

#include "uasset/parser/number_text.hpp"
#include "uasset/parser/pin_type.hpp"
#include "uasset/parser/property_values.hpp"
#include "uasset/parser/tagged_properties.hpp"

namespace tw::uasset {

namespace {

constexpr std::uint32_t kMaxOverrides = 1'000'000;
constexpr std::uint32_t kOverrideRowCap = 256;
constexpr std::uint32_t kMaxOutputIndex = 1024;

// Decides the width of every component read through read_real and read_vector_text: eight bytes
// from version 1004 on, four before. A wrong answer here would shift all the fields that follow.
bool large_world(const PackageContext& ctx) { return ctx.ue5_version >= 1004; }

// Structs with a layout here that the engine nonetheless saves as tagged
// properties: no native serializer, not immutable. A tag's binary flag
// (UE5 1012 and later) still makes them binary.
bool stored_as_tags_by_name(std::string_view name) {
  return name == "FrameRate" || name == "FrameNumber" || name == "BoxSphereBounds";
}

Result<double> read_real(PackageCursor& c, const PackageContext& ctx) {
  if (large_world(ctx)) return c.read_f64();
  TW_TRY(float f, c.read_f32());
  return static_cast<double>(f);
}

// "<name><text>", built at its final size.
std::string named(std::string_view name, std::string_view text) {
  std::string out;
  out.reserve(name.size() + text.size());
  out.append(name);
  out.append(text);
  return out;
}

// The bytes are stored blue, green, red, alpha, so the indexes are reordered for the text: 10, 20,
// 30, 255 becomes "Color(r30 g20 b10 a255)". The cast through unsigned char keeps values above 127
// from turning negative.
Result<std::string> read_color_text(PackageCursor& c) {
  TW_TRY(std::string_view bgra, c.read_bytes(4));
  auto byte = [&](int i) { return decimal(static_cast<unsigned>(static_cast<unsigned char>(bgra[i]))); };
  return "Color(r" + byte(2) + " g" + byte(1) + " b" + byte(0) + " a" + byte(3) + ")";
}

Result<std::string> read_ints_text(PackageCursor& c, unsigned n, const char* sep) {
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    TW_TRY(std::int32_t v, c.read_i32());
    if (i) out += sep;
    out += decimal(v);
  }
  return out;
}

// When no name matches, `known` is false and not a byte has been consumed, so the caller can still
// read the same position as tags. A matched name whose bytes fail to read returns the error
// instead, with `known` left true.
Result<std::string> fixed_struct_text(PackageCursor& c, const PackageContext& ctx, std::string_view name,
                                      bool& known) {
  known = true;
  if (name == "Vector" || name == "Rotator") {
    TW_TRY(std::string v, read_vector_text(c, ctx, 3));
    return named(name, v);
  }
  if (name == "Vector3f" || name == "Rotator3f") {
    TW_TRY(std::string v, read_float_vector_text(c, 3));
    return named(name, v);
  }
  if (name == "Vector2D") {
    TW_TRY(std::string v, read_vector_text(c, ctx, 2));
    return named(name, v);
  }
  // These types, like the other "f" variants, stay at 32 bits per component whatever the package
  // version, so they must not go through read_vector_text.
  if (name == "Vector2f" || name == "DeprecatedSlateVector2D") {
    TW_TRY(std::string v, read_float_vector_text(c, 2));
    return named(name, v);
  }
  if (name == "Quat" || name == "Vector4" || name == "Plane") {
    TW_TRY(std::string v, read_vector_text(c, ctx, 4));
    return named(name, v);
  }
  if (name == "Vector4f" || name == "Quat4f" || name == "LinearColor") {
    TW_TRY(std::string v, read_float_vector_text(c, 4));
    return named(name, v);
  }
  if (name == "Color") return read_color_text(c);
  // Two corners are followed by one validity byte. A Box therefore takes 49 bytes with 64-bit
  // components and 25 with 32-bit ones; leaving out the last byte would misplace whatever is read
  // next.
  if (name == "Box" || name == "Box2D") {
    const unsigned n = name == "Box" ? 3 : 2;
    TW_TRY(std::string min, read_vector_text(c, ctx, n));
    TW_TRY(std::string max, read_vector_text(c, ctx, n));
    TW_TRY(std::uint8_t valid, c.read_u8());
    return std::string(name) + "(min" + min + " max" + max + " valid=" + decimal(valid) + ")";
  }
  if (name == "Sphere") {
    TW_TRY(std::string center, read_vector_text(c, ctx, 3));
    TW_TRY(double r, read_real(c, ctx));
    return "Sphere(center" + center + " r=" + compact_float_text(r) + ")";
  }
  // Reached only when the tag declares the binary layout, because stored_as_tags_by_name turns
  // this name away under ByName. The same holds for FrameNumber and FrameRate below.
  if (name == "BoxSphereBounds") {
    TW_TRY(std::string origin, read_vector_text(c, ctx, 3));
    TW_TRY(std::string extent, read_vector_text(c, ctx, 3));
    TW_TRY(double r, read_real(c, ctx));
    return "BoxSphereBounds(origin" + origin + " extent" + extent + " r=" + compact_float_text(r) + ")";
  }
  if (name == "TwoVectors") {
    TW_TRY(std::string a, read_vector_text(c, ctx, 3));
    TW_TRY(std::string b, read_vector_text(c, ctx, 3));
    return "TwoVectors(" + a + ", " + b + ")";
  }
  if (name == "IntPoint" || name == "IntVector" || name == "IntVector4") {
    const unsigned n = name == "IntPoint" ? 2 : name == "IntVector" ? 3 : 4;
    TW_TRY(std::string v, read_ints_text(c, n, ", "));
    return std::string(name) + "(" + v + ")";
  }
  if (name == "FrameNumber") {
    TW_TRY(std::string v, read_ints_text(c, 1, ""));
    return "FrameNumber(" + v + ")";
  }
  if (name == "FrameRate") {
    TW_TRY(std::string v, read_ints_text(c, 2, "/"));
    return "FrameRate(" + v + ")";
  }
  if (name == "Timespan" || name == "DateTime") {
    TW_TRY(std::int64_t ticks, c.read_i64());
    return std::string(name) + "(" + decimal(ticks) + ")";
  }
  if (name == "Guid") {
    TW_TRY(std::string hex, read_guid_hex(c));
    return "Guid(" + hex + ")";
  }
  if (name == "SoftObjectPath" || name == "SoftClassPath") return read_soft_object_path(c, ctx);
  if (name == "TopLevelAssetPath") {
    TW_TRY(std::string package, read_fname(c, ctx.tables().names));
    TW_TRY(std::string asset, read_fname(c, ctx.tables().names));
    return package + "." + asset;
  }
  known = false;
  return std::string();
}

// The default value comes before the overrides in the stream, but its row is pushed last, when the
// override count is known. A nonzero cooked flag means no count or overrides are read, and the row
// reports 0 overrides.
Status decode_per_platform(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                           std::string_view name, EntryList& entries) {
  const bool is_float = name == "PerPlatformFloat";
  auto read_value = [&]() -> Result<std::string> {
    if (is_float) {
      TW_TRY(float f, c.read_f32());
      return compact_float_text(static_cast<double>(f));
    }
    TW_TRY(std::int32_t v, c.read_i32());
    return decimal(v);
  };
  TW_TRY(std::int32_t cooked, c.read_i32());
  TW_TRY(std::string def, read_value());
  std::uint32_t count = 0;
  if (cooked == 0) {
    TW_TRY(std::int32_t raw, c.read_i32());
    // As unsigned, a negative count becomes huge, so the single comparison below rejects it too:
    // -1 turns into 4294967295.
    count = static_cast<std::uint32_t>(raw);
    if (count > kMaxOverrides) return fail("implausible per-platform override count " + decimal(raw));
    const std::uint32_t shown = std::min(count, kOverrideRowCap);
    for (std::uint32_t i = 0; i < shown; ++i) {
      TW_TRY(std::string platform, read_fname(c, ctx.tables().names));
      TW_TRY(std::string value, read_value());
      TW_TRY(std::string row, extend_path(path, "[" + platform + "]"));
      TW_CHECK(push_entry(ctx, std::move(row), std::move(value), entries));
    }
    // With 300 overrides, 256 get their own rows and one row "[256+]" says that 44 more were not
    // decoded.
    if (count > kOverrideRowCap) {
      TW_TRY(std::string row, extend_path(path, "[" + decimal(kOverrideRowCap) + "+]"));
      TW_CHECK(push_entry(ctx, std::move(row), "<" + decimal(count - kOverrideRowCap) + " more overrides not decoded>", entries));
    }
  }
  return push_entry(ctx, path, std::string(name) + "(" + def + ", " + decimal(count) + " overrides)", entries);
}

// Reads the head and the container kind and stops there. `size` is only tested for its sign and
// does not move the cursor, so container elements, which pass -1, are refused.
Status decode_pin_type(PackageCursor& c, const PackageContext& ctx, const std::string& path, std::int64_t size,
                       EntryList& entries) {
  if (size < 0) return fail("EdGraphPinType requires a sized (tagged) context");
  const PinTypeLayout layout = pin_type_layout_for(ctx);
  TW_TRY(PinTypeHead head, read_pin_type_head(c, ctx, layout));
  // The container follows the head: a variable made an array, a set or a
  // map is a change. A single value (the most) gets no row.
  std::uint32_t container = 0;
  // The container is stored as a 32-bit array flag or as a one-byte kind, depending on the layout.
  // A failed read is not passed on: `container` stays 0 and no container row appears.
  if (layout.container_as_flags) {
    if (auto is_array = c.read_u32(); is_array && *is_array != 0) container = 1;
  } else if (auto stored = c.read_u8()) {
    container = *stored;
  }
  if (container != 0) {
    static const char* const kContainers[] = {"", "array", "set", "map"};
    TW_TRY(std::string row, extend_path(path, "/ContainerType"));
    // Kinds 1 to 3 are shown by name; a value of 4 or more falls outside the table and is shown as
    // its number.
    TW_CHECK(push_entry(ctx, row, container < 4 ? kContainers[container] : decimal(container), entries));
  }
  TW_TRY(std::string category_row, extend_path(path, "/PinCategory"));
  TW_CHECK(push_entry(ctx, std::move(category_row), std::move(head.category), entries));
  if (!head.sub_category.empty() && head.sub_category != "None") {
    TW_TRY(std::string row, extend_path(path, "/PinSubCategory"));
    TW_CHECK(push_entry(ctx, std::move(row), std::move(head.sub_category), entries));
  }
  TW_TRY(std::string object_row, extend_path(path, "/PinSubCategoryObject"));
  return push_entry(ctx, std::move(object_row), object_ref_text(ctx, head.sub_category_object), entries);
}

bool is_material_input(std::string_view name) {
  static constexpr std::string_view kNames[] = {"ExpressionInput",         "ColorMaterialInput",      "ScalarMaterialInput",
                                       "VectorMaterialInput",     "Vector2MaterialInput",    "ShadingModelMaterialInput",
                                       "StrataMaterialInput",     "SubstrateMaterialInput",  "MaterialAttributesInput"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view k) { return name == k; });
}

// The reference, output index, name and masks are all checked before the first row is pushed, so
// bytes that fail these checks leave no rows behind. A failure in the constant part comes later
// and leaves the rows already added.
Status decode_material_input(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                             std::string_view name, EntryList& entries) {
  TW_TRY(std::int32_t expression, c.read_i32());
  // Widened so that -e cannot overflow for the lowest 32-bit value. Zero is no expression,
  // positive values are one-based exports and negative ones one-based imports: with 10 exports and
  // 4 imports, -4 to 10 is accepted.
  const std::int64_t e = expression;
  const bool valid = e == 0 || (e >= 1 && e <= static_cast<std::int64_t>(ctx.tables().export_names.size())) ||
                     (e <= -1 && -e <= static_cast<std::int64_t>(ctx.tables().imports.size()));
  if (!valid) return fail("implausible expression ref " + decimal(expression) + " for " + path);
  TW_TRY(std::int32_t raw_output, c.read_i32());
  // The unsigned comparison rejects negative indexes together with those above 1024.
  if (static_cast<std::uint32_t>(raw_output) > kMaxOutputIndex)
    return fail("implausible expression output index " + decimal(raw_output) + " for " + path);
  TW_TRY(std::string input_name, read_fname(c, ctx.tables().names));
  std::int32_t mask[5];
  for (auto& m : mask) {
    TW_TRY(m, c.read_i32());
    if (m != 0 && m != 1) return fail("implausible expression mask for " + path);
  }
  TW_CHECK(push_entry(ctx, path, "<" + std::string(name) + ">", entries));
  TW_TRY(std::string expression_row, extend_path(path, "/Expression"));
  TW_CHECK(push_entry(ctx, std::move(expression_row), object_ref_text(ctx, expression), entries));
  // Output 0, the name "None" and a cleared mask get no row, so a row appears only where the input
  // differs from these defaults.
  if (raw_output != 0) {
    TW_TRY(std::string row, extend_path(path, "/OutputIndex"));
    TW_CHECK(push_entry(ctx, std::move(row), decimal(raw_output), entries));
  }
  if (!input_name.empty() && input_name != "None") {
    TW_TRY(std::string row, extend_path(path, "/InputName"));
    TW_CHECK(push_entry(ctx, std::move(row), std::move(input_name), entries));
  }
  // mask[0] switches the mask on and the other four are its r, g, b and a channels. The channels
  // are shown only when it is on.
  if (mask[0] != 0) {
    TW_TRY(std::string row, extend_path(path, "/Mask"));
    TW_CHECK(push_entry(ctx, std::move(row),
                        "(r" + decimal(mask[1]) + " g" + decimal(mask[2]) + " b" + decimal(mask[3]) + " a" +
                            decimal(mask[4]) + ")",
                        entries));
  }
  // The remaining material input names end after the masks; reading a constant for them would
  // consume bytes belonging to the next value.
  const bool has_constant = name == "ColorMaterialInput" || name == "ScalarMaterialInput" ||
                            name == "VectorMaterialInput" || name == "Vector2MaterialInput" ||
                            name == "ShadingModelMaterialInput";
  if (!has_constant) return {};
  // The constant is read whether or not it is in use, because its bytes are in the stream either
  // way. Only then does the flag decide if it gets a row.
  TW_TRY(bool use_constant, read_use_constant(c, path));
  std::string constant;
  if (name == "ColorMaterialInput") {
    TW_TRY(constant, read_color_text(c));
  } else if (name == "ScalarMaterialInput") {
    TW_TRY(float f, c.read_f32());
    constant = compact_float_text(static_cast<double>(f));
  } else if (name == "VectorMaterialInput") {
    TW_TRY(std::string v, read_float_vector_text(c, 3));
    constant = "Vector3f" + v;
  } else if (name == "Vector2MaterialInput") {
    TW_TRY(std::string v, read_float_vector_text(c, 2));
    constant = "Vector2f" + v;
  } else {
    TW_TRY(std::uint32_t v, c.read_u32());
    constant = decimal(v);
  }
  if (!use_constant) return {};
  TW_TRY(std::string row, extend_path(path, "/Constant"));
  return push_entry(ctx, std::move(row), std::move(constant), entries);
}

// Both widths are printed from a double, so only the number of bytes consumed per component
// differs: three components take 24 bytes when wide and 12 otherwise.
Result<std::string> join_components(PackageCursor& c, unsigned n, bool wide) {
  std::string out = "(";
  for (unsigned i = 0; i < n; ++i) {
    double v;
    if (wide) {
      TW_TRY(v, c.read_f64());
    } else {
      TW_TRY(float f, c.read_f32());
      v = static_cast<double>(f);
    }
    if (i) out += ", ";
    append_compact_float(out, v);
  }
  out += ")";
  return out;
}

}  // namespace

Result<std::string> read_vector_text(PackageCursor& c, const PackageContext& ctx, unsigned n) {
  return join_components(c, n, large_world(ctx));
}

Result<std::string> read_float_vector_text(PackageCursor& c, unsigned n) { return join_components(c, n, false); }

// The flag takes four bytes, and a value other than 0 or 1 fails, which helps to notice a misread
// layout before the constant is decoded.
Result<bool> read_use_constant(PackageCursor& c, const std::string& path) {
  TW_TRY(std::int32_t v, c.read_i32());
  if (v != 0 && v != 1) return fail("implausible bUseConstant for " + path);
  return v == 1;
}

Status decode_struct_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                           std::string_view struct_name, std::int64_t size, EntryList& entries, unsigned depth,
                           StructLayout layout) {
  if (depth >= kMaxNestingDepth) return fail("struct nesting too deep");
  // An explicit Binary or Tagged layout overrides the name. Under ByName a FrameRate goes to the
  // tagged stream, while a Vector goes to its fixed layout.
  const bool binary = layout == StructLayout::Binary ||
                      (layout == StructLayout::ByName && !stored_as_tags_by_name(struct_name));
  if (binary) {
    if (struct_name == "PerPlatformInt" || struct_name == "PerPlatformFloat")
      return decode_per_platform(c, ctx, path, struct_name, entries);
    if (struct_name == "EdGraphPinType") return decode_pin_type(c, ctx, path, size, entries);
    if (is_material_input(struct_name)) return decode_material_input(c, ctx, path, struct_name, entries);
    bool known = false;
    TW_TRY(std::string text, fixed_struct_text(c, ctx, struct_name, known));
    if (known) return push_entry(ctx, path, std::move(text), entries);
  }
  // A binary struct without a known layout is tried as tags too: should
  // its bytes not read as such, the value becomes undecoded.
  std::string shown;
  shown.reserve(struct_name.size() + 9);
  shown.append("<struct ").append(struct_name).push_back('>');
  // The marker row is pushed before the nested properties and takes the struct's own path; theirs
  // extend it. At depth 24 this row is still added, then read_tagged_properties receives 25 and
  // fails.
  TW_CHECK(push_entry(ctx, path, std::move(shown), entries));
  return read_tagged_properties(c, ctx, path, entries, depth + 1);
}

}  // namespace tw::uasset
