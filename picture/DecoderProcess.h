#pragma once
// The decoder process's side: initialise the codecs, enter the sandbox,
// announce readiness, then answer requests on the socket until the engine
// closes it.

#include <cstddef>

struct SDecoderOptions
{
    int fd = -1;               // the socket to the engine
    size_t memoryLimit = 0;    // RLIMIT_AS in bytes; 0: none
};

// Returns the process's exit status.
int RunDecoderProcess(const SDecoderOptions& options);
