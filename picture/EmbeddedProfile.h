#pragma once
// The ICC colour profile a picture file carries, found by its container:
// JPEG APP2 markers, the PNG iCCP chunk, the TIFF tag, the WebP ICCP chunk,
// the colr property of an ISO-BMFF file's primary item (AVIF, HEIF) and the
// JPEG XL header. A file's bytes are hostile: every marker, chunk, box and
// tag is read through a bounds-checked cursor, and a profile is refused
// before it is gathered when it is larger than kMaxProfileBytes.

#include <cstddef>
#include <cstdint>
#include <vector>

// Display and scanner profiles take a few kilobytes, the largest printer
// profiles a few megabytes.
constexpr size_t kMaxProfileBytes = size_t(4) << 20;

enum class EProfileFind
{
    None,     // the file carries no profile (or says it is sRGB)
    Found,
    Damaged,  // the pieces of the profile do not fit together, or do not fit the file
    TooLarge, // larger than kMaxProfileBytes
};

// The profile's bytes as the file holds them (a PNG's inflated); empty
// unless Found.
EProfileFind FindEmbeddedProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);

// The profile in each container, for the tests and the fuzzer: each expects
// its own kind of file and answers None for another.
EProfileFind FindJpegProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
EProfileFind FindPngProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
EProfileFind FindTiffProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
EProfileFind FindWebpProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
EProfileFind FindIsoBmffProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
EProfileFind FindJxlProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile);
