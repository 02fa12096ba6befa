/*
 * Turns the package format's basic encodings into text: counted strings, name table references,
 * package indexes, raw bytes as hex and localised texts. The readers take their bytes from a
 * PackageCursor, which they advance, and pass a failure up to their caller. The string readers
 * that avoid decoding peek or probe first and move the cursor only on success, so falling back to
 * read_fstring starts again at the length. Localised texts recurse through read_ftext,
 * read_format_text and read_text_argument under one depth count, and each expanded pattern is
 * charged to the context's budget when there is one.
 */
#include "uasset/parser/byte_reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utf8.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"
#include "uasset/parser/number_text.hpp"

namespace tw::uasset {

namespace {

// Held in 64 bits so that it compares directly with a negated length. The count includes the
// terminating unit.
constexpr std::int64_t kMaxStringUnits = fstring_detail::kMaxUnits;
constexpr unsigned kMaxTextDepth = 7;
constexpr std::int32_t kMaxTextArguments = 64;

}  // namespace

// The position is taken as given: one beyond the limit makes remaining() 0, so a read of one byte
// or more fails instead of wrapping.
PackageCursor::PackageCursor(std::string_view data, std::uint64_t limit, std::uint64_t position)
    : data_(data), limit_(limit < data.size() ? limit : data.size()), pos_(position) {}

Err PackageCursor::end_error(std::uint64_t n) const {
  return fail("unexpected end of file at offset " + decimal(pos_) + " (need " + decimal(n) + " bytes)");
}

// The sign of the length picks the encoding and its magnitude counts the terminator: 4 reads four
// bytes and keeps three, -3 reads six bytes and keeps two UTF-16 units. Errors about the length
// name the offset where the length itself starts.
Result<std::string> read_fstring(PackageCursor& c) {
  const std::uint64_t at = c.position();
  TW_TRY(std::int32_t len, c.read_i32());
  if (len == 0) return std::string();
  if (len > 0) {
    if (len > kMaxStringUnits)
      return fail("implausible string length " + decimal(len) + " at offset " + decimal(at));
    TW_TRY(std::string_view raw, c.read_bytes(static_cast<std::uint64_t>(len)));
    // The length is at least 1 here, so the subtraction cannot wrap; a length of 1 gives an empty
    // text.
    return lossy_utf8(raw.substr(0, raw.size() - 1));
  }
  // The magnitude in 64 bits: -INT32_MIN does not fit in 32.
  const std::int64_t units = -static_cast<std::int64_t>(len);
  if (units > kMaxStringUnits)
    return fail("implausible string length -" + decimal(units) + " at offset " + decimal(at));
  TW_TRY(std::string_view raw, c.read_bytes(static_cast<std::uint64_t>(units) * 2));
  const std::size_t n = static_cast<std::size_t>(units) - 1;
  std::u16string text(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(load_le<std::uint16_t>(raw.data() + 2 * i));
  // utfcpp refuses unpaired surrogates; each becomes U+FFFD first.
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate followed by a low one is a valid pair. Stepping over the low half keeps
      // the next turn from taking it for an unpaired one.
      if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      } else {
        text[i] = 0xFFFD;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      text[i] = 0xFFFD;
    }
  }
  std::string out;
  // A lower bound: a unit outside a pair becomes one to three bytes, and a pair of units becomes
  // four.
  out.reserve(n);
  utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
  return out;
}

// Peeks at the length without advancing, so every case not settled here is decoded, or refused
// with its error, by read_fstring from the same position. The view points into the package bytes
// or into scratch, so it lasts no longer than whichever holds it.
Result<std::string_view> fstring_detail::read_fstring_view_checked(PackageCursor& c, std::string& scratch) {
  if (const char* head = c.peek(4)) {
    const std::int32_t len = load_le<std::int32_t>(head);
    if (len == 0) {
      c.set_position(c.position() + 4);
      return std::string_view();
    }
    // The peek has shown that at least 4 bytes remain, so the subtraction cannot wrap.
    if (len > 0 && len <= kMaxStringUnits && c.remaining() - 4 >= static_cast<std::uint64_t>(len)) {
      const std::string_view body(head + 4, static_cast<std::size_t>(len - 1));
      if (is_valid_utf8(body)) {
        c.set_position(c.position() + 4 + static_cast<std::uint64_t>(len));
        return body;
      }
    }
  }
  TW_TRY(scratch, read_fstring(c));
  return std::string_view(scratch);
}

// Applies the same length cap and bounds as read_fstring, which repairs malformed text rather than
// failing on it, so nothing about the content needs checking. A length of 5 skips 5 bytes, one of
// -5 skips 10.
Status fstring_detail::skip_fstring_checked(PackageCursor& c) {
  const std::uint64_t at = c.position();
  TW_TRY(std::int32_t len, c.read_i32());
  if (len == 0) return {};
  const std::int64_t units = len > 0 ? len : -static_cast<std::int64_t>(len);
  if (units > kMaxStringUnits)
    return fail(std::string("implausible string length ") + (len < 0 ? "-" : "") + decimal(units) + " at offset " +
                decimal(at));
  return c.skip(static_cast<std::uint64_t>(units) * (len > 0 ? 1 : 2));
}

namespace {

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

Result<std::string> read_fstring_quoted(PackageCursor& c) {
  // Works on a copy, so c is still at the length if the quick path does not apply and read_fstring
  // has to take over, errors included.
  PackageCursor probe = c;
  const auto len = probe.read_i32();
  if (len && *len > 0 && *len <= kMaxStringUnits && probe.remaining() >= static_cast<std::uint64_t>(*len)) {
    const std::string_view body =
        c.data().substr(static_cast<std::size_t>(probe.position()), static_cast<std::size_t>(*len - 1));
    if (is_valid_utf8(body)) {
      c.set_position(probe.position() + static_cast<std::uint64_t>(*len));
      return in_quotes(body);
    }
  }
  TW_TRY(std::string s, read_fstring(c));
  return in_quotes(s);
}

namespace {
// Returns a pointer into names, valid only while that vector is unchanged, and the raw number
// through the out parameter. The index is checked after both fields are consumed, so on a bad
// index the cursor already stands past the name.
Result<const std::string*> fname_entry(PackageCursor& c, const std::vector<std::string>& names, std::int32_t& number) {
  std::int32_t index = 0;
  // Both fields in one step; short of them, each read says what it lacks.
  if (const char* raw = nullptr; c.take(8, raw)) {
    index = load_le<std::int32_t>(raw);
    number = load_le<std::int32_t>(raw + 4);
  } else {
    // With 6 bytes left, for example, the index is read and the error then names the number's
    // offset and its 4 bytes.
    TW_TRY(index, c.read_i32());
    TW_TRY(number, c.read_i32());
  }
  if (index < 0) return fail("negative FName index " + decimal(index));
  if (static_cast<std::uint64_t>(index) >= names.size())
    return fail("FName index " + decimal(index) + " out of range (table has " + decimal(names.size()) + ")");
  return &names[static_cast<std::size_t>(index)];
}
}  // namespace

Result<std::string> read_fname(PackageCursor& c, const std::vector<std::string>& names) {
  std::int32_t number = 0;
  TW_TRY(const std::string* entry, fname_entry(c, names, number));
  // A number of 0 or less means the plain entry; 1 gives "_0" and 3 gives "_2".
  if (number <= 0) return *entry;
  return *entry + "_" + decimal(number - 1);
}

Result<std::string_view> fname_detail::read_fname_view_checked(PackageCursor& c, const std::vector<std::string>& names,
                                                               std::string& scratch) {
  std::int32_t number = 0;
  TW_TRY(const std::string* entry, fname_entry(c, names, number));
  if (number <= 0) return std::string_view(*entry);
  // number - 1 lies between 0 and 2147483646, ten digits at most, so the conversion always fits
  // and its error code can be ignored.
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number - 1);
  (void)ec;
  scratch.assign(*entry);
  scratch.push_back('_');
  scratch.append(digits, end);
  return std::string_view(scratch);
}

// Needs ctx.arena whenever the name is numbered or has no kept entry, because the text is then
// stored there. The tables may belong to another context, but the arena is this context's own.
Result<std::string_view> fname_detail::read_fname_kept_checked(PackageCursor& c, const PackageContext& ctx) {
  std::int32_t number = 0;
  TW_TRY(const std::string* entry, fname_entry(c, ctx.tables().names, number));
  // fname_entry points into this same vector, so the pointer difference gives back the index.
  const auto index = static_cast<std::size_t>(entry - ctx.tables().names.data());
  if (number <= 0 && index < ctx.tables().kept_names.size()) return ctx.tables().kept_names[index];
  if (number <= 0) return ctx.arena->keep(*entry);
  const std::string suffix = decimal(number - 1);
  // Sized exactly, with no terminator: "Pin" with number 3 takes 3 + 1 + 1 chars for "Pin_2".
  char* p = ctx.arena->allocate_text(entry->size() + 1 + suffix.size());
  std::memcpy(p, entry->data(), entry->size());
  p[entry->size()] = '_';
  std::memcpy(p + entry->size() + 1, suffix.data(), suffix.size());
  return std::string_view(p, entry->size() + 1 + suffix.size());
}

Status fname_detail::skip_fname_checked(PackageCursor& c, const std::vector<std::string>& names) {
  std::int32_t number = 0;
  auto r = fname_entry(c, names, number);
  if (!r) return r.err();
  return {};
}

namespace {
// The two digits of every byte, so that each byte is one copy.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    // Byte 0xaf is 175, so its digits 'a' and 'f' sit at 350 and 351.
    t[2 * b] = kDigits[b >> 4];
    t[2 * b + 1] = kDigits[b & 15];
  }
  return t;
}();
}  // namespace

void write_hex(char* out, std::string_view bytes) {
#if defined(__SSE2__)
  // Sixteen bytes at a time (a GUID at once): each nibble to its digit,
  // then the high and low digits interleaved.
  while (bytes.size() >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    const __m128i low_nibbles = _mm_set1_epi8(0x0f);
    // SSE2 has no shift for single bytes, so 16-bit lanes are shifted and the mask removes the
    // bits that came over from the neighbouring byte.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low_nibbles);
    const __m128i lo = _mm_and_si128(v, low_nibbles);
    const auto digits = [](__m128i n) {
      // The comparison is all ones for nibbles above 9, which lets the extra 39 through for them
      // alone: 11 + 48 + 39 is 98, 'b'.
      const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
      return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
    };
    const __m128i hd = digits(hi), ld = digits(lo);
    // The low halves give the digits of bytes 0 to 7 and the high halves those of bytes 8 to 15,
    // which keeps the output in input order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(hd, ld));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(hd, ld));
    out += 32;
    bytes.remove_prefix(16);
  }
#endif
  // Takes the up to 15 bytes left over, or the whole input where SSE2 is not available.
  for (unsigned char b : bytes) {
    std::memcpy(out, &kHexPairs[2 * static_cast<std::size_t>(b)], 2);
    out += 2;
  }
}

std::string hex_bytes(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  write_hex(out.data(), bytes);
  return out;
}

Result<std::string> read_guid_hex(PackageCursor& c) {
  TW_TRY(std::string_view raw, c.read_bytes(16));
  return hex_bytes(raw);
}

// Negative indexes count imports from -1 and positive ones exports from 1: -3 is imports[2], 2 is
// export_names[1]. An index outside its table gives a marker with the signed number, such as
// "import#-9", rather than an error.
std::string package_index_text(const PackageContext& ctx, std::int32_t index) {
  if (index < 0) {
    // Widened before negation, since -INT32_MIN does not fit in 32 bits.
    const std::uint64_t n = static_cast<std::uint64_t>(-static_cast<std::int64_t>(index)) - 1;
    if (n < ctx.tables().imports.size()) return ctx.tables().imports[static_cast<std::size_t>(n)].object_name;
    return "import#" + decimal(index);
  }
  if (index > 0) {
    const std::uint64_t n = static_cast<std::uint64_t>(index) - 1;
    if (n < ctx.tables().export_names.size()) return ctx.tables().export_names[static_cast<std::size_t>(n)];
    return "export#" + decimal(index);
  }
  return "export#0";
}

std::string_view package_index_kept(const PackageContext& ctx, std::int32_t index) {
  if (index < 0) {
    const std::uint64_t n = static_cast<std::uint64_t>(-static_cast<std::int64_t>(index)) - 1;
    if (n < ctx.tables().kept_imports.size()) return ctx.tables().kept_imports[static_cast<std::size_t>(n)];
  } else if (index > 0) {
    const std::uint64_t n = static_cast<std::uint64_t>(index) - 1;
    if (n < ctx.tables().kept_exports.size()) return ctx.tables().kept_exports[static_cast<std::size_t>(n)];
  }
  // Reached for 0, for an index out of range and for tables without kept texts; each such call
  // stores its text in the arena, which must be set.
  return ctx.arena->keep(package_index_text(ctx, index));
}

std::string object_ref_text(const PackageContext& ctx, std::int32_t index) {
  // Zero is caught here because package_index_text would give "export#0" for it.
  if (index == 0) return "None";
  return "'" + package_index_text(ctx, index) + "'";
}

namespace {

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Replaces every placeholder in the pattern. The result is sized before it
// is built: a pattern repeating a placeholder over a long argument would
// otherwise grow without bound.
Status replace_placeholder(std::string& pattern, std::string_view placeholder, std::string_view value,
                           const PackageContext& ctx) {
  // Callers pass a placeholder with its braces, so it is not empty and each search moves forward.
  std::size_t count = 0;
  for (std::size_t at = pattern.find(placeholder); at != std::string::npos;
       at = pattern.find(placeholder, at + placeholder.size()))
    ++count;
  if (count == 0) return {};
  // For "{0}-{0}" and a five-char value this is 7 - 6 + 10 = 11. The limits on count and value
  // tested with it keep their product far below 64 bits, so a wrapped size cannot pass.
  const std::uint64_t grown = static_cast<std::uint64_t>(pattern.size()) - count * placeholder.size() +
                              static_cast<std::uint64_t>(count) * value.size();
  if (count > kMaxValueBytes || value.size() > kMaxValueBytes || grown > kMaxValueBytes)
    return fail("formatted text too long");
  // Charged before allocating, and with the full new length on every replacement, so repeated
  // expansion uses up the budget even where the text hardly grows.
  if (ctx.budget && !ctx.budget->charge(grown)) return fail(kBudgetExceeded);
  std::string out;
  out.reserve(static_cast<std::size_t>(grown));
  std::size_t from = 0;
  // Searches the old pattern while building the new one, so a placeholder inside the value is not
  // expanded again in this pass.
  for (std::size_t at = pattern.find(placeholder); at != std::string::npos;
       at = pattern.find(placeholder, from)) {
    out.append(pattern, from, at - from);
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(pattern, from, std::string::npos);
  pattern = std::move(out);
  return {};
}

Result<std::string> read_text_argument(PackageCursor& c, const PackageContext& ctx, unsigned depth) {
  TW_TRY(std::uint8_t type, c.read_u8());
  switch (type) {
    case 0: {
      TW_TRY(std::int64_t v, c.read_i64());
      return decimal(v);
    }
    case 1: {
      TW_TRY(std::uint64_t v, c.read_u64());
      return decimal(v);
    }
    case 2: {
      TW_TRY(float v, c.read_f32());
      return compact_float_text(static_cast<double>(v));
    }
    case 3: {
      TW_TRY(double v, c.read_f64());
      return compact_float_text(v);
    }
    case 4:
      // The only argument type that recurses, hence the depth step here.
      return read_ftext(c, ctx, std::nullopt, depth + 1);
    case 5: {
      // The byte has to be consumed, or the next argument would be read one byte early.
      TW_TRY(std::uint8_t gender, c.read_u8());
      (void)gender;
      return std::string("<gender>");
    }
    default:
      return fail("unknown FText format argument type " + decimal(type));
  }
}

// The pattern is itself a localised text, followed by the count and the arguments. Type 2 numbers
// its placeholders by position, while the other types store a name before each value. A type 2
// pattern "{0} of {1}" with 3 and 8 gives "3 of 8" in quotes.
Result<std::string> read_format_text(PackageCursor& c, const PackageContext& ctx, int type, unsigned depth) {
  TW_TRY(std::string pattern_text, read_ftext(c, ctx, std::nullopt, depth + 1));
  TW_TRY(std::int32_t count, c.read_i32());
  if (count < 0 || count > kMaxTextArguments) return fail("implausible FText argument count " + decimal(count));
  // Nested texts arrive already quoted; they are stripped here and for each value, so that only
  // the one outer pair added at the end remains.
  std::string pattern(strip_quotes(pattern_text));
  for (std::int32_t i = 0; i < count; ++i) {
    std::string placeholder;
    if (type == 2) {
      placeholder = "{" + decimal(i) + "}";
    } else {
      TW_TRY(std::string name, read_fstring(c));
      placeholder = "{" + name + "}";
    }
    TW_TRY(std::string value, read_text_argument(c, ctx, depth));
    TW_CHECK(replace_placeholder(pattern, placeholder, strip_quotes(value), ctx));
  }
  return in_quotes(pattern);
}

}  // namespace

Result<std::string> read_ftext(PackageCursor& c, const PackageContext& ctx, std::optional<std::uint64_t> size_hint,
                               unsigned depth) {
  // Nested patterns and arguments both come back through here one level deeper, so this bounds the
  // recursion: depths 0 to 6 are read, 7 is refused.
  if (depth >= kMaxTextDepth) return fail("FText nesting too deep");
  const std::uint64_t entry = c.position();
  TW_TRY(std::int32_t flags, c.read_i32());
  (void)flags;
  TW_TRY(std::int8_t type, c.read_i8());
  switch (type) {
    case 0: {
      // Namespace and key are not shown but must be read to reach the source string.
      TW_TRY(std::string ns, read_fstring(c));
      TW_TRY(std::string key, read_fstring(c));
      TW_TRY(std::string source, read_fstring(c));
      (void)ns;
      (void)key;
      return in_quotes(source);
    }
    case 1:
    case 2:
    case 3:
      return read_format_text(c, ctx, type, depth);
    case 11: {
      TW_TRY(std::string table, read_fname(c, ctx.tables().names));
      TW_TRY(std::string key, read_fstring(c));
      return "<stringtable " + table + ":" + key + ">";
    }
    case -1: {
      bool has_flag;
      if (size_hint) {
        const std::uint64_t used = c.position() - entry;
        // The flags and the type take 5 bytes, so a hint of 9 leaves room for the 4-byte field and
        // a hint of 5 does not. The first comparison keeps the unsigned subtraction from wrapping.
        has_flag = *size_hint > used && *size_hint - used > 3;
      } else {
        has_flag = ctx.ue4_version >= 508;
      }
      if (has_flag) {
        TW_TRY(std::int32_t invariant, c.read_i32());
        if (invariant != 0) {
          TW_TRY(std::string s, read_fstring(c));
          return in_quotes(s);
        }
      }
      return std::string("<empty text>");
    }
    default:
      // The layout of other types is not known here, so their bytes cannot be stepped over and the
      // read has to fail.
      return fail("FText history type " + decimal(static_cast<int>(type)) + " not decoded");
  }
}

}  // namespace tw::uasset
