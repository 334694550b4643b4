// The floors the WebP, AVIF and JPEG XL page turns are held to: the same
// 12 MP page decoded by its library into a buffer of its own, with the
// library's threads, nothing else. Each floor runs in a child process whose
// heap is set as a decoder's and which has decoded the page once, so that
// what a turn's warm decoder no longer pays (first touches of fresh memory)
// does not weigh on the floor either.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#include <webp/decode.h>

#include "BenchPageTurn.h"
#include "DecoderProcess.h"
#include "ImageDecode.h"

namespace {

// Decodes the page once; false when it failed.
using Decode = std::function<bool()>;

// Loops because write may take fewer bytes than asked: if 5 of a double's 8 bytes go first, the
// next round sends the other 3. A result of zero or less counts as failure.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, at, size);
        if (done <= 0)
            return false;
        at += done;
        size -= size_t(done);
    }
    return true;
}

// Counterpart of WriteAll. A read of 0 means that every write end of the pipe is closed, so false
// is also how either process learns that the other has gone.
bool ReadAll(int fd, void* data, size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t done = read(fd, at, size);
        if (done <= 0)
            return false;
        at += done;
        size -= size_t(done);
    }
    return true;
}

// The child: one decode to warm up, then one timed decode for every byte the
// parent sends, answered with its seconds (negative: it failed).
[[noreturn]] void ServeDecodes(const Decode& decode, int orders, int answers)
{
    UseDecoderHeap();
    // Zero is no timing here: the first answer only tells the parent that the warm-up decode
    // succeeded.
    double seconds = decode() ? 0 : -1;
    char order;
    while (WriteAll(answers, &seconds, sizeof seconds) && ReadAll(orders, &order, 1)) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = decode();
        // The clock runs only around decode(), so the trip through the pipes stays out of the
        // figure.
        seconds = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
    }
    // _exit skips the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
}

// Forks a child that decodes on request and reports its times. makeDecode is called only in the
// child, and the decoders size their pixel buffer at the first decode, so that memory is allocated
// after UseDecoderHeap.
void RunFloor(benchmark::State& state, const std::function<Decode()>& makeDecode)
{
    // Orders go from parent to child and answers come back; in each pair [0] is the read end and
    // [1] the write end.
    int orders[2], answers[2];
    if (pipe(orders) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    if (pipe(answers) != 0) {
        close(orders[0]);
        close(orders[1]);
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The child must drop its copy of the write end, or its read of the orders would never see
        // the end and the parent would wait for it forever.
        close(orders[1]);
        close(answers[0]);
        ServeDecodes(makeDecode(), orders[0], answers[1]);
    }
    close(orders[0]);
    // Likewise, with this end closed here, a child that dies ends the parent's read instead of
    // blocking it.
    close(answers[1]);
    double seconds = -1;
    // Blocks until the child's warm-up is over, so no measured iteration includes it.
    if (child < 0 || !ReadAll(answers[0], &seconds, sizeof seconds) || seconds < 0)
        state.SkipWithError("cannot decode the page");
    else
        for (auto _ : state) {
            // The byte's value is not looked at; its arrival is the order.
            const char order = 1;
            if (!WriteAll(orders[1], &order, 1) || !ReadAll(answers[0], &seconds, sizeof seconds) || seconds < 0) {
                state.SkipWithError("decoding failed");
                break;
            }
            state.SetIterationTime(seconds);
        }
    // Must come before waitpid: closing the pipe is what ends the child's loop.
    close(orders[1]);
    close(answers[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
}

// Gets the page in the parent, before the fork, so the child finds its bytes already in memory.
const std::string* PageOrError(benchmark::State& state, bench::PageFormat format)
{
    const std::string& page = bench::PageBytes(format);
    if (page.empty()) {
        state.SkipWithError("cannot make the page (is the codec's encoder installed?)");
        return nullptr;
    }
    return &page;
}

// The closure keeps a reference to the page, which must outlive it, and shares one pixel buffer
// among its copies. Later decodes of the same size reuse that buffer without allocating.
Decode WebpDecode(const std::string& page)
{
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    return [&page, pixels]() {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page.data());
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(bytes, page.size(), &config.input) != VP8_STATUS_OK)
            return false;
        // Three bytes per pixel without row padding: a width of 4000 would give 12000 bytes.
        const size_t stride = size_t(config.input.width) * 3;
        pixels->resize(stride * size_t(config.input.height));
        config.options.use_threads = 1;
        config.output.colorspace = MODE_RGB;
        // WebP writes straight into our buffer, so there is no output of its own to free.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels->data();
        config.output.u.RGBA.stride = int(stride);
        config.output.u.RGBA.size = pixels->size();
        const bool ok = WebPDecode(bytes, page.size(), &config) == VP8_STATUS_OK;
        benchmark::DoNotOptimize(pixels->data());
        return ok;
    };
}

Decode AvifDecode(const std::string& page)
{
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    return [&page, pixels]() {
        std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(), avifDecoderDestroy);
        decoder->maxThreads = DecodeThreads();
        // The image is available only after parsing and then decoding the first frame, in this
        // order.
        if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t*>(page.data()), page.size()) !=
                AVIF_RESULT_OK ||
            avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
            return false;
        avifRGBImage rgb;
        // Takes width and height from the image; format and depth are then overridden to get 8-bit
        // RGB.
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.rowBytes = rgb.width * 3;
        pixels->resize(size_t(rgb.rowBytes) * rgb.height);
        rgb.pixels = pixels->data();
        // AVIF decodes to YUV planes, so this conversion belongs to the timed work.
        const bool ok = avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK;
        benchmark::DoNotOptimize(pixels->data());
        return ok;
    };
}

Decode JxlDecode(const std::string& page)
{
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    return [&page, pixels]() {
        // The size comes from the benchmark's constants, as no event for the image header is
        // subscribed to.
        const size_t size = size_t(bench::kPageWidth) * bench::kPageHeight * 3;
        pixels->resize(size);
        const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
        std::unique_ptr<void, void (*)(void*)> runner(JxlResizableParallelRunnerCreate(nullptr),
                                                      JxlResizableParallelRunnerDestroy);
        // Until a thread count is set, this runner works on the calling thread alone.
        JxlResizableParallelRunnerSetThreads(
            runner.get(), JxlResizableParallelRunnerSuggestThreads(bench::kPageWidth, bench::kPageHeight));
        JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get());
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(page.data()), page.size());
        JxlDecoderCloseInput(decoder.get());
        // The decoder first asks for the output buffer, then reports the full image. Any other
        // status, such as an error or a wish for more input, is a failure.
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels->data(), size);
            else if (status == JXL_DEC_FULL_IMAGE)
                break;
            else
                return false;
        }
        benchmark::DoNotOptimize(pixels->data());
        return true;
    };
}

void FloorWebp(benchmark::State& state)
{
    if (const std::string* page = PageOrError(state, bench::PageFormat::Webp))
        RunFloor(state, [page] { return WebpDecode(*page); });
}

void FloorAvif(benchmark::State& state)
{
    if (const std::string* page = PageOrError(state, bench::PageFormat::Avif))
        RunFloor(state, [page] { return AvifDecode(*page); });
}

void FloorJxl(benchmark::State& state)
{
    if (const std::string* page = PageOrError(state, bench::PageFormat::Jxl))
        RunFloor(state, [page] { return JxlDecode(*page); });
}

} // namespace

// Manual time makes the benchmark use the child's seconds rather than the parent's clock, which
// would include the pipes.
BENCHMARK(FloorWebp)->Name("FloorDecode/Webp12MP")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FloorAvif)->Name("FloorDecode/Avif12MP")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FloorJxl)->Name("FloorDecode/Jxl12MP")->Unit(benchmark::kMillisecond)->UseManualTime();
