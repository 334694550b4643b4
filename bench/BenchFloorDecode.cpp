// The floor a page turn is held to: the same 12 MP JPEG page decoded by
// TurboJPEG in this process, into a buffer of its own, nothing else.
#include <memory>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "BenchPageTurn.h"

namespace {

void FloorDecode(benchmark::State& state)
{
    const std::string& page = bench::PageBytes(bench::PageFormat::Jpeg);
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(page.data());
    if (page.empty() || handle == nullptr ||
        tjDecompressHeader3(handle, bytes, page.size(), &width, &height, &subsampling, &colorspace) != 0) {
        state.SkipWithError("cannot make or read the page");
        if (handle != nullptr)
            tjDestroy(handle);
        return;
    }
    // One buffer for every decode: its pages are touched once, so only the
    // decode itself is measured (a decoder keeps its memory while busy).
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * height * 3]);
    for (auto _ : state) {
        if (tjDecompress2(handle, bytes, page.size(), pixels.get(), width, 0, height, TJPF_RGB, 0) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(handle);
}

} // namespace

BENCHMARK(FloorDecode)->Name("FloorDecode/Jpeg12MP")->Unit(benchmark::kMillisecond);
