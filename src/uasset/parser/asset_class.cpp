/*
 * Chooses the class name that stands for a whole package: that of the export named like the given
 * stem, else of an export whose outer is an imported level, else of the largest export. It also
 * cuts long texts to a limit counted in code points.
 */
#include "uasset/parser/asset_class.hpp"

#include <utf8.h>

#include "core/text.hpp"

namespace tw::uasset {

namespace {

// Folds only A to Z, whatever the locale; other bytes, such as those of accented letters, must
// match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The first match in table order, or null. The pointer is into `exports` and lives no longer than
// its elements.
const PackageExport* named_like(const std::vector<PackageExport>& exports, const std::optional<std::string>& stem) {
  if (!stem) return nullptr;
  for (const auto& e : exports)
    if (ascii_equal_ignoring_case(e.object_name, *stem)) return &e;
  return nullptr;
}

}  // namespace

std::string truncate_text(std::string_view text) {
  // Decoded package text is valid UTF-8; anything else is made so first.
  std::string valid;
  // The unchecked stepping below tests neither validity nor the end, so a broken sequence could
  // carry it past the text. `valid` is declared outside this block because `text` views it
  // afterwards.
  if (!utf8::is_valid(text.begin(), text.end())) {
    valid = lossy_utf8(text);
    text = valid;
  }
  auto it = text.begin();
  std::size_t chars = 0;
  while (it != text.end() && chars < kShownValueChars) {
    utf8::unchecked::next(it);
    ++chars;
  }
  // A text of exactly the limit comes back whole; a longer one gets the ellipsis on top of the
  // limit.
  if (it == text.end()) return std::string(text);
  return std::string(text.begin(), it) + "\u2026";
}

std::string asset_class_of(const std::vector<PackageExport>& exports, const std::optional<std::string>& stem) {
  if (exports.empty()) return "Unknown";
  if (const PackageExport* e = named_like(exports, stem)) return e->class_name;
  const PackageExport* largest = &exports.front();
  // On equal sizes the later export wins: 10, 40, 40 gives the third.
  for (const auto& e : exports)
    if (e.serial_size >= largest->serial_size) largest = &e;
  return largest->class_name;
}

const PackageExport* level_actor_of(const UassetPackage& package) {
  for (const auto& e : package.exports) {
    if (e.outer_index >= 0) continue;
    // A negative index names an import, counted from -1: -1 is import 0, -3 is import 2. Widening
    // comes before the negation so that the lowest value cannot overflow.
    const std::int64_t import = -static_cast<std::int64_t>(e.outer_index) - 1;
    if (import < static_cast<std::int64_t>(package.imports.size()) &&
        package.imports[static_cast<std::size_t>(import)].class_name == "Level")
      return &e;
  }
  return nullptr;
}

std::string asset_class_of_package(const UassetPackage& package, const std::optional<std::string>& stem) {
  if (named_like(package.exports, stem) == nullptr)
    if (const PackageExport* actor = level_actor_of(package)) return actor->class_name;
  return asset_class_of(package.exports, stem);
}

}  // namespace tw::uasset
