/*
 * Measures nesting without recursion, with a work list over a parsed value or a bracket counter
 * over raw text, and stops at the first container past the limit.
 */
#include "core/json_limits.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tw {

std::string too_deep_text(std::size_t max_depth) {
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

bool json_deeper_than(const Json& value, std::size_t max_depth) {
  if (!value.is_structured()) return false;
  // Each entry: a container and the depth it stands at (1 for the value itself).
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    // The pair is copied out, so it outlives the pop and the list's growth below.
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (depth > max_depth) return true;
    for (const Json& child : *v) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

bool json_text_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        // `depth` is unsigned: a stray closer at zero would wrap it and falsify the count.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace tw
