/*
 * Checks read_pin_text_view against read_pin_text, which serves as the reference, so no expected
 * text is written down here. A table of serialized texts is built once over a shared name table.
 * Each row is then cut at every length and read by both functions from cursors of their own, with
 * and without the empty text flag and at two file versions. Outcome and message must agree, and on
 * success the text and the position too.
 */
#include "uasset/parser/pin_layout_by_version.hpp"

#include <gtest/gtest.h>

#include "support/package_writer.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::NameTable;

// The borrowed reading of a pin's text is the full reading in every case,
// whole or cut short anywhere: the same text, the same failure, the same
// position after it.
TEST(PinTextView, ReadsAsTheFullTextDoes) {
  NameTable names;
  names.index("None");
  names.index("UI");
  struct Row {
    const char* name;
    std::string bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"base", ByteWriter(&names).text_base("Hello", "NS", "Key").bytes()});
  rows.push_back({"base, empty source", ByteWriter(&names).text_base("").bytes()});
  rows.push_back({"base, wide source", ByteWriter(&names).text_base("h\xC3\xA9", "N\xC3\xA9").bytes()});
  rows.push_back({"base, quoted source", ByteWriter(&names).text_base("\"q\"").bytes()});
  {
    ByteWriter w(&names);
    // The string is written by hand: its length of 3 counts the two raw bytes and the closing
    // zero.
    w.i32(0).u8(0).ascii("").ascii("").i32(3).raw(std::string("a\xFF", 2)).u8(0);
    rows.push_back({"base, source not UTF-8", w.bytes()});
  }
  rows.push_back({"none with invariant", ByteWriter(&names).text_none("Hi").bytes()});
  rows.push_back({"none with wide invariant", ByteWriter(&names).text_none("\xC3\xA9").bytes()});
  rows.push_back({"none without invariant", ByteWriter(&names).text_none(std::nullopt).bytes()});
  rows.push_back({"none, five bytes", ByteWriter(&names).i32(0).u8(0xFF).bytes()});
  {
    ByteWriter w(&names);
    w.i32(0).u8(1).text_base("{A}!").i32(1).fstring("A").u8(0).i64(7);
    rows.push_back({"named format", w.bytes()});
  }
  rows.push_back({"string table", ByteWriter(&names).i32(0).u8(11).fname("UI").fstring("Title").bytes()});
  rows.push_back({"history not decoded", ByteWriter(&names).i32(0).u8(12).bytes()});
  {
    ByteWriter w(&names);
    w.i32(0).u8(0).i32(1'000'001);
    rows.push_back({"implausible namespace", w.bytes()});
  }

  for (const bool empty_text_flag : {true, false}) {
    for (const std::int32_t ue4 : {507, 522}) {
      PinLayout layout;
      layout.empty_text_flag = empty_text_flag;
      PackageContext ctx;
      // Taken once the rows are written, so that the name indexes in them resolve.
      ctx.names = names.names();
      ctx.ue4_version = ue4;
      for (const auto& r : rows) {
        for (std::size_t cut = 0; cut <= r.bytes.size(); ++cut) {
          SCOPED_TRACE(std::string(r.name) + (empty_text_flag ? ", flag" : ", no flag") + ", ue4 " +
                       std::to_string(ue4) + ", " + std::to_string(cut) + " bytes");
          // Real bytes follow the cut. When the text is cut short, the limit ends before them, so
          // a reading that ignored the limit would find data instead of failing. When it is whole,
          // the limit takes them in, and both readings must stop at the same place.
          const std::string bytes = r.bytes.substr(0, cut) + "trailing";
          const std::uint64_t limit = cut == r.bytes.size() ? bytes.size() : cut;
          PackageCursor full(bytes, limit, 0);
          PackageCursor borrowed(bytes, limit, 0);
          const auto expect = read_pin_text(full, ctx, layout);
          std::string scratch;
          const auto got = read_pin_text_view(borrowed, ctx, layout, scratch);
          ASSERT_EQ(got.ok(), expect.ok()) << (expect.ok() ? *expect : expect.error());
          if (!expect.ok()) {
            EXPECT_EQ(got.error(), expect.error());
            continue;
          }
          // The quotes are not in body, only flagged, so they are put back before the comparison.
          const std::string text =
              got->quoted ? "\"" + std::string(got->body) + "\"" : std::string(got->body);
          EXPECT_EQ(text, *expect);
          EXPECT_EQ(borrowed.position(), full.position());
        }
      }
    }
  }
}

}  // namespace
}  // namespace tw::uasset
