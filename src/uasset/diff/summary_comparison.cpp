/*
 * Turns each summary field into text on both sides and adds a row to the collector only where the
 * two texts differ. Custom versions go another way: each side's list becomes pairs of key text and
 * version, sorted with each key once, and the two lists are then walked together to tell removed,
 * added and changed keys apart.
 */
#include "uasset/diff/summary_comparison.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "uasset/diff/field_text.hpp"

namespace tw::uasset {
namespace {

// The key as the engine prints a GUID: its four words in 32 hex digits.
std::string key_text(const CustomVersionKey& key) {
  // 32 digits and the terminating zero. The zero padding gives all keys one length, so their text
  // order is the order of their words.
  char text[33];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X", key[0], key[1], key[2], key[3]);
  return text;
}

// Sorted by key text with no key twice, as the walk over both sides below needs.
std::vector<std::pair<std::string, std::int32_t>> by_key(const CustomVersions& versions) {
  std::vector<std::pair<std::string, std::int32_t>> out;
  out.reserve(versions.size());
  for (const CustomVersion& v : versions) out.emplace_back(key_text(v.key), v.version);
  // Of a key listed twice in a forged summary, the later one.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::int32_t>> unique;
  // The stable sort leaves equal keys in listed order, so the last of each group is kept: versions
  // 3 then 5 under one key give 5. Only entries before `i` have been moved from, so both keys
  // compared are still whole.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i + 1 == out.size() || out[i + 1].first != out[i].first) unique.push_back(std::move(out[i]));
  return unique;
}

}  // namespace

void compare_package_summaries(const std::optional<UassetPackage>& old_side,
                               const std::optional<UassetPackage>& new_side, ChangeCollector& out) {
  // With one side absent there is nothing to compare, and no row is made.
  if (!old_side || !new_side) return;
  const UassetPackage& a = *old_side;
  const UassetPackage& b = *new_side;
  const auto row = [&](const char* field, std::string old_text, std::string new_text) {
    if (old_text != new_text)
      out.add_extra(std::string(kSummaryRowPrefix) + field, ChangeKind::changed, std::move(old_text),
                    std::move(new_text));
  };
  row("LegacyFileVersion", std::to_string(a.legacy_file_version), std::to_string(b.legacy_file_version));
  row("FileVersionUE4", std::to_string(a.file_version_ue4), std::to_string(b.file_version_ue4));
  row("FileVersionUE5", std::to_string(a.file_version_ue5), std::to_string(b.file_version_ue5));
  row("FileVersionLicenseeUE4", std::to_string(a.licensee_version), std::to_string(b.licensee_version));
  row("PackageFlags", hex32(a.package_flags), hex32(b.package_flags));
  row("LocalizationId", a.localization_id, b.localization_id);
  // A side whose summary did not read to its end says nothing of them.
  if (!a.saved_by_engine.empty() && !b.saved_by_engine.empty())
    row("SavedByEngineVersion", a.saved_by_engine, b.saved_by_engine);
  if (!a.compatible_with_engine.empty() && !b.compatible_with_engine.empty())
    row("CompatibleWithEngineVersion", a.compatible_with_engine, b.compatible_with_engine);

  const auto old_versions = by_key(a.custom_versions);
  const auto new_versions = by_key(b.custom_versions);
  const std::string prefix = std::string(kSummaryRowPrefix) + "CustomVersions[";
  auto o = old_versions.begin();
  auto n = new_versions.begin();
  // The smaller key moves on alone. Old keys A, C against new keys B, C give A removed, B added,
  // and C a row only if its versions differ. A side that has run out leaves the rest of the other
  // to be removed or added.
  while (o != old_versions.end() || n != new_versions.end()) {
    if (n == new_versions.end() || (o != old_versions.end() && o->first < n->first)) {
      out.add_extra(prefix + o->first + "]", ChangeKind::removed, std::to_string(o->second), std::nullopt);
      ++o;
    } else if (o == old_versions.end() || n->first < o->first) {
      out.add_extra(prefix + n->first + "]", ChangeKind::added, std::nullopt, std::to_string(n->second));
      ++n;
    } else {
      if (o->second != n->second)
        out.add_extra(prefix + o->first + "]", ChangeKind::changed, std::to_string(o->second),
                      std::to_string(n->second));
      ++o;
      ++n;
    }
  }
}

}  // namespace tw::uasset
