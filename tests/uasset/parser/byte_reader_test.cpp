/*
 * Checks the low-level decoding that the package parser rests on: bounded cursor reads, strings,
 * names, package indexes and formatted texts, along with the hex, float and hash helpers. Most
 * tests write bytes with `ByteWriter`, read them through a `PackageCursor` and compare the text or
 * the exact error, often with the position reached as well. Where a reader comes in several forms
 * (owned, quoted, borrowed, kept, skipped), the forms run over the same rows with a fresh cursor
 * each, so they must agree. The hex and float conversions are held against slow references written
 * here.
 */
#include "uasset/parser/byte_reader.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/package_writer.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/number_text.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::NameTable;

// Sets just the names and the version; the budget, arena, imports and exports stay at their
// defaults. The default of 522 is past 508, from which a text without history carries its flag.
PackageContext context_with(const NameTable& names, std::int32_t ue4 = 522) {
  PackageContext ctx;
  ctx.names = names.names();
  ctx.ue4_version = ue4;
  return ctx;
}

// The cursor is given a limit of 4 and a position of 2, so two bytes are left although the data
// holds six. Asking for three fails, as 2 + 3 is past 4, and a failed check must leave the
// position where it was.
TEST(PackageCursor, EnsureBytesReportsPositionAndNeed) {
  std::string data = "abcdef";
  PackageCursor c(data, 4, 2);
  EXPECT_TRUE(c.ensure_bytes(2).ok());
  Status s = c.ensure_bytes(3);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "unexpected end of file at offset 2 (need 3 bytes)");
  EXPECT_EQ(c.position(), 2u);
  // A position past the limit has no bytes left; the limit never passes the data.
  PackageCursor past(data, 100, 9);
  // The limit of 100 is cut to the data's 6 bytes, while the position of 9 is kept as given and
  // shows up in the error. Subtracting 9 from 6 without care would wrap round to a huge count of
  // unsigned bytes left.
  EXPECT_EQ(past.limit(), 6u);
  EXPECT_EQ(past.read_u8().error(), "unexpected end of file at offset 9 (need 1 bytes)");
}

TEST(PackageCursor, IntegersAreLittleEndian) {
  ByteWriter w;
  // The widths are 4 + 8 + 1 + 4 + 8 = 25 bytes, so nothing remaining at the end shows that the
  // reads together took exactly what was written. The eight bytes of the 64-bit value all differ,
  // which makes a swapped order visible.
  w.i32(-2).i64(0x0102030405060708LL).u8(0xFE).f32(1.5f).f64(-2.25);
  PackageCursor c(w.bytes());
  EXPECT_EQ(*c.read_i32(), -2);
  EXPECT_EQ(*c.read_i64(), 0x0102030405060708LL);
  EXPECT_EQ(*c.read_u8(), 0xFE);
  EXPECT_EQ(*c.read_f32(), 1.5f);
  EXPECT_EQ(*c.read_f64(), -2.25);
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(ReadFString, Table) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expect;  // text, or the error
    bool ok;
    // Counts the four bytes of the length too; it is compared just for rows that succeed, so
    // failing rows hold 0.
    std::uint64_t consumed;
  };
  auto len = [](std::int32_t l) { return test::i32_bytes(l); };
  // The length counts units with the terminator: positive for single bytes, negative for UTF-16.
  // The "utf16" row has 1 + 1 + 2 units (the last character is a surrogate pair) and a terminator,
  // so 5 units, 10 bytes, and 14 with the length. The cap of 1,000,000 counts units as well and is
  // tested before the bytes are looked for: the "too long" rows carry no text, yet report the
  // length and not the end of the file. INT32_MIN has no positive counterpart in 32 bits, so it
  // must be refused before it is negated.
  const Row rows[] = {
      {"zero length", len(0), "", true, 4},
      {"length one is empty", len(1) + std::string(1, '\0'), "", true, 5},
      {"minus one is empty", len(-1) + std::string(2, '\0'), "", true, 6},
      {"ascii", ByteWriter().ascii("Hello").bytes(), "Hello", true, 10},
      {"terminator dropped whatever it is", len(3) + "abX", "ab", true, 7},
      {"utf16", ByteWriter().utf16("h\xC3\xA9\xF0\x9F\x98\x80").bytes(), "h\xC3\xA9\xF0\x9F\x98\x80", true, 14},
      {"invalid utf8 becomes U+FFFD", len(3) + "a\xFF" + std::string(1, '\0'), "a\xEF\xBF\xBD", true, 7},
      {"unpaired surrogate becomes U+FFFD", len(-3) + std::string("\x00\xD8\x41\x00\x00\x00", 6),
       "\xEF\xBF\xBD" "A", true, 10},
      {"too long", len(1'000'001), "implausible string length 1000001 at offset 0", false, 0},
      {"too long utf16", len(-1'000'001), "implausible string length -1000001 at offset 0", false, 0},
      {"most negative length", len(INT32_MIN), "implausible string length -2147483648 at offset 0", false, 0},
      {"truncated", len(10) + "abc", "unexpected end of file at offset 4 (need 10 bytes)", false, 0},
      {"truncated utf16", len(-4) + "ab", "unexpected end of file at offset 4 (need 8 bytes)", false, 0},
      {"accepted at the cap when bytes are there", len(1'000'000) + std::string(1'000'000, 'x'),
       std::string(999'999, 'x'), true, 1'000'004},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PackageCursor c(r.bytes);
    auto s = read_fstring(c);
    ASSERT_EQ(s.ok(), r.ok) << (s.ok() ? *s : s.error());
    if (r.ok) {
      EXPECT_EQ(*s, r.expect);
      EXPECT_EQ(c.position(), r.consumed);
    } else {
      EXPECT_EQ(s.error(), r.expect);
    }
    // The quoted reading is the same text in quotes, or the same failure.
    PackageCursor q(r.bytes);
    auto quoted = read_fstring_quoted(q);
    ASSERT_EQ(quoted.ok(), r.ok);
    if (r.ok) {
      EXPECT_EQ(*quoted, "\"" + r.expect + "\"");
      EXPECT_EQ(q.position(), r.consumed);
    } else {
      EXPECT_EQ(quoted.error(), r.expect);
    }
    // Borrowed, the same text or failure, wherever the text lies; skipped,
    // the same checks.
    PackageCursor v(r.bytes);
    // Starts with old text in it, so a reader that appends its decoded text instead of replacing
    // what is there fails on the rows that need decoding.
    std::string scratch = "left over";
    auto view = read_fstring_view(v, scratch);
    ASSERT_EQ(view.ok(), r.ok);
    if (r.ok) {
      EXPECT_EQ(std::string(*view), r.expect);
      EXPECT_EQ(v.position(), r.consumed);
    } else {
      EXPECT_EQ(view.error(), r.expect);
    }
    PackageCursor k(r.bytes);
    Status skipped = skip_fstring(k);
    ASSERT_EQ(skipped.ok(), r.ok);
    if (r.ok) {
      EXPECT_EQ(k.position(), r.consumed);
    } else {
      EXPECT_EQ(skipped.error(), r.expect);
    }
  }
}

// Pointers are compared, not just text: valid UTF-8 is a view into the package's bytes, while
// UTF-16 is decoded into `scratch`. A decoded view therefore lasts only until `scratch` is changed
// or destroyed.
TEST(ReadFString, ViewsBorrowValidUtf8AndDecodeTheRest) {
  const std::string ascii = ByteWriter().ascii("plain").bytes();
  PackageCursor a(ascii);
  std::string scratch;
  auto plain = read_fstring_view(a, scratch);
  ASSERT_TRUE(plain.ok());
  // The package's own bytes, after the length.
  EXPECT_EQ(plain->data(), ascii.data() + 4);
  EXPECT_TRUE(scratch.empty());

  const std::string wide = ByteWriter().utf16("w\xC3\xA9").bytes();
  PackageCursor w(wide);
  auto decoded = read_fstring_view(w, scratch);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "w\xC3\xA9");
  EXPECT_EQ(decoded->data(), scratch.data());
}

TEST(ReadFName, Table) {
  NameTable names;
  names.index("None");
  names.index("Node");
  struct Row {
    std::int32_t index, number;
    const char* expect;
    bool ok;
  };
  // The stored number is one more than the suffix shown: 0 means no suffix, 1 gives "_0" and 3
  // gives "_2". A negative number gives no suffix either. The table has two names, so index 2 is
  // the first one out of range.
  const Row rows[] = {
      {1, 0, "Node", true},
      {1, -5, "Node", true},
      {1, 1, "Node_0", true},
      {1, 3, "Node_2", true},
      {2, 0, "FName index 2 out of range (table has 2)", false},
      {-1, 0, "negative FName index -1", false},
      {INT32_MIN, 0, "negative FName index -2147483648", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.index) + "/" + std::to_string(r.number));
    ByteWriter w;
    // Written raw, without going through the name table, so that indexes the table does not have
    // can be put in the bytes.
    w.fname_raw(r.index, r.number);
    PackageCursor c(w.bytes());
    auto n = read_fname(c, names.names());
    ASSERT_EQ(n.ok(), r.ok);
    EXPECT_EQ(n.ok() ? *n : n.error(), r.expect);
    // Both fields are read before the index is tested.
    EXPECT_EQ(c.position(), 8u);
    // Borrowed, the same text or failure.
    PackageCursor v(w.bytes());
    std::string scratch;
    auto view = read_fname_view(v, names.names(), scratch);
    ASSERT_EQ(view.ok(), r.ok);
    EXPECT_EQ(view.ok() ? std::string(*view) : view.error(), r.expect);
    EXPECT_EQ(v.position(), 8u);
    // Kept in an arena, with the table kept or not: the same.
    for (const bool table_kept : {true, false}) {
      SCOPED_TRACE(table_kept ? "table kept" : "table not kept");
      // Kept text lives in the arena, which must outlast the views read from it; here `kept` is
      // compared before the arena goes at the end of the pass. When the table is kept, its names
      // are added in table order, so that an FName index finds the same name in `kept_names` as in
      // `names`.
      TextArena arena;
      PackageContext ctx;
      ctx.names = names.names();
      ctx.arena = &arena;
      if (table_kept)
        for (const auto& name : ctx.names) ctx.kept_names.push_back(arena.keep(name));
      PackageCursor k(w.bytes());
      auto kept = read_fname_kept(k, ctx);
      ASSERT_EQ(kept.ok(), r.ok);
      EXPECT_EQ(kept.ok() ? std::string(*kept) : kept.error(), r.expect);
      EXPECT_EQ(k.position(), 8u);
    }
    PackageCursor s(w.bytes());
    // Takes the name table although it returns no text, because skipping must refuse the same bad
    // indexes as reading.
    Status skipped = skip_fname(s, names.names());
    ASSERT_EQ(skipped.ok(), r.ok);
    if (!r.ok) {
      EXPECT_EQ(skipped.error(), r.expect);
    }
    EXPECT_EQ(s.position(), 8u);
  }
  // Short of eight bytes, each field's read says what it lacks.
  for (const std::size_t have : {0u, 3u, 4u, 7u}) {
    SCOPED_TRACE(have);
    ByteWriter w;
    w.fname_raw(1, 0);
    const std::string bytes = w.bytes().substr(0, have);
    PackageCursor c(bytes);
    std::string scratch;
    auto view = read_fname_view(c, names.names(), scratch);
    ASSERT_FALSE(view.ok());
    // With 0 or 3 bytes the index cannot be read and the error is at offset 0; with 4 or 7 the
    // index is read and the number fails at offset 4. A single check for eight bytes would report
    // a different need.
    const std::string lacking =
        "unexpected end of file at offset " + std::to_string(have < 4 ? 0 : 4) + " (need 4 bytes)";
    EXPECT_EQ(view.error(), lacking);
    PackageContext ctx;
    ctx.names = names.names();
    PackageCursor k(bytes);
    EXPECT_EQ(read_fname_kept(k, ctx).error(), lacking);
    PackageCursor s(bytes);
    EXPECT_EQ(skip_fname(s, names.names()).error(), lacking);
  }
}

// The sixteen bytes are printed in the order they lie in the file. Reading them as four
// little-endian words would begin with 03020100 instead.
TEST(ReadGuidHex, FileOrderLowerCase) {
  std::string bytes;
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(i));
  PackageCursor c(bytes);
  EXPECT_EQ(*read_guid_hex(c), "000102030405060708090a0b0c0d0e0f");
}

TEST(HexBytes, EveryByteAtEveryLength) {
  // Every byte value, in runs of every length around the sixteen a step
  // takes, against the digits written one by one.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<char>(b));
  const auto reference = [](std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
    return out;
  };
  // Starting at 40 different offsets varies both the alignment and the bytes in a run. Lengths go
  // up one at a time to 48, three steps of sixteen, which covers the tails between steps; longer
  // runs are sampled every 37 bytes to keep the test quick.
  for (std::size_t from = 0; from < 40; ++from)
    for (std::size_t n = 0; from + n <= all.size(); n += (n < 48 ? 1 : 37)) {
      const std::string_view bytes = std::string_view(all).substr(from, n);
      ASSERT_EQ(hex_bytes(bytes), reference(bytes)) << from << "+" << n;
    }
}

TEST(PackageIndexText, ImportsExportsAndNone) {
  PackageContext ctx;
  ctx.imports = {{"Class", "Actor"}};
  ctx.export_names = {"Thing"};
  struct Row {
    std::int32_t index;
    const char* text;
    const char* ref;
  };
  // Imports count down from -1 and exports up from 1, so -1 and 1 are the first entries. An index
  // past its table is shown by number and is no error. Zero names nothing, which the reference
  // form prints as None without quotes. INT32_MIN must not be negated in 32 bits on the way to a
  // table position.
  const Row rows[] = {
      {-1, "Actor", "'Actor'"},
      {-7, "import#-7", "'import#-7'"},
      {INT32_MIN, "import#-2147483648", "'import#-2147483648'"},
      {1, "Thing", "'Thing'"},
      {2, "export#2", "'export#2'"},
      {0, "export#0", "None"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(package_index_text(ctx, r.index), r.text);
    EXPECT_EQ(object_ref_text(ctx, r.index), r.ref);
  }
  PackageContext empty;
  EXPECT_EQ(package_index_text(empty, -1), "import#-1");
}

TEST(ReadFText, Histories) {
  NameTable names;
  names.index("None");
  names.index("UI");
  struct Row {
    const char* name;
    ByteWriter bytes;
    // The number of bytes the text is known to take up, when the caller knows it; it can settle
    // whether a flag follows the history type.
    std::optional<std::uint64_t> hint;
    std::int32_t ue4;
    std::string expect;
    bool ok;
  };
  std::vector<Row> rows;
  rows.push_back({"base", ByteWriter(&names).text_base("Hello", "NS", "K"), std::nullopt, 522, "\"Hello\"", true});
  rows.push_back({"base empty source", ByteWriter(&names).text_base(""), std::nullopt, 522, "\"\"", true});
  {
    ByteWriter w(&names);
    // A text begins with a 32-bit field and one byte of history type. Type 1 then holds the
    // pattern, itself a text, the argument count, and a name, a type byte and a value for each
    // argument. Here A is a 64-bit 5 and B a nested text, so "{A} and {B}" becomes "5 and x".
    w.i32(0).u8(1);
    w.text_base("{A} and {B}");
    w.i32(2);
    w.fstring("A").u8(0).i64(5);
    w.fstring("B").u8(4).text_base("x");
    rows.push_back({"named format", w, std::nullopt, 522, "\"5 and x\"", true});
  }
  {
    ByteWriter w(&names);
    // Arguments of type 2 have no names and are found by position, so "{0}" may be used twice.
    // UINT64_MAX shows that argument type 1 is printed unsigned; read as signed it would be -1.
    w.i32(0).u8(2);
    w.text_base("{0}-{1}-{0}");
    w.i32(2);
    w.u8(2).f32(0.5f);
    w.u8(1).u64(UINT64_MAX);
    rows.push_back({"ordered format", w, std::nullopt, 522, "\"0.5-18446744073709551615-0.5\"", true});
  }
  {
    ByteWriter w(&names);
    w.i32(0).u8(3).text_base("{G}").i32(1).fstring("G").u8(5).u8(1);
    rows.push_back({"argument format with gender", w, std::nullopt, 522, "\"<gender>\"", true});
  }
  {
    ByteWriter w(&names);
    // No arguments follow the count, so the expected error shows that the count is tested before
    // an argument is read.
    w.i32(0).u8(1).text_base("{A}").i32(65);
    rows.push_back({"too many arguments", w, std::nullopt, 522, "implausible FText argument count 65", false});
  }
  {
    ByteWriter w(&names);
    w.i32(0).u8(1).text_base("{A}").i32(-1);
    rows.push_back({"negative arguments", w, std::nullopt, 522, "implausible FText argument count -1", false});
  }
  {
    ByteWriter w(&names);
    w.i32(0).u8(2).text_base("{0}").i32(1).u8(9);
    rows.push_back({"unknown argument type", w, std::nullopt, 522, "unknown FText format argument type 9", false});
  }
  {
    ByteWriter w(&names);
    w.i32(0).u8(11).fname("UI").fstring("Title");
    rows.push_back({"string table", w, std::nullopt, 522, "<stringtable UI:Title>", true});
  }
  {
    ByteWriter w(&names);
    w.i32(0).u8(12);
    rows.push_back({"type 12", w, std::nullopt, 522, "FText history type 12 not decoded", false});
  }
  {
    ByteWriter w(&names);
    // The history type is a signed byte: 200 - 256 = -56, which is the number the error prints.
    w.i32(0).u8(200);
    rows.push_back({"type 200 prints signed", w, std::nullopt, 522, "FText history type -56 not decoded", false});
  }
  rows.push_back({"none with invariant", ByteWriter(&names).text_none("Hi"), std::nullopt, 522, "\"Hi\"", true});
  rows.push_back({"none without invariant", ByteWriter(&names).text_none(std::nullopt), std::nullopt, 522,
                  "<empty text>", true});
  rows.push_back({"none, hint too small for the flag", ByteWriter(&names).text_none("Hi"), 8, 522, "<empty text>",
                  true});
  // The field, the type byte and the flag take 4 + 1 + 4 = 9 bytes. A hint of 9 therefore has room
  // for the flag, which is read even at version 100, while the hint of 8 above rules it out even
  // at version 522.
  rows.push_back({"none, hint of nine reads the flag", ByteWriter(&names).text_none("Hi"), 9, 100, "\"Hi\"", true});
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    PackageContext ctx = context_with(names, r.ue4);
    PackageCursor c(r.bytes.bytes());
    auto t = read_ftext(c, ctx, r.hint, 0);
    ASSERT_EQ(t.ok(), r.ok) << (t.ok() ? *t : t.error());
    EXPECT_EQ(t.ok() ? *t : t.error(), r.expect);
  }
}

// Without a hint the version decides, and at 507 the text ends after 4 + 1 bytes. The flag and
// string written after it must stay unread, or whatever follows the text would be read from the
// wrong place.
TEST(ReadFText, NoneBeforeVersion508ReadsFiveBytes) {
  ByteWriter w;
  w.i32(0).u8(0xFF).i32(1).ascii("not read");
  PackageContext ctx;
  ctx.ue4_version = 507;
  PackageCursor c(w.bytes());
  EXPECT_EQ(*read_ftext(c, ctx, std::nullopt, 0), "<empty text>");
  EXPECT_EQ(c.position(), 5u);
}

TEST(ReadFText, NestingStopsAtSevenLevels) {
  // Seven texts each formatting the next: the innermost is at depth 7.
  ByteWriter w;
  // The bytes run out after the seventh header, yet the error expected is about nesting: at depth
  // 7 the depth is tested before the next text's bytes are read.
  for (int i = 0; i < 7; ++i) w.i32(0).u8(2);
  PackageContext ctx;
  PackageCursor c(w.bytes());
  EXPECT_EQ(read_ftext(c, ctx, std::nullopt, 0).error(), "FText nesting too deep");
}

TEST(ReadFText, RepeatedPlaceholderOverLongArgumentIsCapped) {
  // 300,000 placeholders each replaced by a 100,000-character argument would
  // make 30 GB of text; the formatted text has a size cap instead.
  std::string pattern;
  // The pattern is 900,000 characters long, under the 1,000,000 allowed for one string, so it is
  // read in full and the failure comes from formatting it.
  for (int i = 0; i < 300'000; ++i) pattern += "{A}";
  ByteWriter w;
  w.i32(0).u8(1).text_base(pattern).i32(1).fstring("A").u8(4).text_base(std::string(100'000, 'z'));
  PackageContext ctx;
  PackageCursor c(w.bytes());
  EXPECT_EQ(read_ftext(c, ctx, std::nullopt, 0).error(), "formatted text too long");
}

TEST(ReadFText, FormattingChargesTheTextBudget) {
  ByteWriter w;
  w.i32(0).u8(1).text_base("{A}{A}").i32(1).fstring("A").u8(4).text_base(std::string(600, 'z'));
  // The argument of 600 characters is within the 1000 allowed, but putting it in twice makes 1200.
  // The budget must be charged for what formatting produces, not just for strings read from the
  // file.
  TextBudget budget(1000);
  PackageContext ctx;
  ctx.budget = &budget;
  PackageCursor c(w.bytes());
  EXPECT_EQ(read_ftext(c, ctx, std::nullopt, 0).error(), "decoded text budget exceeded");
  EXPECT_TRUE(budget.exhausted());
}

TEST(CompactFloatText, Table) {
  struct Row {
    double v;
    const char* text;
  };
  // Values are rounded to six decimals before trimming, so the float 0.1, which is 0.10000000149
  // as a double, gives "0.1" and 1e-7 gives "0". The sign survives rounding to zero, hence "-0".
  // Zeros are trimmed just after the point: 100 stays "100".
  const Row rows[] = {
      {1.5, "1.5"},
      {2.0, "2"},
      {static_cast<double>(0.1f), "0.1"},
      {100.0, "100"},
      {1e-7, "0"},
      {-0.0, "-0"},
      {-1e-7, "-0"},
      {-3.25, "-3.25"},
      {1234567.0000004, "1234567"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {1e20, "100000000000000000000"},
      {static_cast<double>(std::numeric_limits<float>::max()), "340282346638528859811704183484516925440"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(compact_float_text(r.v), r.text);
  }
}

// The text by its definition: six fixed decimals of the exact value,
// correctly rounded, then trimmed.
std::string six_decimals_trimmed(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point; with a sign, the point and six decimals
  // that is 317 characters, so 400 are enough.
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6).ptr;
  std::string text(buf, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

TEST(CompactFloatText, AgreesWithSixRoundedDecimalsOnManyValues) {
  // Written out by hand are the values near a rounding edge. 0.0000005, for one, lies about midway
  // between 0 and 0.000001, so its last decimal depends on which side the stored binary value
  // falls.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 0.25, 1.0 / 64, 1.0 / 1024, 1.0 / 4096, 0.000001, -0.000001,
                                0.0000005, 0.0000015, 0.1, 0.7, 1e-300, -1e-300, 5e-324, 8999999999.999999,
                                8999999999.5, 9e9, -9e9, 9e9 + 0.5, 9007199254.740992, 4294967296.0, 1e15, 1e16};
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    // Whole numbers and binary fractions, where the text is told without
    // rounding, and raw floats and doubles of every size, where it is not.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 20000000001) - 10000000000) /
                     static_cast<double>(std::uint64_t{1} << (bits >> 58)));
    // A 32-bit integer over a million has at most six decimals, but mostly no exact binary form,
    // so the rounding has to bring back the decimals it was made from.
    values.push_back(static_cast<double>(static_cast<std::int32_t>(bits)) / 1e6);
    float f;
    const auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    values.push_back(static_cast<double>(f));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
  }
  for (const double v : values) {
    std::string appended = "x";
    append_compact_float(appended, v);
    // Stops at the first mismatch, as there are over 80,000 values, and prints the value in
    // hexadecimal, which is exact where a short decimal might hide the bits that matter.
    ASSERT_EQ(appended, "x" + six_decimals_trimmed(v)) << std::hexfloat << v;
  }
}

TEST(Fnv1a64, ReferenceVectors) {
  struct Row {
    std::string_view input;
    std::uint64_t hash;
  };
  // The empty input gives the hash's starting value, since no byte has been mixed in.
  const Row rows[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
      // Longer than one round of eight, with a tail.
      {"The quick brown fox jumps over the lazy dog", 0xf3f9b7f5e7e47110ULL},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.input));
    EXPECT_EQ(fnv1a64(r.input), r.hash);
    // Streaming in pieces gives the same value.
    Fnv1a64 h;
    for (char ch : r.input) h.update(std::string_view(&ch, 1));
    EXPECT_EQ(h.value(), r.hash);
    Fnv1a64 split;
    // Cutting at a third gives pieces that do not fit rounds of eight: the 43 characters of the
    // last row become 14 and 29. For "a" the first piece is empty and must leave the hash as it
    // was.
    split.update(r.input.substr(0, r.input.size() / 3));
    split.update(r.input.substr(r.input.size() / 3));
    EXPECT_EQ(split.value(), r.hash);
  }
}

}  // namespace
}  // namespace tw::uasset
