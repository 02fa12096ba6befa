#include "uasset/parser/asset_class.hpp"

#include <utf8.h>

#include "core/text.hpp"

namespace tw::uasset {

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string truncate_text(std::string_view text) {
  // Decoded package text is valid UTF-8; anything else is made so first.
  std::string valid;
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
  if (it == text.end()) return std::string(text);
  return std::string(text.begin(), it) + "\u2026";
}

std::string asset_class_of(const std::vector<PackageExport>& exports, const std::optional<std::string>& stem) {
  if (exports.empty()) return "Unknown";
  if (stem) {
    for (const auto& e : exports)
      if (ascii_equal_ignoring_case(e.object_name, *stem)) return e.class_name;
  }
  const PackageExport* largest = &exports.front();
  for (const auto& e : exports)
    if (e.serial_size >= largest->serial_size) largest = &e;
  return largest->class_name;
}

}  // namespace tw::uasset
