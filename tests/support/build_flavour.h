#pragma once
// Whether this test program was built with AddressSanitizer, which makes the
// code several times slower. Tests that count the work done in a fixed time
// (snapshots received, ore mined) give such a build longer and expect less.

namespace tervanix::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

} // namespace tervanix::test
