/*
 * Scales the colour bytes of a picture by blending the four source pixels around each destination
 * position, in integer arithmetic. Resize creates the destination and hands the whole source to
 * BilinearInterpolation, which works out the column positions once and then goes row by row.
 */
#include "ImageResize.h"

#include <BondAssert.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

const int kFracBits = 18;
const int64_t kOne = int64_t(1) << kFracBits;
// Cuts an 18-bit fraction to 9 bits, so that the product of two weights is back at 18 bits. The
// four weights add up to 2^18 at most, and 255 times that still fits 32 bits.
const int kWeightShift = 9;

bool RectInside(wxImage& image, int x, int y, int w, int h)
{
    // The sums are 64-bit because x + w could overflow an int. The caller checks that w and h are
    // positive.
    return x >= 0 && y >= 0 && int64_t(x) + w <= image.GetWidth() && int64_t(y) + h <= image.GetHeight();
}

// Source step per destination pixel, in 18-bit fixed point. 64-bit so that
// sources of any size keep exact positions.
int64_t FixedStep(int srcLen, int dstLen)
{
    // Dividing srcLen - 1 by dstLen keeps every position below the last source pixel, so a
    // right-hand neighbour exists. From 4 to 8 pixels the step is 0.375 (98304); the last
    // position, 7 steps on, is 2.625, between pixels 2 and 3.
    return int64_t(double(kOne) * (double(srcLen - 1) / double(dstLen)));
}

} // namespace

unsigned char* GetXYPos(wxImage& image, int x, int y)
{
    return image.GetData() + (ptrdiff_t(y) * image.GetWidth() + x) * 3;
}

unsigned char* GetXYPos_Fast(wxImage& image, int y)
{
    return image.GetData() + ptrdiff_t(y) * image.GetWidth() * 3;
}

void BilinearInterpolation(wxImage& src, wxImage& dst, int dstX, int dstY, int dstW, int dstH,
                           int srcX, int srcY, int srcW, int srcH)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    if (srcW <= 0 || srcH <= 0 || !src.IsOk() || !dst.IsOk() || !RectInside(src, srcX, srcY, srcW, srcH) ||
        !RectInside(dst, dstX, dstY, dstW, dstH)) {
        DIAG_ASSERT();
        return;
    }

    const int64_t stepX = FixedStep(srcW, dstW);
    const int64_t stepY = FixedStep(srcH, dstH);

    int32_t* col = static_cast<int32_t*>(malloc(sizeof(int32_t) * size_t(dstW)));
    int32_t* fx = static_cast<int32_t*>(malloc(sizeof(int32_t) * size_t(dstW)));
    int32_t* ifx = static_cast<int32_t*>(malloc(sizeof(int32_t) * size_t(dstW)));
    if (col == nullptr || fx == nullptr || ifx == nullptr) {
        DIAG_ASSERT();
        free(col);
        free(fx);
        free(ifx);
        return;
    }

    // The columns are the same for every row, so their pixel and both weights are worked out once
    // here.
    for (int i = 0; i < dstW; ++i) {
        const int64_t p = int64_t(i) * stepX;
        col[i] = srcX + int32_t(p >> kFracBits);
        fx[i] = int32_t(p & (kOne - 1));
        ifx[i] = int32_t(kOne) - fx[i];
    }

    // A source one pixel wide or high has no right-hand or lower neighbour;
    // its weight is 0 then, so the pixel itself stands in for it.
    const int right = srcW > 1 ? 3 : 0;
    const int rowBelow = srcH > 1 ? 1 : 0;

    for (int j = 0; j < dstH; ++j) {
        const int64_t pos = int64_t(j) * stepY;
        int64_t t = pos >> kFracBits;
        if (t > srcH - 2)
            t = srcH - 2;
        // A source one pixel high gives -1 above, which must become row 0.
        if (t < 0)
            t = 0;
        const int r = srcY + int(t);
        const uint32_t fy = uint32_t(int64_t(srcY) * kOne + pos - int64_t(r) * kOne);
        const uint32_t ify = uint32_t(kOne) - fy;
        const uint32_t fyW = fy >> kWeightShift;
        const uint32_t ifyW = ify >> kWeightShift;

        const unsigned char* upper = GetXYPos_Fast(src, r);
        const unsigned char* lower = GetXYPos_Fast(src, r + rowBelow);
        unsigned char* out = GetXYPos(dst, dstX, dstY + j);

        for (int i = 0; i < dstW; ++i) {
            const unsigned char* a = upper + ptrdiff_t(col[i]) * 3;
            const unsigned char* b = lower + ptrdiff_t(col[i]) * 3;
            const uint32_t fxW = uint32_t(fx[i]) >> kWeightShift;
            const uint32_t ifxW = uint32_t(ifx[i]) >> kWeightShift;
            const uint32_t w00 = ifxW * ifyW;
            const uint32_t w01 = fxW * ifyW;
            const uint32_t w10 = ifxW * fyW;
            const uint32_t w11 = fxW * fyW;
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<unsigned char>(
                    (a[k] * w00 + a[k + right] * w01 + b[k] * w10 + b[k + right] * w11) >> kFracBits);
            out += 3;
        }
    }

    free(col);
    free(fx);
    free(ifx);
}

// src and dst must be separate objects, since dst gets new pixels before src is read. A size that
// is empty or needs more than INT_MAX bytes leaves dst without a picture.
bool Resize(wxImage& src, wxImage& dst, int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height * 3 > INT_MAX) {
        dst.Destroy();
        return true;
    }
    if (!dst.Create(width, height, true)) {
        DIAG_ASSERT();
        return true;
    }
    if (!src.IsOk()) {
        DIAG_ASSERT();
        return true;
    }
    BilinearInterpolation(src, dst, 0, 0, width, height, 0, 0, src.GetWidth(), src.GetHeight());
    return true;
}
