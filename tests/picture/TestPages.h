#pragma once
// Whole pages for the resize tests and benchmarks, made in code and the same
// on every run: a photo-like page and a manga page of screentone.

#include "ResizeReference.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Soft gradients, a few bright discs with soft edges, and fine grain.
inline RgbPicture PhotoLike(int w, int h)
{
    RgbPicture p(w, h);
    uint32_t seed = 12345;
    struct Disc
    {
        int x, y, r;
        int colour[3];
    };
    Disc discs[6];
    for (Disc& d : discs) {
        seed = seed * 1664525u + 1013904223u;
        d.x = int((seed >> 8) % uint32_t(w));
        seed = seed * 1664525u + 1013904223u;
        d.y = int((seed >> 8) % uint32_t(h));
        seed = seed * 1664525u + 1013904223u;
        d.r = int(w / 20 + (seed >> 8) % uint32_t(w / 6 + 1));
        for (int& c : d.colour) {
            seed = seed * 1664525u + 1013904223u;
            c = int((seed >> 8) % 256u);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int c[3] = {60 + 120 * x / w, 40 + 150 * y / h, 150 - 100 * (x + y) / (w + h)};
            for (const Disc& d : discs) {
                const int64_t dx = x - d.x;
                const int64_t dy = y - d.y;
                const int64_t r2 = int64_t(d.r) * d.r;
                const int64_t dist2 = dx * dx + dy * dy;
                if (dist2 < r2) {
                    const int inside = int(256 * (r2 - dist2) / r2);
                    for (int k = 0; k < 3; ++k)
                        c[k] += (d.colour[k] - c[k]) * inside / 256;
                }
            }
            seed = seed * 1664525u + 1013904223u;
            const int grain = int((seed >> 24) % 9u) - 4;
            unsigned char* out = p.At(x, y);
            for (int k = 0; k < 3; ++k) {
                const int v = c[k] + grain;
                out[k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return p;
}

// Black dots on white, a screen of `period` pixels turned by 45 degrees, the
// dots growing from the top of the page to the bottom (10 % to 60 % ink), as
// printed tones are: every pixel is black or white.
inline RgbPicture Screentone(int w, int h, double period = 6.0)
{
    RgbPicture p(w, h);
    const double k = 2.0 * M_PI / (period * std::sqrt(2.0));
    // cos u + cos v over the plane, u along x + y and v along x - y: above
    // the threshold lies the ink. Each cosine comes from a table.
    std::vector<double> along(size_t(w) + size_t(h));
    for (size_t i = 0; i < along.size(); ++i)
        along[i] = std::cos(double(i) * k);
    for (int y = 0; y < h; ++y) {
        const double ink = 0.1 + 0.5 * y / (h > 1 ? h - 1 : 1);
        const double threshold = 2.0 - 4.0 * ink;
        unsigned char* out = p.At(0, y);
        for (int x = 0; x < w; ++x, out += 3) {
            // cos is even: |x - y| indexes the same table.
            const double v = along[size_t(x + y)] + along[size_t(x > y ? x - y : y - x)];
            out[0] = out[1] = out[2] = v > threshold ? 0 : 255;
        }
    }
    return p;
}
