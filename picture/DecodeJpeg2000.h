#pragma once
// JPEG 2000 pictures through OpenJPEG: .jp2 files and bare .j2k/.j2c
// codestreams; grey, grey and alpha, RGB and RGBA of any precision, scaled
// to 8 bits by rounding. Pictures whose components differ in size are not
// read.

#include <wx/image.h>

#include <cstddef>

// True for the JP2 signature box or a codestream's start (SOC, SIZ).
bool IsJpeg2000(const unsigned char* bytes, size_t size);

// False: not decoded (image untouched).
bool DecodeJpeg2000(wxImage& image, const unsigned char* bytes, size_t size);
