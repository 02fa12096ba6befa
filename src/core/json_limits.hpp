#pragma once
// Bounds on JSON that comes from outside. Copying, comparing and printing a
// JSON value recurse once per level of nesting, so a value nested tens of
// thousands of levels deep would run a worker out of stack; such values are
// refused before anything walks them recursively. Both tests below are
// iterative themselves.

#include <cstddef>
#include <string_view>

#include "core/json.hpp"

namespace tw {

// Arrays and objects inside one another; a scalar has depth 0, `[]` 1.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The detail for a refused value: "nested deeper than 256 levels".
std::string too_deep_text(std::size_t max_depth = kMaxJsonDepth);

// True when the value nests arrays and objects deeper than `max_depth`.
bool json_deeper_than(const Json& value, std::size_t max_depth = kMaxJsonDepth);

// The same test on JSON text before it is parsed: brackets outside strings
// are counted. Text that is not JSON is judged by its brackets alone.
bool json_text_deeper_than(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace tw
