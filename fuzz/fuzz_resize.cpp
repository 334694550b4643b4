// The bilinear resize against the reference written from its fixed-point
// formulas, byte for byte, on every code path the processor runs, for
// arbitrary source and destination sizes: 1-pixel sources, sources far wider
// than 8193 pixels, tiny and large destinations, and rectangles inside larger
// pictures.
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
const int64_t kMaxSourcePixels = 1 << 17;
const int64_t kMaxDestPixels = 1 << 14;

const ResizePath kPaths[] = {ResizePath::Scalar, ResizePath::Sse2, ResizePath::Avx2};

unsigned U16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

// The input bytes repeated over the picture, or a fixed pattern without any.
void Fill(RgbPicture& picture, const uint8_t* bytes, size_t count, unsigned salt)
{
    unsigned char* out = picture.pixels.data();
    const size_t total = picture.pixels.size();
    if (count == 0) {
        for (size_t i = 0; i < total; ++i)
            out[i] = (unsigned char)(i * 31 + salt);
        return;
    }
    for (size_t done = 0; done < total; done += count)
        std::memcpy(out + done, bytes, std::min(count, total - done));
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
        FUZZ_CHECK(::Resize(image, out, dstW, dstH));
        if (dstW == 0 || dstH == 0) {
            FUZZ_CHECK(!out.IsOk());
            return 0;
        }
        const RgbPicture expected = ReferenceResize(src, dstW, dstH);
        FUZZ_CHECK(Same(out, expected));
        for (ResizePath path : kPaths) {
            if (!ResizePathAvailable(path))
                continue;
            wxImage black(dstW, dstH, true);
            BilinearInterpolationWith(path, image, black, 0, 0, dstW, dstH, 0, 0, srcW, srcH);
            FUZZ_CHECK(Same(black, expected));
        }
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
    RgbPicture background(dstX + std::max(dstW, 1) + 2, dstY + std::max(dstH, 1) + 1);
    Fill(background, nullptr, 0, 0x5A);
    RgbPicture expected = background;
    ReferenceBilinear(src, expected, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH);
    wxImage image = ToImage(src);
    for (ResizePath path : kPaths) {
        if (!ResizePathAvailable(path))
            continue;
        wxImage out = ToImage(background);
        BilinearInterpolationWith(path, image, out, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH);
        FUZZ_CHECK(Same(out, expected));
    }
    return 0;
}
