#pragma once
// The decoder process's side: initialise the codecs, enter the sandbox,
// announce readiness, then answer requests on the socket until the engine
// closes it.

#include <cstddef>

// The most heap a decoder makes ready before its first request.
constexpr size_t kDecoderMaxWarmBytes = size_t(256) << 20;

struct SDecoderOptions
{
    int fd = -1;               // the socket to the engine
    size_t memoryLimit = 0;    // RLIMIT_AS in bytes; 0: none
    size_t warmBytes = 0;      // heap to make ready before the first request
};

// Returns the process's exit status.
int RunDecoderProcess(const SDecoderOptions& options);

// The heap as a decoder runs it: freed pictures stay for the next one, and
// the codecs' worker threads share one arena. For the whole process.
void UseDecoderHeap();
