#include "uasset/parser/header_sections.hpp"

#include <algorithm>

#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/object_versions.hpp"

namespace tw::uasset {

namespace {

// More than any package holds; a larger count is not a table.
constexpr std::int32_t kMaxEntries = 100'000;

struct Range {
  std::uint64_t begin = 0, end = 0;
  // Of the thumbnails: the table's offsets of its images, which move with
  // every byte the header gains before them.
  std::vector<std::uint64_t> offsets_at;
};

// An engine version: major, minor and patch (16 bits each), the
// changelist (32 bits) and the branch, as the engine writes it:
// "<major>.<minor>.<patch>-<changelist>+<branch>".
Result<std::string> read_engine_version(PackageCursor& c) {
  TW_TRY(std::uint16_t major, c.read_u16());
  TW_TRY(std::uint16_t minor, c.read_u16());
  TW_TRY(std::uint16_t patch, c.read_u16());
  TW_TRY(std::uint32_t changelist, c.read_u32());
  TW_TRY(std::string branch, read_fstring(c));
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "-" +
         std::to_string(changelist) + "+" + branch;
}

Result<std::int32_t> read_count(PackageCursor& c) {
  TW_TRY(std::int32_t n, c.read_i32());
  if (n < 0 || n > kMaxEntries) return fail("implausible count");
  return n;
}

// The thumbnail table: a count, then per thumbnail the object's class and
// path and the offset of its image. The images lie before the table. An
// empty range: no thumbnails (offset 0 or none listed); a failure: a table
// that does not fit, and so a summary not laid out as read.
Result<Range> thumbnail_range(std::string_view data, std::int32_t table, const HeaderLayout& l) {
  if (table == 0) return Range{};
  if (table < 0 || table < l.depends_offset || table >= l.total_header_size) return fail("no table there");
  PackageCursor c(data, static_cast<std::uint64_t>(l.total_header_size), static_cast<std::uint64_t>(table));
  TW_TRY(std::int32_t count, read_count(c));
  if (count == 0) return Range{};
  std::uint64_t first = static_cast<std::uint64_t>(table);
  std::vector<std::uint64_t> offsets_at;
  for (std::int32_t i = 0; i < count; ++i) {
    TW_CHECK(skip_fstring(c));
    TW_CHECK(skip_fstring(c));
    offsets_at.push_back(c.position());
    TW_TRY(std::int32_t at, c.read_i32());
    if (at < l.depends_offset || at >= table) return fail("an image outside the header");
    first = std::min(first, static_cast<std::uint64_t>(at));
  }
  return Range{first, c.position(), std::move(offsets_at)};
}

// The asset registry data's offset, the last of the fields read here; the
// engine versions on the way into `out`.
Result<std::int32_t> asset_registry_offset(PackageCursor& c, const HeaderLayout& l, HeaderSections& out) {
  if (l.ue5 < kUe5PackageSavedHash) TW_CHECK(c.skip(16));  // the package's guid
  if (!l.filters_editor_data && l.ue4 >= kUe4PackageOwner) {
    TW_CHECK(c.skip(16));  // persistent guid
    if (l.ue4 < kUe4NonOuterPackageImport) TW_CHECK(c.skip(16));  // owner's persistent guid
  }
  TW_TRY(std::int32_t generations, read_count(c));
  TW_CHECK(c.skip(static_cast<std::uint64_t>(generations) * (l.ue4 >= kUe4RemoveNetIndex ? 8 : 12)));
  if (l.ue4 >= kUe4EngineVersionObject) {
    TW_TRY(out.saved_by_engine, read_engine_version(c));
  } else {
    TW_TRY(std::uint32_t changelist, c.read_u32());
    out.saved_by_engine = "changelist " + std::to_string(changelist);
  }
  if (l.ue4 >= kUe4CompatibleEngineVersion) {
    TW_TRY(out.compatible_with_engine, read_engine_version(c));
  }
  TW_CHECK(c.skip(4));  // compression flags
  // A package stored in compressed chunks lays its header out otherwise.
  TW_TRY(std::int32_t chunks, read_count(c));
  if (chunks != 0) return fail("compressed chunks");
  TW_CHECK(c.skip(4));  // package source
  TW_TRY(std::int32_t cooked_with, read_count(c));
  for (std::int32_t i = 0; i < cooked_with; ++i) TW_CHECK(skip_fstring(c));
  if (l.legacy > -7) {
    TW_TRY(std::int32_t texture_allocations, read_count(c));
    if (texture_allocations != 0) return fail("texture allocations");
  }
  return c.read_i32();
}

std::optional<CompanionPayload> fingerprint(std::string_view data, Range r, const char* label) {
  if (r.begin >= r.end || r.end > data.size()) return std::nullopt;
  Fnv1a64 hash;
  // Each offset is hashed as the distance of its image from the first.
  std::uint64_t from = r.begin;
  for (const std::uint64_t at : r.offsets_at) {
    hash.update(data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(at - from)));
    PackageCursor c(data, r.end, at);
    auto read = c.read_u32();
    const std::uint32_t image = read ? *read : 0;
    const std::uint32_t relative = static_cast<std::uint32_t>(image - static_cast<std::uint32_t>(r.begin));
    char word[4];
    for (int k = 0; k < 4; ++k) word[k] = static_cast<char>(relative >> (8 * k));
    hash.update(std::string_view(word, 4));
    from = at + 4;
  }
  hash.update(data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(r.end - from)));
  return CompanionPayload{label, r.end - r.begin, hash.value()};
}

// From the gatherable text data's offset to the next table's, within the
// header; empty when there is none or it lies elsewhere.
Range gatherable_text_range(const HeaderLayout& l) {
  if (l.gatherable_text_count <= 0 || l.gatherable_text_offset <= 0 ||
      l.gatherable_text_offset >= l.total_header_size)
    return Range{};
  std::int32_t end = l.total_header_size;
  for (std::int32_t at : l.table_offsets)
    if (at > l.gatherable_text_offset) end = std::min(end, at);
  if (l.depends_offset > l.gatherable_text_offset) end = std::min(end, l.depends_offset);
  return Range{static_cast<std::uint64_t>(l.gatherable_text_offset), static_cast<std::uint64_t>(end)};
}

}  // namespace

HeaderSections read_header_sections(std::string_view data, const HeaderLayout& l) {
  HeaderSections out;
  if (l.total_header_size <= 0 || static_cast<std::uint64_t>(l.total_header_size) > data.size()) return out;
  out.gatherable_text = fingerprint(data, gatherable_text_range(l), "gatherabletext");
  PackageCursor c(data, static_cast<std::uint64_t>(l.total_header_size), l.after_depends);
  if (l.ue4 >= kUe4SoftPackageReferences && !c.skip(8)) return out;
  if (l.ue4 >= kUe4SearchableNames && !c.skip(4)) return out;
  auto table = c.read_i32();
  if (!table) return out;
  const auto thumbnails = thumbnail_range(data, *table, l);
  if (!thumbnails) return out;
  out.thumbnails = fingerprint(data, *thumbnails, "thumbnail");

  HeaderSections read;
  auto registry = asset_registry_offset(c, l, read);
  if (!registry) return out;
  // Kept only from a summary laid out as read to its end.
  out.saved_by_engine = std::move(read.saved_by_engine);
  out.compatible_with_engine = std::move(read.compatible_with_engine);
  // After the thumbnails, and within the header.
  const std::uint64_t floor = std::max<std::uint64_t>(
      thumbnails->end, static_cast<std::uint64_t>(std::max<std::int32_t>(l.depends_offset, 0)));
  if (*registry <= 0 || static_cast<std::uint64_t>(*registry) < floor || *registry >= l.total_header_size)
    return out;
  out.asset_registry = fingerprint(
      data, Range{static_cast<std::uint64_t>(*registry), static_cast<std::uint64_t>(l.total_header_size)},
      "assetregistry");
  return out;
}

}  // namespace tw::uasset
