#pragma once
// The decoder process's confinement, entered once the codecs are initialised:
// an address-space limit, so a picture whose header lies about its size fails
// in here; a file-size limit, so that it cannot grow the answer memory past
// the largest answer; and a seccomp filter that allows only what decoding
// needs (reading and writing its descriptors, memory that is never
// executable, futexes, threads of its own, clocks, exit). Anything else,
// such as opening a file, running a program, making a socket or mapping
// code, ends the process.

#include <cstddef>

#include "SandboxFilter.h"

constexpr bool kDecoderSanitized = kSandboxSanitized;

// memoryLimit: RLIMIT_AS in bytes, 0 for none. False when the confinement
// could not be entered.
bool EnterDecoderSandbox(size_t memoryLimit);
