#pragma once
// HEIF and HEIC pictures through libheif: the primary image, turned and
// cropped as the file says, with its alpha; more than 8 bits become 8.

#include <wx/image.h>

#include <cstddef>

// True when bytes are an ISO-BMFF file whose brands name HEIF or HEVC
// pictures (checked after AVIF, whose files carry the general brand too).
bool IsHeif(const unsigned char* bytes, size_t size);

// False: not decoded (image untouched).
bool DecodeHeif(wxImage& image, const unsigned char* bytes, size_t size);
