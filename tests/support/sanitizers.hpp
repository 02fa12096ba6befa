#pragma once
// Whether this build runs under AddressSanitizer (the TARNWELL_SANITIZE
// build, g++ or clang), for the few tests whose bounds depend on it.

namespace tw::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace tw::test
