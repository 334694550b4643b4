// The floors the WebP, AVIF and JPEG XL page turns are held to: the same
// 12 MP page decoded by its library in this process, into a buffer of its
// own, with the library's threads, nothing else.
#include <memory>

#include <benchmark/benchmark.h>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#include <webp/decode.h>

#include "BenchPageTurn.h"
#include "ImageDecode.h"

namespace {

const std::string* PageOrError(benchmark::State& state, bench::PageFormat format)
{
    const std::string& page = bench::PageBytes(format);
    if (page.empty()) {
        state.SkipWithError("cannot make the page (is the codec's encoder installed?)");
        return nullptr;
    }
    return &page;
}

void FloorWebp(benchmark::State& state)
{
    const std::string* page = PageOrError(state, bench::PageFormat::Webp);
    if (page == nullptr)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page->data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(bytes, page->size(), &config.input) != VP8_STATUS_OK) {
        state.SkipWithError("cannot read the page");
        return;
    }
    const size_t stride = size_t(config.input.width) * 3;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * size_t(config.input.height)]);
    for (auto _ : state) {
        WebPDecoderConfig run;
        WebPInitDecoderConfig(&run);
        run.options.use_threads = 1;
        run.output.colorspace = MODE_RGB;
        run.output.is_external_memory = 1;
        run.output.u.RGBA.rgba = pixels.get();
        run.output.u.RGBA.stride = int(stride);
        run.output.u.RGBA.size = stride * size_t(config.input.height);
        if (WebPDecode(bytes, page->size(), &run) != VP8_STATUS_OK) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
}

void FloorAvif(benchmark::State& state)
{
    const std::string* page = PageOrError(state, bench::PageFormat::Avif);
    if (page == nullptr)
        return;
    std::unique_ptr<uint8_t[]> pixels;
    for (auto _ : state) {
        std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(), avifDecoderDestroy);
        decoder->maxThreads = DecodeThreads();
        if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t*>(page->data()), page->size()) !=
                AVIF_RESULT_OK ||
            avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) {
            state.SkipWithError("decoding failed");
            break;
        }
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.rowBytes = rgb.width * 3;
        if (!pixels)
            pixels.reset(new uint8_t[size_t(rgb.rowBytes) * rgb.height]);
        rgb.pixels = pixels.get();
        if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
}

void FloorJxl(benchmark::State& state)
{
    const std::string* page = PageOrError(state, bench::PageFormat::Jxl);
    if (page == nullptr)
        return;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(bench::kPageWidth) * bench::kPageHeight * 3]);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (auto _ : state) {
        std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
        std::unique_ptr<void, void (*)(void*)> runner(JxlResizableParallelRunnerCreate(nullptr),
                                                      JxlResizableParallelRunnerDestroy);
        JxlResizableParallelRunnerSetThreads(
            runner.get(), JxlResizableParallelRunnerSuggestThreads(bench::kPageWidth, bench::kPageHeight));
        JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get());
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(page->data()), page->size());
        JxlDecoderCloseInput(decoder.get());
        bool done = false;
        while (!done) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.get(),
                                            size_t(bench::kPageWidth) * bench::kPageHeight * 3);
            } else if (status == JXL_DEC_FULL_IMAGE) {
                done = true;
            } else {
                state.SkipWithError("decoding failed");
                return;
            }
        }
        benchmark::DoNotOptimize(pixels.get());
    }
}

} // namespace

BENCHMARK(FloorWebp)->Name("FloorDecode/Webp12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FloorAvif)->Name("FloorDecode/Avif12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FloorJxl)->Name("FloorDecode/Jxl12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
