#pragma once
// AVIF pictures through libavif (which decodes AV1 with dav1d): 8, 10 and 12
// bits, every chroma layout and monochrome, alpha; an image sequence shows
// its first frame. YUV becomes 8-bit RGB by the library's default
// conversion, with the file's matrix and range.

#include <wx/image.h>

#include <cstddef>

// True when bytes are an ISO-BMFF file whose brands name AVIF (avif, avis).
bool IsAvif(const unsigned char* bytes, size_t size);

// False: not decoded (image untouched).
bool DecodeAvif(wxImage& image, const unsigned char* bytes, size_t size);
