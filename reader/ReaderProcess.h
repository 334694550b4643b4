#pragma once
// The archive reader process's side: map the transfer memory, enter the
// sandbox, announce readiness, then answer orders on the socket for the one
// book whose descriptors it was handed, until the caller closes the socket.

#include <cstddef>
#include <vector>

struct SReaderOptions
{
    int fd = -1;            // the socket to the caller
    int memoryFd = -1;      // the transfer memory
    std::vector<int> parts; // the book's descriptors, read-only
    size_t memoryLimit = 0; // RLIMIT_AS in bytes; 0: none
};

// Returns the process's exit status.
int RunReaderProcess(const SReaderOptions& options);
