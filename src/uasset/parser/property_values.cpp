/*
 * Turns the serialized bytes of a tagged property into rows of path and text. A tagged value
 * enters through decode_property_value, which confines it to a cursor of its own, dispatches on
 * the kind in the tag and, when decoding fails, replaces the partial rows by one fingerprint row.
 * Containers push a summary row first and then their elements, which carry no tags and take their
 * type from the container's tag; structs go out to decode_struct_value with a growing depth. The
 * reads share one cursor and must follow the stored order exactly, since a wrong width shifts what
 * comes after it.
 */
#include "uasset/parser/property_values.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "uasset/parser/number_text.hpp"
#include "uasset/parser/property_types.hpp"
#include "uasset/parser/soft_object_paths.hpp"
#include "uasset/parser/struct_values.hpp"
#include "uasset/parser/value_fingerprint.hpp"

namespace tw::uasset {

namespace {

// UE4 file version from which an array of structs begins with an inner tag
// naming the struct; before it the elements follow the count directly.
constexpr std::int32_t kUe4InnerArrayTag = 500;

// A value shown only as its type and size also shows a fingerprint of its
// bytes ("<Type 8B #1a2b3c4d>"), so that a change to them is never shown
// as no change; the bytes are kept for the comparison by what they name.
std::string fingerprinted(const PackageContext& ctx, std::string shown, std::string_view bytes) {
  std::string fp = value_fingerprint(bytes);
  // The store is optional: without one the row still shows the fingerprint, but the bytes behind
  // it are not kept.
  if (ctx.fingerprinted) ctx.fingerprinted->keep(fp, bytes);
  return "<" + std::move(shown) + " #" + fp + ">";
}

// The decimal text of a count, without a string of its own.
class CountText {
 public:
  // The digits are not null-terminated; size_ alone says where they end. The conversion cannot run
  // out of room, as 4294967295 has exactly ten digits.
  explicit CountText(std::uint32_t n) {
    size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, n).ptr - digits_);
  }
  // Points into this object. The calls below pass a temporary's view straight to bracketed, which
  // copies the text before the temporary dies at the end of the full expression.
  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[10];  // enough for any 32-bit count
  std::size_t size_ = 0;
};

// "<" the parts ">", built at its final size: a container's own row, made
// for every container.
std::string bracketed(std::initializer_list<std::string_view> parts) {
  // Starts at 2 for the two brackets, so the reserve covers the whole text and the appends do not
  // grow it.
  std::size_t n = 2;
  for (const std::string_view part : parts) n += part.size();
  std::string text;
  text.reserve(n);
  text.push_back('<');
  for (const std::string_view part : parts) text.append(part);
  text.push_back('>');
  return text;
}

// The bytes from the cursor's position to its limit, without moving the cursor. Both ends are
// clamped to the data, and a position at or past the limit gives an empty view, so substr cannot
// throw or take a negative length.
std::string_view value_bytes(const PackageCursor& c) {
  const std::string_view data = c.data();
  const std::uint64_t from = std::min<std::uint64_t>(c.position(), data.size());
  const std::uint64_t to = std::min<std::uint64_t>(c.limit(), data.size());
  return to > from ? data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))
                   : std::string_view();
}

// The elements past a cap are not read: their bytes (what `rest` has left
// of the value) are shown by their fingerprint.
Status push_overflow(const PackageContext& ctx, const std::string& path, std::uint32_t cap, std::uint64_t count,
                     const char* what, const PackageCursor& rest, EntryList& entries) {
  std::string row;
  // With cap 256 and count 300 the path ends in "[256+]" and the row tells of 44 more. Callers
  // must pass count above cap, or the subtraction wraps, and a cursor standing at the first
  // element not read.
  TW_CHECK(extend_path_into(path, "[" + decimal(cap) + "+]", row));
  return push_entry(ctx, std::move(row),
                    fingerprinted(ctx, decimal(count - cap) + " more " + what + " not decoded", value_bytes(rest)),
                    entries);
}

// The kinds an array reads through decode_untagged_into with no further question. Byte is left out
// because its element width has to be worked out from the array's size; Text and Struct have
// readers of their own.
bool is_untagged_scalar(PropertyKind k) {
  using K = PropertyKind;
  switch (k) {
    case K::Int: case K::Str: case K::Bool: case K::Int8: case K::Name: case K::Enum:
    case K::Int16: case K::Int64: case K::Float: case K::Class: case K::UInt16: case K::UInt32:
    case K::UInt64: case K::Double: case K::Object: case K::Interface: case K::SoftClass: case K::SoftObject:
      return true;
    default:
      return false;
  }
}

Result<std::uint32_t> read_count(PackageCursor& c, std::uint32_t max, const char* label) {
  TW_TRY(std::int32_t raw, c.read_i32());
  // A negative count becomes a huge unsigned one, so a single comparison refuses both ends: -1
  // turns into 4294967295, which is above max. The message shows the signed number as stored.
  const std::uint32_t n = static_cast<std::uint32_t>(raw);
  if (n > max) return fail(std::string("implausible ") + label + " " + decimal(raw));
  return n;
}

Status decode_multicast(PackageCursor& c, const PackageContext& ctx, const std::string& path, EntryList& entries) {
  // The count row is pushed before the delegates are read, and its n is the stored count even when
  // fewer rows follow. Bytes left unread here do no harm to the next property, since
  // decode_property_value moves the outer cursor by size.
  TW_TRY(std::uint32_t count, read_count(c, kMaxContainerCount, "delegate count"));
  TW_CHECK(push_entry(ctx, path, "<delegates n=" + decimal(count) + ">", entries));
  const std::uint32_t shown = std::min(count, kCompoundRowCap);
  IndexedPaths row(path);
  for (std::uint32_t i = 0; i < shown; ++i) {
    TW_TRY(std::string text, read_delegate_text(c, ctx));
    TW_CHECK(row.at(i));
    TW_CHECK(push_entry(ctx, row.path(), std::move(text), entries));
  }
  return {};
}

// The text of `v` in `out`, written where it is kept.
template <class T>
void assign_decimal(std::string& out, T v) {
  // Room for any 64-bit integer, the longest being -9223372036854775808 with 20 characters, so the
  // error code needs no test. The 8-bit types print as numbers too, not as characters.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.assign(buf, end);
}

// An element without a tag, of a kind told once for its whole container,
// its text written into `out`: most are numbers, and a text written in
// place is not moved through a result.
Status decode_untagged_into(PackageCursor& c, const PackageContext& ctx, PropertyKind kind, std::string_view t,
                            std::string_view struct_name, std::string& out) {
  using K = PropertyKind;
  // Each case that succeeds replaces the whole of `out`, which the map loop relies on when it
  // passes the same key buffer again. After a failure the content of `out` has no meaning. A kind
  // without a case, such as Text or Array, ends in the failure below.
  switch (kind) {
    case K::Int: {
      TW_TRY(std::int32_t v, c.read_i32());
      assign_decimal(out, v);
      return {};
    }
    case K::Str: {
      TW_TRY(out, read_fstring_quoted(c));
      return {};
    }
    case K::Bool: {
      TW_TRY(std::uint8_t v, c.read_u8());
      out.assign(v != 0 ? "true" : "false");
      return {};
    }
    // A Byte here is one byte wide. There is no size per element to tell a stored name from a
    // number, so the array code handles its byte elements itself.
    case K::Byte: {
      TW_TRY(std::uint8_t v, c.read_u8());
      assign_decimal(out, v);
      return {};
    }
    case K::Int8: {
      TW_TRY(std::int8_t v, c.read_i8());
      assign_decimal(out, v);
      return {};
    }
    case K::Name:
    case K::Enum: {
      TW_TRY(out, read_fname(c, ctx.tables().names));
      return {};
    }
    case K::Int16: {
      TW_TRY(std::int16_t v, c.read_i16());
      assign_decimal(out, v);
      return {};
    }
    case K::Int64: {
      TW_TRY(std::int64_t v, c.read_i64());
      assign_decimal(out, v);
      return {};
    }
    case K::UInt64: {
      TW_TRY(std::uint64_t v, c.read_u64());
      assign_decimal(out, v);
      return {};
    }
    case K::Float: {
      TW_TRY(float v, c.read_f32());
      // The float text is appended, so without this the last key of a map would stay in front of
      // the new one.
      out.clear();
      append_compact_float(out, static_cast<double>(v));
      return {};
    }
    case K::Double: {
      TW_TRY(double v, c.read_f64());
      out.clear();
      append_compact_float(out, v);
      return {};
    }
    case K::Class:
    case K::Object:
    case K::Interface: {
      TW_TRY(std::int32_t index, c.read_i32());
      out = object_ref_text(ctx, index);
      return {};
    }
    case K::UInt16: {
      TW_TRY(std::uint16_t v, c.read_u16());
      assign_decimal(out, v);
      return {};
    }
    case K::UInt32: {
      TW_TRY(std::uint32_t v, c.read_u32());
      assign_decimal(out, v);
      return {};
    }
    case K::SoftClass:
    case K::SoftObject: {
      TW_TRY(out, read_soft_object_path(c, ctx));
      return {};
    }
    case K::Struct:
      // Guid is the one struct with a text short enough for a key. Another struct used as a map
      // key or a removed element fails here, while struct elements and map values go to
      // decode_struct_value and do not reach this case.
      if (struct_name == "Guid") {
        TW_TRY(std::string hex, read_guid_hex(c));
        out.assign("Guid(").append(hex).push_back(')');
        return {};
      }
      break;
    default:
      break;
  }
  return fail(std::string(t) + " not scalar-decodable in untagged context");
}

Result<std::string> decode_untagged_kind(PackageCursor& c, const PackageContext& ctx, PropertyKind kind,
                                         std::string_view t, std::string_view struct_name) {
  std::string text;
  TW_CHECK(decode_untagged_into(c, ctx, kind, t, struct_name, text));
  return text;
}

// A container element with a kind told once for its container.
Status decode_element_kind(PackageCursor& c, const PackageContext& ctx, const std::string& path, PropertyKind kind,
                           std::string_view type_name, std::string_view struct_name, EntryList& entries,
                           unsigned depth) {
  // Text and Struct are taken out first because decode_untagged_into has no case for the one and
  // knows only Guid of the other. Elements store no size of their own, hence the nullopt here and
  // the -1 for structs, where decode_value passes the real size.
  if (kind == PropertyKind::Text) {
    TW_TRY(std::string text, read_ftext(c, ctx, std::nullopt, 0));
    return push_entry(ctx, path, std::move(text), entries);
  }
  if (kind == PropertyKind::Struct) return decode_struct_value(c, ctx, path, struct_name, -1, entries, depth);
  std::string text;
  TW_CHECK(decode_untagged_into(c, ctx, kind, type_name, struct_name, text));
  return push_entry(ctx, path, std::move(text), entries);
}

Status decode_value(PackageCursor& c, const PackageContext& ctx, const std::string& path, const PropertyTag& tag,
                    std::uint64_t size, EntryList& entries, unsigned depth) {
  // Room lent to read_fname_view. The view it returns is copied into a string before this function
  // returns, so it never outlives the buffer.
  std::string scratch;
  auto row = [&](std::string&& value) { return push_entry(ctx, path, std::move(value), entries); };
  using K = PropertyKind;
  switch (tag.kind) {
    // The value of a tagged bool sits in the tag itself, so nothing is read from the stream. Bools
    // inside containers have no tag and do take a byte.
    case K::Bool:
      return row(tag.bool_value ? "true" : "false");
    case K::Int8: {
      TW_TRY(std::int8_t v, c.read_i8());
      return row(decimal(v));
    }
    case K::Int16: {
      TW_TRY(std::int16_t v, c.read_i16());
      return row(decimal(v));
    }
    case K::Int: {
      TW_TRY(std::int32_t v, c.read_i32());
      return row(decimal(v));
    }
    case K::Int64: {
      TW_TRY(std::int64_t v, c.read_i64());
      return row(decimal(v));
    }
    case K::UInt16: {
      TW_TRY(std::uint16_t v, c.read_u16());
      return row(decimal(v));
    }
    case K::UInt32: {
      TW_TRY(std::uint32_t v, c.read_u32());
      return row(decimal(v));
    }
    case K::UInt64: {
      TW_TRY(std::uint64_t v, c.read_u64());
      return row(decimal(v));
    }
    case K::Float: {
      TW_TRY(float v, c.read_f32());
      return row(compact_float_text(static_cast<double>(v)));
    }
    case K::Double: {
      TW_TRY(double v, c.read_f64());
      return row(compact_float_text(v));
    }
    case K::Byte: {
      // A byte property holds either a number or an enum entry's name. Size 8 means a name and
      // size 1 a number; for another size the enum name decides. Size 4 with an enum name other
      // than None reads a name, with None or an empty one a single byte.
      const bool as_name = size == 8 || (size != 1 && !tag.enum_name.empty() && tag.enum_name != "None");
      if (as_name) {
        TW_TRY(std::string_view name, read_fname_view(c, ctx.tables().names, scratch));
        return row(std::string(name));
      }
      TW_TRY(std::uint8_t v, c.read_u8());
      return row(decimal(v));
    }
    case K::Enum: {
      // A one-byte enum holds the bare number, which is shown as such; any other size is read as a
      // name.
      if (size == 1) {
        TW_TRY(std::uint8_t v, c.read_u8());
        return row(decimal(v));
      }
      TW_TRY(std::string_view name, read_fname_view(c, ctx.tables().names, scratch));
      return row(std::string(name));
    }
    case K::Name: {
      TW_TRY(std::string_view name, read_fname_view(c, ctx.tables().names, scratch));
      return row(std::string(name));
    }
    case K::Str:
    case K::Utf8Str:
    case K::AnsiStr: {
      TW_TRY(std::string s, read_fstring_quoted(c));
      return row(std::move(s));
    }
    case K::Text: {
      TW_TRY(std::string text, read_ftext(c, ctx, size, 0));
      return row(std::move(text));
    }
    case K::Object:
    case K::Class:
    case K::Interface:
    case K::AssetObject: {
      TW_TRY(std::int32_t index, c.read_i32());
      return row(object_ref_text(ctx, index));
    }
    case K::SoftObject:
    case K::SoftClass: {
      TW_TRY(std::string text, read_soft_object_path(c, ctx));
      return row(std::move(text));
    }
    case K::Delegate: {
      TW_TRY(std::string text, read_delegate_text(c, ctx));
      return row(std::move(text));
    }
    case K::MulticastDelegate:
    case K::MulticastInlineDelegate:
    case K::MulticastSparseDelegate:
      return decode_multicast(c, ctx, path, entries);
    case K::FieldPath:
      // The cursor ends where the value ends, so the fingerprint covers this value's remaining
      // bytes and not those of the property after it.
      return row(fingerprinted(ctx, "FieldPath " + decimal(size) + "B", value_bytes(c)));
    case K::Struct:
      return decode_struct_value(c, ctx, path, tag.struct_name, static_cast<std::int64_t>(size), entries, depth,
                                 tag.struct_layout);
    case K::Array:
      return decode_array_value(c, ctx, path, tag, size, entries, depth);
    case K::Set:
      return decode_set_value(c, ctx, path, tag, entries, depth);
    case K::Map:
      return decode_map_value(c, ctx, path, tag, entries, depth);
    case K::Other:
      break;
  }
  // An unknown type is not a failure: the row gives type, size and fingerprint without the word
  // "undecoded", which decode_property_value keeps for values whose decoding failed.
  return row(fingerprinted(ctx, std::string(tag.type_name) + " " + decimal(size) + "B", value_bytes(c)));
}

}  // namespace

Status decode_property_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                             const PropertyTag& tag, std::uint64_t size, EntryList& entries, unsigned depth) {
  const std::uint64_t start = c.position();
  // Tested before the sum, which could wrap: start 100 with size UINT64_MAX - 50 would give an end
  // of 49 and pass the limit test below. Both tests fail the stream, because without a valid end
  // there is no place to go on from.
  if (size > UINT64_MAX - start) return fail("value size overflow for " + path);
  const std::uint64_t end = start + size;
  if (end > c.limit()) return fail("value overruns payload for " + path);
  // The decoders work on a cursor of their own that ends with the value, so c itself has not moved
  // when they fail. The bytes are taken now because decoding moves that cursor and the fallback
  // row needs the value from its start.
  PackageCursor value = c.sub(end);
  const std::string_view bytes = value_bytes(value);
  const std::size_t n0 = entries.size();
  Status decoded = decode_value(value, ctx, path, tag, size, entries, depth);
  // Done before the result is looked at: after success or failure the next property begins at end,
  // even if the decoder stopped early at a row cap.
  c.set_position(end);
  if (decoded) return {};
  // Takes back rows pushed before the failure, such as an array's summary and its first elements,
  // so that the single undecoded row stands for the whole value.
  entries.resize(n0);
  // Running out of the text budget is no fault of this value: the stream
  // stops, so the export says why its rows end here.
  if (ctx.budget && ctx.budget->exhausted()) return fail(kBudgetExceeded);
  return push_entry(ctx, path, fingerprinted(ctx, std::string(tag.type_name) + " " + decimal(size) + "B undecoded", bytes),
                    entries);
}

Status decode_array_value(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                          const PropertyTag& tag, std::uint64_t size, EntryList& entries, unsigned depth) {
  TW_TRY(std::uint32_t count, read_count(c, kMaxContainerCount, "array count"));
  const std::string_view inner = tag.inner_type;
  const PropertyKind inner_kind = property_kind(inner);
  // What remains of the value after the 4-byte count; a size below 4 gives 0 instead of wrapping.
  // For bytes this tells the width: size 12 leaves 8, which is plain bytes if count is 8 and names
  // of 8 bytes if count is 1.
  const std::uint64_t byte_width = size >= 4 ? size - 4 : 0;
  // Has to agree with the branches below. A kind that counts as having rows but gets none would
  // lose its fingerprint, and a change in its bytes would not show.
  const bool element_rows = is_untagged_scalar(inner_kind) || inner_kind == PropertyKind::Text ||
                            inner_kind == PropertyKind::Struct ||
                            (inner_kind == PropertyKind::Byte && (byte_width == count || byte_width == 8ull * count));
  std::string shown = bracketed({"array of ", inner, " n=", CountText(count).view()});
  // Elements that get no rows are shown by the fingerprint of their bytes.
  if (!element_rows && count != 0)
    shown = fingerprinted(ctx, "array of " + std::string(inner) + " n=" + decimal(count), value_bytes(c));
  TW_CHECK(push_entry(ctx, path, std::move(shown), entries));
  const std::uint32_t scalar_rows = std::min(count, kScalarRowCap);
  bool capped_scalars = false;
  // Each element's path is written into one buffer, the array's path once,
  // then copied into its row.
  IndexedPaths row(path);
  if (is_untagged_scalar(inner_kind)) {
    for (std::uint32_t i = 0; i < scalar_rows; ++i) {
      std::string text;
      TW_CHECK(decode_untagged_into(c, ctx, inner_kind, inner, std::string_view(), text));
      TW_CHECK(row.at(i));
      TW_CHECK(push_entry(ctx, row.path(), std::move(text), entries));
    }
    // Asks for the overflow row at the end. It stays false for kinds without element rows, whose
    // summary row already carries the fingerprint of the bytes.
    capped_scalars = true;
  } else if (inner_kind == PropertyKind::Text) {
    for (std::uint32_t i = 0; i < scalar_rows; ++i) {
      TW_TRY(std::string text, read_ftext(c, ctx, std::nullopt, 0));
      TW_CHECK(row.at(i));
      TW_CHECK(push_entry(ctx, row.path(), std::move(text), entries));
    }
    capped_scalars = true;
  } else if (inner_kind == PropertyKind::Byte) {
    const std::uint64_t w = size >= 4 ? size - 4 : 0;
    const bool bytes = w == count;
    const bool names = !bytes && w == 8ull * count;
    if (bytes || names) {
      for (std::uint32_t i = 0; i < scalar_rows; ++i) {
        std::string text;
        if (bytes) {
          TW_TRY(std::uint8_t v, c.read_u8());
          text = decimal(v);
        } else {
          TW_TRY(text, read_fname(c, ctx.tables().names));
        }
        TW_CHECK(row.at(i));
        TW_CHECK(push_entry(ctx, row.path(), std::move(text), entries));
      }
      capped_scalars = true;
    }
  } else if (inner_kind == PropertyKind::Struct) {
    // Declared out here because struct_name may view into it and is still used in the element
    // loop, after the inner tag has been read.
    std::string struct_scratch;
    std::string_view struct_name = tag.inner_struct_name;
    // A context without a file version (made by hand) has the inner tag.
    const bool inner_tag = ctx.ue4_version <= 0 || ctx.ue4_version >= kUe4InnerArrayTag;
    if (ctx.ue5_version <= 1011 && inner_tag) {
      // The inner tag lies between the count and the first element and has to be passed exactly:
      // two names, two 32-bit numbers, the struct's name and, depending on the version, the bytes
      // below. The name found here takes the place of the one from the outer tag.
      TW_CHECK(skip_fname(c, ctx.tables().names));
      TW_CHECK(skip_fname(c, ctx.tables().names));
      TW_TRY(std::int32_t inner_size, c.read_i32());
      TW_TRY(std::int32_t inner_index, c.read_i32());
      (void)inner_size;
      (void)inner_index;
      TW_TRY(struct_name, read_fname_view(c, ctx.tables().names, struct_scratch));
      if (ctx.ue4_version >= 441) {
        TW_CHECK(c.skip(16));
        // From version 503 a flag byte follows, and 16 more bytes only if it is not zero. A
        // context without a file version reads neither these nor the 16 bytes above.
        if (ctx.ue4_version >= 503) {
          TW_TRY(std::uint8_t has_guid, c.read_u8());
          if (has_guid != 0) TW_CHECK(c.skip(16));
        }
      }
    }
    const std::uint32_t shown = std::min(count, kCompoundRowCap);
    for (std::uint32_t i = 0; i < shown; ++i) {
      // The path for index i must be set before row.path() is used, as the same buffer serves
      // every element.
      TW_CHECK(row.at(i));
      TW_CHECK(decode_struct_value(c, ctx, row.path(), struct_name, -1, entries, depth + 1, tag.struct_layout));
    }
    // Structs have the lower cap and return from here, so the scalar test at the end does not see
    // them. The rest of the bytes starts after the last struct read.
    if (count > kCompoundRowCap) TW_CHECK(push_overflow(ctx, path, kCompoundRowCap, count, "elements", c, entries));
    return {};
  }
  // For 5000 ints, 4096 rows are followed by one row for the 904 others. Exactly 4096 elements
  // give no such row.
  if (capped_scalars && count > kScalarRowCap)
    TW_CHECK(push_overflow(ctx, path, kScalarRowCap, count, "elements", c, entries));
  return {};
}

Status decode_set_value(PackageCursor& c, const PackageContext& ctx, const std::string& path, const PropertyTag& tag,
                        EntryList& entries, unsigned depth) {
  const PropertyKind inner_kind = property_kind(tag.inner_type);
  // A set begins with a list of removed elements. They get no rows, but must be decoded to find
  // where they end, since the real count comes right after them. An element type that
  // decode_untagged_into cannot read fails the set as soon as this list is not empty.
  TW_TRY(std::uint32_t removed, read_count(c, kMaxContainerCount, "set remove-count"));
  for (std::uint32_t i = 0; i < removed; ++i) {
    TW_TRY(std::string dropped, decode_untagged_kind(c, ctx, inner_kind, tag.inner_type, tag.inner_struct_name));
    (void)dropped;
  }
  TW_TRY(std::uint32_t count, read_count(c, kMaxContainerCount, "set count"));
  TW_CHECK(push_entry(ctx, path, bracketed({"set of ", tag.inner_type, " n=", CountText(count).view()}), entries));
  const std::uint32_t shown = std::min(count, kCompoundRowCap);
  IndexedPaths row(path);
  for (std::uint32_t i = 0; i < shown; ++i) {
    TW_CHECK(row.at(i));
    // Elements go through decode_element_kind, so unlike the removed ones they may be Text or any
    // struct that decode_struct_value accepts. One element that fails makes the whole set fail.
    TW_CHECK(
        decode_element_kind(c, ctx, row.path(), inner_kind, tag.inner_type, tag.inner_struct_name, entries, depth + 1));
  }
  if (count > kCompoundRowCap) TW_CHECK(push_overflow(ctx, path, kCompoundRowCap, count, "elements", c, entries));
  return {};
}

Status decode_map_value(PackageCursor& c, const PackageContext& ctx, const std::string& path, const PropertyTag& tag,
                        EntryList& entries, unsigned depth) {
  const PropertyKind key_kind = property_kind(tag.inner_type);
  const PropertyKind value_kind = property_kind(tag.value_type);
  // The removed list holds keys alone, without values, so only the key type is read here.
  TW_TRY(std::uint32_t removed, read_count(c, kMaxContainerCount, "map remove-count"));
  for (std::uint32_t i = 0; i < removed; ++i) {
    TW_TRY(std::string dropped, decode_untagged_kind(c, ctx, key_kind, tag.inner_type, tag.inner_struct_name));
    (void)dropped;
  }
  TW_TRY(std::uint32_t count, read_count(c, kMaxContainerCount, "map count"));
  TW_CHECK(push_entry(
      ctx, path, bracketed({"map ", tag.inner_type, " -> ", tag.value_type, " n=", CountText(count).view()}), entries));
  IndexedPaths row(path);
  // One buffer for the keys, which only make paths.
  std::string key;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Tested before the key is read, so the cursor still stands at the first entry not shown and
    // the fingerprint covers both its key and its value.
    if (i == kCompoundRowCap) return push_overflow(ctx, path, kCompoundRowCap, count, "entries", c, entries);
    // Key and value alternate in the stream. The key becomes part of the path instead of a row, so
    // its text must be complete before the value is decoded under that path.
    TW_CHECK(decode_untagged_into(c, ctx, key_kind, tag.inner_type, tag.inner_struct_name, key));
    TW_CHECK(row.at_key(key));
    TW_CHECK(decode_element_kind(c, ctx, row.path(), value_kind, tag.value_type, tag.value_struct_name, entries,
                                 depth + 1));
  }
  return {};
}

Status decode_container_element(PackageCursor& c, const PackageContext& ctx, const std::string& path,
                                std::string_view type_name, std::string_view struct_name, EntryList& entries,
                                unsigned depth) {
  // Looks the kind up on each call. The set and map loops above do it once per container and call
  // the kind forms directly.
  return decode_element_kind(c, ctx, path, property_kind(type_name), type_name, struct_name, entries, depth);
}

Result<std::string> decode_untagged_element(PackageCursor& c, const PackageContext& ctx, std::string_view t,
                                            std::string_view struct_name) {
  return decode_untagged_kind(c, ctx, property_kind(t), t, struct_name);
}

Result<std::string> read_soft_object_path(PackageCursor& c, const PackageContext& ctx) {
  // A package with a soft object path list stores an index into it.
  if (!ctx.tables().soft_object_paths.empty()) {
    TW_TRY(std::int32_t index, c.read_i32());
    // The sign is tested before the cast to an unsigned type. With a list of 3 paths, 0 to 2 are
    // accepted.
    if (index < 0 || static_cast<std::size_t>(index) >= ctx.tables().soft_object_paths.size())
      return fail("soft object path index " + decimal(index) + " out of range (list has " +
                  decimal(ctx.tables().soft_object_paths.size()) + ")");
    return soft_object_path_text(ctx.tables().names, ctx.tables().soft_object_paths[static_cast<std::size_t>(index)]);
  }
  // Without a list the path is stored in place, in a form that depends on the version. The newer
  // form must be tested first, as a context can meet both this test and the next. The parts are
  // joined as package.asset, with ":" and the sub path only if there is one.
  if (ctx.ue5_version >= 1007) {
    TW_TRY(std::string package, read_fname(c, ctx.tables().names));
    TW_TRY(std::string asset, read_fname(c, ctx.tables().names));
    TW_TRY(std::string sub_path, read_fstring(c));
    std::string text = package + "." + asset;
    if (!sub_path.empty()) text += ":" + sub_path;
    return text;
  }
  // Here package and asset are a single name, followed by the sub path as a string. Versions
  // before that hold the whole path in one string.
  if (ctx.ue4_version >= 510) {
    TW_TRY(std::string asset_path, read_fname(c, ctx.tables().names));
    TW_TRY(std::string sub_path, read_fstring(c));
    if (sub_path.empty()) return asset_path;
    return asset_path + ":" + sub_path;
  }
  return read_fstring(c);
}

Result<std::string> read_delegate_text(PackageCursor& c, const PackageContext& ctx) {
  // The object's index comes before the function's name in the stream, and the text keeps that
  // order with a dot between them.
  TW_TRY(std::int32_t object, c.read_i32());
  TW_TRY(std::string function, read_fname(c, ctx.tables().names));
  return object_ref_text(ctx, object) + "." + function;
}

}  // namespace tw::uasset
