#pragma once
// JPEG decoding through TurboJPEG, for the pictures on which it gives exactly
// the toolkit's pixels: the toolkit's loader runs the same library with the
// same settings (accurate integer DCT, smooth chroma upsampling, RGB out),
// but row by row and with more overhead. Everything else (CMYK and YCCK
// pictures, damaged data, anything that makes the library warn) is left to
// the toolkit's loader.

#include <wx/image.h>

// True when bytes start like a JPEG file (SOI followed by a marker).
bool IsJpeg(const unsigned char* bytes, int size);

// True: image holds the picture. False: not taken (image untouched); the
// caller decodes with the toolkit's loader, which also gives its messages.
bool DecodeJpegWithTurbo(wxImage& image, const unsigned char* bytes, int size);
