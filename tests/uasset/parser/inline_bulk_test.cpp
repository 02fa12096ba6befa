/*
 * Checks that inline_bulk_payload describes the bytes from the first export on that no export
 * covers, without a closing tag. Each case gives the package, an optional companion and the export
 * ranges, and one loop compares the payload's size and hash with the text expected to be left.
 */
#include "uasset/parser/inline_bulk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "uasset/parser/fnv1a.hpp"

namespace tw::uasset {
namespace {

// Cut off when it ends the data, so that it does not count as payload; data without it counts to
// its last byte.
const std::string kTag = "\xC1\x83\x2A\x9E";

PackageExport at(std::int64_t offset, std::int64_t size) {
  PackageExport e;
  e.serial_offset = offset;
  e.serial_size = size;
  return e;
}

TEST(InlineBulkPayload, BytesNoExportCovers) {
  // A header, an export, a gap, a second export, bulk data and the tag.
  const std::string data = "HHHHe1e1GGe2e2BULK" + kTag;
  struct Case {
    const char* name;
    std::string package;
    std::optional<std::string> companion;
    std::vector<PackageExport> exports;
    std::optional<std::string> uncovered;  // none: no payload
  };
  // In `data` the exports take bytes 4 to 7 and 10 to 13, which leaves 8 to 9 and 14 to 17:
  // "GGBULK". The header does not count, as it precedes the first export.
  const Case cases[] = {
      {"gap and bulk after the exports", data, std::nullopt, {at(4, 4), at(10, 4)}, "GGBULK"},
      {"exports in any order", data, std::nullopt, {at(10, 4), at(4, 4)}, "GGBULK"},
      {"across the join of package and companion", data.substr(0, 10), data.substr(10), {at(4, 4), at(10, 4)},
       "GGBULK"},
      {"no tag at the end", "HHHHe1e1BULK", std::nullopt, {at(4, 4)}, "BULK"},
      {"overlapping exports", data, std::nullopt, {at(4, 10), at(6, 2)}, "BULK"},
      {"an export past the end covers nothing", data, std::nullopt, {at(4, 4), at(500, 4)}, "GGe2e2BULK"},
      {"only the tag after the exports", "HHHHe1e1" + kTag, std::nullopt, {at(4, 4)}, std::nullopt},
      {"a size past the end covers the rest", data, std::nullopt, {at(4, 1 << 30)}, std::nullopt},
      {"no export with data", data, std::nullopt, {at(4, 0), at(-1, 4)}, std::nullopt},
      {"data missing with its companion", data.substr(0, 8), std::nullopt, {at(8, 4)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> companion;
    if (c.companion) companion = std::string_view(*c.companion);
    const auto payload = inline_bulk_payload(c.package, companion, c.exports);
    ASSERT_EQ(payload.has_value(), c.uncovered.has_value());
    // Both sides are empty here, since the assertion has matched them.
    if (!payload) continue;
    EXPECT_EQ(payload->extension, "inline");
    EXPECT_EQ(payload->size, c.uncovered->size());
    EXPECT_EQ(payload->hash, fnv1a64(*c.uncovered));
  }
}

}  // namespace
}  // namespace tw::uasset
