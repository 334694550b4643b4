#pragma once
// The confinement the helper processes share: an address-space limit, so
// that data lying about its size fails inside the helper, and the part of
// the seccomp filter every helper needs (reading and writing its
// descriptors, memory that is never executable, futexes, clocks, signals to
// itself, exit). The filter's default ends the process: opening a file,
// running a program, making a socket or mapping code is fatal.

#include <cstddef>

#include <seccomp.h>

// True in builds with AddressSanitizer (tests, fuzzing): it cannot run under
// an address-space limit, and its reports need a few more calls.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSandboxSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSandboxSanitized = true;
#else
constexpr bool kSandboxSanitized = false;
#endif
#else
constexpr bool kSandboxSanitized = false;
#endif

// RLIMIT_AS in bytes, at most the hard limit the process was started
// with; 0 (and sanitized builds) for none.
bool LimitAddressSpace(size_t bytes);
// A filter whose default kills the process, holding the common rules; the
// caller adds its own, loads it (seccomp_load) and releases it. Null when it
// cannot be made.
scmp_filter_ctx NewSandboxFilter();
