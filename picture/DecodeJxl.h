#pragma once
// JPEG XL pictures through libjxl: lossless and lossy, alpha, more than 8
// bits, progressive; an animation shows its first frame. The library turns
// the samples into 8-bit RGB(A) itself, oriented as the file says.

#include <wx/image.h>

#include <cstddef>

// True for a bare codestream or the container's signature box.
bool IsJxl(const unsigned char* bytes, size_t size);

// False: not decoded (image untouched).
bool DecodeJxl(wxImage& image, const unsigned char* bytes, size_t size);
