#pragma once
// The bilinear filter written straight from its fixed-point formulas, one
// output byte at a time: the reference every resize path must match byte
// for byte. Plain RGB buffers, 3 bytes per pixel, rows back to back.

#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbPicture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    RgbPicture() = default;
    RgbPicture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 3) {}
    unsigned char* At(int x, int y) { return pixels.data() + (size_t(y) * width + x) * 3; }
    const unsigned char* At(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * 3; }
};

// Fills the dstW x dstH rectangle of dst at (dstX, dstY) from the srcW x srcH
// rectangle of src at (srcX, srcY). Positions are 64-bit, and a source one
// pixel wide or high uses its last column or row as the missing neighbour.
inline void ReferenceBilinear(const RgbPicture& src, RgbPicture& dst, int dstX, int dstY, int dstW, int dstH,
                              int srcX, int srcY, int srcW, int srcH)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    const int64_t one = 262144;
    const int64_t stepX = int64_t(262144.0 * (double(srcW - 1) / double(dstW)));
    const int64_t stepY = int64_t(262144.0 * (double(srcH - 1) / double(dstH)));
    for (int j = 0; j < dstH; ++j) {
        int64_t t = (int64_t(j) * stepY) >> 18;
        if (t > srcH - 2)
            t = srcH - 2;
        if (t < 0)
            t = 0;
        const int64_t r = srcY + t;
        const int64_t fy = (int64_t(srcY) * one + int64_t(j) * stepY) - r * one;
        const int64_t ify = one - fy;
        const int64_t rBelow = r + 1 < srcY + srcH ? r + 1 : r;
        for (int i = 0; i < dstW; ++i) {
            const int64_t p = int64_t(i) * stepX;
            const int64_t c = srcX + (p >> 18);
            const int64_t fx = (int64_t(srcX) * one + p) - c * one;
            const int64_t ifx = one - fx;
            const int64_t cRight = c + 1 < srcX + srcW ? c + 1 : c;
            const int64_t w00 = (ifx >> 9) * (ify >> 9);
            const int64_t w01 = (fx >> 9) * (ify >> 9);
            const int64_t w10 = (ifx >> 9) * (fy >> 9);
            const int64_t w11 = (fx >> 9) * (fy >> 9);
            const unsigned char* a = src.At(int(c), int(r));
            const unsigned char* a1 = src.At(int(cRight), int(r));
            const unsigned char* b = src.At(int(c), int(rBelow));
            const unsigned char* b1 = src.At(int(cRight), int(rBelow));
            unsigned char* out = dst.At(dstX + i, dstY + j);
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<unsigned char>((a[k] * w00 + a1[k] * w01 + b[k] * w10 + b1[k] * w11) >> 18);
        }
    }
}

// Whole-picture resize: a black width x height picture filled from all of src.
inline RgbPicture ReferenceResize(const RgbPicture& src, int width, int height)
{
    RgbPicture dst(width > 0 ? width : 0, height > 0 ? height : 0);
    ReferenceBilinear(src, dst, 0, 0, width, height, 0, 0, src.width, src.height);
    return dst;
}
