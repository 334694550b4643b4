#pragma once
// File helpers the test binaries share. Header only: tests/common has no
// CMakeLists.txt and builds no binary of its own.

#include <cstdio>
#include <string>
#include <vector>

namespace testfiles {

// The whole file; empty when it cannot be opened.
inline std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

} // namespace testfiles
