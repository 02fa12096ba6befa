#pragma once
// Full Unicode lower-casing (ICU's root locale), for the few places where a
// case-insensitive comparison must hold for every script, not only ASCII.

#include <string>
#include <string_view>

namespace tw {

// The UTF-8 text lower-cased with full case mapping (one character may
// become several, as U+0130 does). Invalid UTF-8 is first made U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace tw
