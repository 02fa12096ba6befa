#pragma once
// Texts the comparison gives a package's plain fields, alike wherever a
// field of that kind is compared.

#include <cstdint>
#include <cstdio>
#include <string>

namespace tw::uasset {

// Flags as the engine's tools print them: "0x" and eight hex digits.
inline std::string hex32(std::uint32_t v) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

}  // namespace tw::uasset
