#pragma once
// Conversions between the reference's plain RGB pictures and wxImage, and a
// deterministic pixel source.

#include "ResizeReference.h"

#include <wx/image.h>

#include <cstdint>
#include <cstring>

// Small linear congruential generator: the same bytes on every run.
class TestRandom
{
public:
    explicit TestRandom(uint32_t seed) : state_(seed) {}
    uint32_t Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

inline RgbPicture NoisePicture(int w, int h, uint32_t seed)
{
    RgbPicture p(w, h);
    TestRandom rnd(seed);
    for (auto& byte : p.pixels)
        byte = static_cast<unsigned char>(rnd.Next());
    return p;
}

// Smooth gradients with a little texture: what a lossy codec handles well.
inline RgbPicture SmoothPicture(int w, int h)
{
    RgbPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = p.At(x, y);
            px[0] = static_cast<unsigned char>(40 + 160 * x / (w > 1 ? w - 1 : 1));
            px[1] = static_cast<unsigned char>(30 + 180 * y / (h > 1 ? h - 1 : 1));
            px[2] = static_cast<unsigned char>(128 + ((x + y) % 16));
        }
    return p;
}

inline wxImage ToImage(const RgbPicture& p)
{
    wxImage image(p.width, p.height, false);
    memcpy(image.GetData(), p.pixels.data(), p.pixels.size());
    return image;
}

inline RgbPicture FromImage(const wxImage& image)
{
    RgbPicture p(image.GetWidth(), image.GetHeight());
    memcpy(p.pixels.data(), image.GetData(), p.pixels.size());
    return p;
}
