#pragma once
// WebP pictures through libwebp: lossy, lossless, with or without alpha; an
// animation shows its first frame as the animation decoder composes it.

#include <wx/image.h>

#include <cstddef>

// True when bytes start with RIFF....WEBP.
bool IsWebp(const unsigned char* bytes, size_t size);

// False: not decoded (image untouched).
bool DecodeWebp(wxImage& image, const unsigned char* bytes, size_t size);
