#pragma once
// JPEG XR pictures made with the codec's own encoder, for the glue's tests.

#include <vector>

enum class JxrPixels
{
    Rgb24,   // 3 bytes per pixel, red green blue
    Rgba32,  // 4 bytes per pixel, with an alpha plane
    Gray8,   // 1 byte per pixel
    Bgr24,   // 3 bytes per pixel, blue green red
    Rgb48,   // 6 bytes per pixel, 16-bit little-endian channels
    Bgr32,   // 4 bytes per pixel, blue green red and a padding byte
};

// Encodes pixels (rows back to back) with quantiser index qp; 1 is lossless.
// Empty on failure.
std::vector<unsigned char> EncodeJxr(JxrPixels format, int width, int height, const std::vector<unsigned char>& pixels,
                                     unsigned qp);
