// Which sanitizer the test program was built with, for the few tests whose
// premise a sanitizer's runtime changes (it reserves address space of its own,
// or does not support fork after threads).
#pragma once

namespace quillon::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

/// Address-space caps (setrlimit) cannot be tested under either.
inline constexpr bool kAnySanitizer = kAddressSanitizer || kThreadSanitizer;

} // namespace quillon::test
