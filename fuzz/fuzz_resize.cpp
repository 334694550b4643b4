// The bilinear resize against the reference written from its fixed-point
// formulas, byte for byte, for arbitrary source and destination sizes:
// 1-pixel sources, sources far wider than 8193 pixels, tiny and large
// destinations, and rectangles inside larger pictures.
//
// Input: four 16-bit little-endian numbers (source width and height,
// destination width and height), one byte choosing whole-picture Resize (even)
// or a rectangle call with offsets (odd), then bytes that fill the source.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <wx/image.h>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ImageResize.h"
#include "ResizeReference.h"

namespace {

// Keeps one call within a few milliseconds of the reference's time.
const int64_t kMaxSourcePixels = 1 << 20;
const int64_t kMaxDestPixels = 1 << 18;

unsigned U16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

void Fill(RgbPicture& picture, const uint8_t* bytes, size_t count, unsigned salt)
{
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = count ? (unsigned char)(bytes[i % count] + i / count * 97) : (unsigned char)(i * 31 + salt);
}

wxImage ToImage(const RgbPicture& picture)
{
    wxImage image(picture.width, picture.height, false);
    std::memcpy(image.GetData(), picture.pixels.data(), picture.pixels.size());
    return image;
}

bool Same(const wxImage& image, const RgbPicture& picture)
{
    return image.IsOk() && image.GetWidth() == picture.width && image.GetHeight() == picture.height &&
           std::memcmp(image.GetData(), picture.pixels.data(), picture.pixels.size()) == 0;
}

} // namespace

int fuzz::InitResize()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunResize(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    // Widths reach 40,000 so that positions pass 2^31 in 18-bit fixed point.
    int srcW = 1 + (int)(U16(data) % 40000);
    int srcH = 1 + (int)(U16(data + 2) % 4096);
    srcH = (int)std::min<int64_t>(srcH, std::max<int64_t>(1, kMaxSourcePixels / srcW));
    int dstW = (int)(U16(data + 4) % 2049);
    int dstH = (int)(U16(data + 6) % 2049);
    if (dstW > 0)
        dstH = (int)std::min<int64_t>(dstH, std::max<int64_t>(1, kMaxDestPixels / dstW));
    const uint8_t mode = data[8];
    const uint8_t* fill = data + 9;
    const size_t fillSize = size - 9;

    if ((mode & 1) == 0) {
        RgbPicture src(srcW, srcH);
        Fill(src, fill, fillSize, 0);
        wxImage image = ToImage(src);
        wxImage out;
        FUZZ_CHECK(Resize(image, out, dstW, dstH));
        if (dstW == 0 || dstH == 0) {
            FUZZ_CHECK(!out.IsOk());
            return 0;
        }
        FUZZ_CHECK(Same(out, ReferenceResize(src, dstW, dstH)));
        return 0;
    }

    // A rectangle of a larger source into a rectangle of a larger picture
    // that already holds other pixels: only the rectangle may change.
    const int srcX = (mode >> 1) & 7;
    const int srcY = (mode >> 4) & 3;
    const int dstX = (mode >> 6) & 3;
    const int dstY = (mode >> 3) & 3;
    RgbPicture src(srcX + srcW + 1, srcY + srcH + 1);
    Fill(src, fill, fillSize, 0);
    RgbPicture expected(dstX + std::max(dstW, 1) + 2, dstY + std::max(dstH, 1) + 1);
    Fill(expected, nullptr, 0, 0x5A);
    wxImage image = ToImage(src);
    wxImage out = ToImage(expected);
    BilinearInterpolation(image, out, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH);
    ReferenceBilinear(src, expected, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH);
    FUZZ_CHECK(Same(out, expected));
    return 0;
}
