/*
 * Reads a package's custom version table and looks versions up in it. The lookups go through
 * ctx.tables(), so a context that borrows its tables sees the owner's versions. An unknown version
 * is nullopt, kept apart from kCustomVersionAbsent for a key missing from a known table.
 */
#include "uasset/parser/custom_versions.hpp"

#include "uasset/parser/byte_reader.hpp"

namespace tw::uasset {

bool predates_custom_versions(const PackageContext& ctx) {
  return ctx.tables().custom_versions && ctx.tables().custom_versions->empty() && ctx.ue4_version > 0 &&
         ctx.ue4_version <= kUe4LastWithoutCustomVersions;
}

std::optional<std::int32_t> custom_version(const PackageContext& ctx, const CustomVersionKey& key) {
  const auto& table = ctx.tables().custom_versions;
  if (!table) return std::nullopt;
  if (table->empty()) return predates_custom_versions(ctx) ? std::optional(kCustomVersionAbsent) : std::nullopt;
  for (const CustomVersion& v : *table)
    if (v.key == key) return v.version;
  return kCustomVersionAbsent;
}

bool custom_version_before(const PackageContext& ctx, const CustomVersionKey& key, std::int32_t version) {
  const std::optional<std::int32_t> v = custom_version(ctx, key);
  // An unknown version answers false, so callers cannot take false as proof of a newer one.
  return v && *v < version;
}

// A negative count becomes a huge unsigned size and fails the bounds check before anything is
// reserved.
Result<CustomVersions> read_custom_versions(PackageCursor& c, std::int32_t count, bool named) {
  // The whole table is checked first, so a truncated one fails with the
  // cursor's message for all of it.
  TW_CHECK(c.ensure_bytes(static_cast<std::uint64_t>(count) * 20));
  CustomVersions table;
  table.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    CustomVersion v;
    for (auto& word : v.key) {
      TW_TRY(word, c.read_u32());
    }
    TW_TRY(v.version, c.read_i32());
    if (named) {
      // Read only to reach the next entry.
      TW_TRY(std::string name, read_fstring(c));
      (void)name;
    }
    table.push_back(v);
  }
  return table;
}

}  // namespace tw::uasset
