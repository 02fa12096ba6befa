#pragma once
// Whether this test program runs under AddressSanitizer (the sanitized test
// programs), for the few tests whose bounds depend on it. Asked of the
// running program, not of the compiler: the same test code goes into the
// plain programs and the sanitized ones.

extern "C" int __asan_address_is_poisoned(void const volatile* addr) __attribute__((weak));

namespace tw::test {

inline bool address_sanitizer() { return &__asan_address_is_poisoned != nullptr; }

}  // namespace tw::test
