#pragma once
// The one diagnostic helper of every layer: prints "assert at:<file> <line>"
// to standard error and returns, so the caller goes on along its failure path.
// It lives in the Bond layer because that layer may depend on nothing else.

#include <cstdio>

// Set by front ends (zk8tool -q) to silence the diagnostic lines.
inline bool g_diagQuiet = false;

inline void Diag_AssertAt(const char* file, int line)
{
    if (!g_diagQuiet)
        std::fprintf(stderr, "assert at:%s %d\n", file, line);
}

#define DIAG_ASSERT() Diag_AssertAt(__FILE__, __LINE__)
