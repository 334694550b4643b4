// Our fixed-point resize beside the plain reference loop it must match byte
// for byte, and beside the toolkit's own bilinear scaling; the smooth
// shrinking filters on the same 12-megapixel page (bench/pillow_resize.py
// times Pillow's Lanczos on these sizes).
#include "ImageResize.h"
#include "ResizeReference.h"
#include "SmoothResize.h"
#include "TestPages.h"

#include <benchmark/benchmark.h>

#include <wx/image.h>

#include <cstdint>
#include <cstring>

namespace {

struct Sizes
{
    int srcW, srcH, dstW, dstH;
};

// Five source pixels to one target pixel on both axes: 4000 / 800 and 3000 / 600 are both 5.
const Sizes kShrink = {4000, 3000, 800, 600};
const Sizes kEnlarge = {1000, 750, 2000, 1500};
// The source width must stay equal to kShrink's, because Source() picks the page by width alone
// and this case shares the 4000 x 3000 one.
const Sizes kSmooth = {4000, 3000, 1000, 750};

// Both pages are built on the first call and kept until exit. The callers reach this before their
// timed loops, so making the pages is not measured. Any width other than kShrink.srcW selects the
// 1000 x 750 page, so a case with a new source size needs its own page here.
const RgbPicture& Source(const Sizes& s)
{
    static const RgbPicture shrinkSource = PhotoLike(kShrink.srcW, kShrink.srcH);
    static const RgbPicture enlargeSource = PhotoLike(kEnlarge.srcW, kEnlarge.srcH);
    return s.srcW == kShrink.srcW ? shrinkSource : enlargeSource;
}

// Gives each benchmark its own wxImage of the page. The buffer is left uncleared because the copy
// fills it, which relies on the pixels being packed RGB, three bytes each with no row padding.
wxImage SourceImage(const Sizes& s)
{
    const RgbPicture& p = Source(s);
    wxImage image(p.width, p.height, false);
    memcpy(image.GetData(), p.pixels.data(), p.pixels.size());
    return image;
}

// Call it after the timed loop, when the iteration count is final. Items are target pixels, so one
// iteration of kShrink counts 800 * 600 = 480000. The cast comes first so that the product is
// computed in 64 bits.
void Finish(benchmark::State& state, const Sizes& s)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * s.dstW * s.dstH);
}

void ResizeOurs(benchmark::State& state, const Sizes& s)
{
    wxImage src = SourceImage(s);
    // Declared outside the loop, so the same image object is handed to every iteration, unlike in
    // ResizeRef and ResizeWx, which create and destroy a result each time.
    wxImage dst;
    for (auto _ : state) {
        Resize(src, dst, s.dstW, s.dstH);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, s);
}

void ResizePathOnly(benchmark::State& state, const Sizes& s, ResizePath path)
{
    // Checked before any image is made. The return is needed as well: SkipWithError only marks the
    // run and does not leave the function.
    if (!ResizePathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    wxImage src = SourceImage(s);
    // Allocated at the target size up front, since the call below is given rectangles within
    // existing images: the whole target, then the whole source.
    wxImage dst(s.dstW, s.dstH, true);
    for (auto _ : state) {
        BilinearInterpolationWith(path, src, dst, 0, 0, s.dstW, s.dstH, 0, 0, s.srcW, s.srcH);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, s);
}

void SmoothOurs(benchmark::State& state, SmoothFilter filter)
{
    wxImage src = SourceImage(kSmooth);
    wxImage dst;
    for (auto _ : state) {
        ResizeSmooth(src, dst, kSmooth.dstW, kSmooth.dstH, filter);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, kSmooth);
}

void SmoothPathOnly(benchmark::State& state, ResizePath path)
{
    if (!ResizePathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    wxImage src = SourceImage(kSmooth);
    wxImage dst(kSmooth.dstW, kSmooth.dstH, false);
    for (auto _ : state) {
        // No sizes are passed here; the scale comes from the two images, so dst has to be created
        // at the target size beforehand.
        SmoothConvolveWith(path, SmoothFilter::Lanczos3, src, dst);
        benchmark::DoNotOptimize(dst.GetData());
    }
    Finish(state, kSmooth);
}

void ResizeRef(benchmark::State& state, const Sizes& s)
{
    const RgbPicture& src = Source(s);
    for (auto _ : state) {
        // The result is built inside the loop, so its allocation and release are part of the
        // measured time.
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

// Name() replaces the default name made from the function and the case, so these strings are what
// --benchmark_filter matches. The three rows of a size share source and target and can be compared
// directly.
BENCHMARK_CAPTURE(ResizeOurs, Shrink, kShrink)->Name("Resize/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeRef, Shrink, kShrink)->Name("ResizeReference/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeWx, Shrink, kShrink)->Name("ResizeWxScale/Shrink")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeOurs, Enlarge, kEnlarge)->Name("Resize/Enlarge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeRef, Enlarge, kEnlarge)->Name("ResizeReference/Enlarge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResizeWx, Enlarge, kEnlarge)->Name("ResizeWxScale/Enlarge")->Unit(benchmark::kMillisecond);

// One row for each path and size. A path the processor lacks shows up as an error row instead of a
// time.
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

BENCHMARK_CAPTURE(SmoothOurs, Lanczos3, SmoothFilter::Lanczos3)
    ->Name("Resize/SmoothShrink12MP")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothOurs, CatmullRom, SmoothFilter::CatmullRom)
    ->Name("Resize/SmoothShrink12MP/CatmullRom")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothOurs, Mitchell, SmoothFilter::Mitchell)
    ->Name("Resize/SmoothShrink12MP/Mitchell")
    ->Unit(benchmark::kMillisecond);
// These rows run Lanczos3 only, so Resize/SmoothShrink12MP is the row to set them against.
BENCHMARK_CAPTURE(SmoothPathOnly, Scalar, ResizePath::Scalar)
    ->Name("ResizePath/Scalar/SmoothShrink12MP")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothPathOnly, Sse2, ResizePath::Sse2)
    ->Name("ResizePath/Sse2/SmoothShrink12MP")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothPathOnly, Avx2, ResizePath::Avx2)
    ->Name("ResizePath/Avx2/SmoothShrink12MP")
    ->Unit(benchmark::kMillisecond);
