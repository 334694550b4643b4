// Our fixed-point resize beside the plain reference loop it must match byte
// for byte, and beside the toolkit's own bilinear scaling.
#include "ImageResize.h"
#include "ResizeReference.h"

#include <benchmark/benchmark.h>

#include <wx/image.h>

#include <cstdint>
#include <cstring>

namespace {

// A photo-like picture: soft gradients, a few bright discs with soft edges,
// and fine grain. Deterministic.
RgbPicture PhotoLike(int w, int h)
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

struct Sizes
{
    int srcW, srcH, dstW, dstH;
};

const Sizes kShrink = {4000, 3000, 800, 600};
const Sizes kEnlarge = {1000, 750, 2000, 1500};

const RgbPicture& Source(const Sizes& s)
{
    static const RgbPicture shrinkSource = PhotoLike(kShrink.srcW, kShrink.srcH);
    static const RgbPicture enlargeSource = PhotoLike(kEnlarge.srcW, kEnlarge.srcH);
    return s.srcW == kShrink.srcW ? shrinkSource : enlargeSource;
}

wxImage SourceImage(const Sizes& s)
{
    const RgbPicture& p = Source(s);
    wxImage image(p.width, p.height, false);
    memcpy(image.GetData(), p.pixels.data(), p.pixels.size());
    return image;
}

void Finish(benchmark::State& state, const Sizes& s)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * s.dstW * s.dstH);
}

void ResizeOurs(benchmark::State& state, const Sizes& s)
{
    wxImage src = SourceImage(s);
    wxImage dst;
    for (auto _ : state) {
        Resize(src, dst, s.dstW, s.dstH);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, s);
}

void ResizePathOnly(benchmark::State& state, const Sizes& s, ResizePath path)
{
    if (!ResizePathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    wxImage src = SourceImage(s);
    wxImage dst(s.dstW, s.dstH, true);
    for (auto _ : state) {
        BilinearInterpolationWith(path, src, dst, 0, 0, s.dstW, s.dstH, 0, 0, s.srcW, s.srcH);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, s);
}

void ResizeRef(benchmark::State& state, const Sizes& s)
{
    const RgbPicture& src = Source(s);
    for (auto _ : state) {
        RgbPicture dst = ReferenceResize(src, s.dstW, s.dstH);
        benchmark::DoNotOptimize(dst.pixels.data());
    }
    Finish(state, s);
}

void ResizeWx(benchmark::State& state, const Sizes& s)
{
    wxImage src = SourceImage(s);
    for (auto _ : state) {
        wxImage dst = src.Scale(s.dstW, s.dstH, wxIMAGE_QUALITY_BILINEAR);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, s);
}

} // namespace

BENCHMARK_CAPTURE(ResizeOurs, Shrink, kShrink)->Name("Resize/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeRef, Shrink, kShrink)->Name("ResizeReference/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeWx, Shrink, kShrink)->Name("ResizeWxScale/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeOurs, Enlarge, kEnlarge)->Name("Resize/Enlarge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeRef, Enlarge, kEnlarge)->Name("ResizeReference/Enlarge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeWx, Enlarge, kEnlarge)->Name("ResizeWxScale/Enlarge")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(ResizePathOnly, ScalarShrink, kShrink, ResizePath::Scalar)
    ->Name("ResizePath/Scalar/Shrink")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizePathOnly, Sse2Shrink, kShrink, ResizePath::Sse2)
    ->Name("ResizePath/Sse2/Shrink")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizePathOnly, Avx2Shrink, kShrink, ResizePath::Avx2)
    ->Name("ResizePath/Avx2/Shrink")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizePathOnly, ScalarEnlarge, kEnlarge, ResizePath::Scalar)
    ->Name("ResizePath/Scalar/Enlarge")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizePathOnly, Sse2Enlarge, kEnlarge, ResizePath::Sse2)
    ->Name("ResizePath/Sse2/Enlarge")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizePathOnly, Avx2Enlarge, kEnlarge, ResizePath::Avx2)
    ->Name("ResizePath/Avx2/Enlarge")
    ->Unit(benchmark::kMillisecond);
