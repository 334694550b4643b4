// One page turn as the viewer makes it, cold: the entry extracted into a fresh
// memory stream, decoded and fitted to the window by a decoder process, and
// the fitted copy turned into a bitmap for the window. The phases are
// reported as counters in milliseconds per turn. Bitmaps need a display: without one
// (DISPLAY unset) these benchmarks report an error and the others run.
#include "BenchPageTurn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include "BenchSupport.h"
#include "DecoderEngine.h"
#include "KivIO.h"
#include "KivUnZip.h"
#include "PagePicture.h"
#include "SpreadView.h"
#include "Spreads.h"

namespace {

// With a display the toolkit starts as a GUI application, so that bitmaps
// can be made; without one it falls back to a console application.
wxAppConsole* CreateBenchApp()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    // No accessibility bridge: a virtual display has no session bus for it.
    setenv("NO_AT_BRIDGE", "1", 0);
    return new wxApp;
}

wxAppInitializer benchAppInitializer(CreateBenchApp);

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The extension a page of the format has in a book.
const char* Extension(bench::PageFormat format)
{
    static const char* const kExtensions[bench::kPageFormats] = {".jpg", ".wdp", ".webp", ".avif", ".jxl"};
    return kExtensions[int(format)];
}

// Every timed turn goes to a page of its own, so that no decoder has it from
// an earlier turn (a decoder keeps the last picture it made and only fits it
// again): a cold turn each time. The benchmark runs once per page.
const int kTurnedPages = 16;
// Pages turned to before the timed ones, one for each decoder there can be,
// so that the decoders' heaps are as warm as while reading a book.
const int kWarmingPages = 4;

const std::string& PageBook(bench::PageFormat format)
{
    static std::string paths[bench::kPageFormats];
    std::string& path = paths[int(format)];
    if (!path.empty())
        return path;
    const std::string& page = bench::PageBytes(format);
    if (page.empty())
        return path;
    std::vector<bench::ZipItem> items(kWarmingPages + kTurnedPages);
    for (size_t i = 0; i < items.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04zu", i + 1);
        items[i].name = name + std::string(Extension(format));
        items[i].content = bench::DistinctPage(format, int(i));
    }
    const std::string file = bench::ScratchPath(std::string("book") + Extension(format) + ".zip");
    if (bench::WriteZip(file, items))
        path = file;
    return path;
}

// The page's fitted copy, made by a decoder; false when it failed.
bool DecodeFitted(CDecoderEngine& engine, CKivMemIO& memory, SDecodeAnswer& answer)
{
    SDecodeOrder order;
    order.bytes = reinterpret_cast<const unsigned char*>(memory.GetMemBuf());
    order.size = size_t(memory.GetSize());
    order.fitArea = wxSize(bench::kClientWidth, bench::kClientHeight);
    order.wantImage = false;
    return engine.DecodeNow(order, answer) && answer.fitImage.IsOk();
}

void PageTurn(benchmark::State& state, bench::PageFormat format)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const std::string& path = PageBook(format);
    CKivUnZip zip;
    if (path.empty() || !zip.Open(path.c_str())) {
        state.SkipWithError("cannot make or open the book");
        return;
    }
    CDecoderEngine& engine = bench::Engine();
    if (!engine.IsRunning()) {
        state.SkipWithError("no decoder process could start");
        return;
    }
    for (int i = 0; i < kWarmingPages; ++i) {
        CKivMemIO memory;
        SDecodeAnswer answer;
        if (!zip.SetCurrentFile(i) || !zip.ExtractCurrentFileTo(&memory) || !DecodeFitted(engine, memory, answer)) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    double extractMs = 0, decodeMs = 0, bitmapMs = 0;
    int page = kWarmingPages;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        CKivMemIO memory;
        zip.SetCurrentFile(page++);
        if (!zip.ExtractCurrentFileTo(&memory)) {
            state.SkipWithError("extraction failed");
            return;
        }
        extractMs += Since(t);

        // Request to fitted copy ready: the decoder decodes and fits; fit
        // mode needs no full-size picture.
        t = Clock::now();
        SDecodeAnswer answer;
        if (!DecodeFitted(engine, memory, answer)) {
            state.SkipWithError("decoding failed");
            return;
        }
        decodeMs += Since(t);

        t = Clock::now();
        const wxGraphicsBitmap fitBitmap = ScreenBitmap(answer.fitImage);
        bitmapMs += Since(t);
        benchmark::DoNotOptimize(fitBitmap.IsNull());
    }
    const double turns = double(state.iterations());
    state.counters["extract_ms"] = extractMs / turns;
    state.counters["decode_fit_ms"] = decodeMs / turns;
    state.counters["bitmap_ms"] = bitmapMs / turns;
}

// A spread's page: the pages above on end (3000 x 4000), two of which share
// the window side by side.
const std::string& TallPageBytes()
{
    static const std::string page = bench::EncodeJpeg(bench::PhotoLikeRgb(bench::kPageHeight, bench::kPageWidth, 37),
                                                      bench::kPageHeight, bench::kPageWidth, 90);
    return page;
}

// Tall pages, each with bytes of its own (a comment segment with its number).
const std::string& SpreadBook()
{
    static std::string path;
    if (!path.empty() || TallPageBytes().empty())
        return path;
    std::vector<bench::ZipItem> items(2 * (kWarmingPages + kTurnedPages));
    for (size_t i = 0; i < items.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04zu.jpg", i + 1);
        items[i].name = name;
        const char comment[8] = {char(0xFF), char(0xFE), 0, 6, char(i), char(i >> 8), 0, 0};
        items[i].content = TallPageBytes();
        items[i].content.insert(2, std::string(comment, 8));
    }
    const std::string file = bench::ScratchPath("spreads.zip");
    if (bench::WriteZip(file, items))
        path = file;
    return path;
}

// Answers of the orders submitted, taken as the viewer's engine takes them.
class AnswerWaiter
{
public:
    explicit AnswerWaiter(CDecoderEngine& decoders) : engine(decoders)
    {
        engine.SetNotify([this] {
            std::lock_guard<std::mutex> guard(lock);
            ready = true;
            wake.notify_one();
        });
    }
    ~AnswerWaiter() { engine.SetNotify(nullptr); }
    SDecodeAnswer Next()
    {
        SDecodeAnswer answer;
        while (!engine.TakeAnswer(answer)) {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(5), [this] { return ready; });
            ready = false;
        }
        return answer;
    }

private:
    CDecoderEngine& engine;
    std::mutex lock;
    std::condition_variable wake;
    bool ready = false;
};

// Both pages of the spread at once, each on a decoder of its own, with the
// keys the viewer's engine gives them: each made for its half of the window,
// and fitted again by the decoder that has its picture only when the sizes
// that come ask for another part. False when one failed.
bool DecodeSpread(CDecoderEngine& engine, AnswerWaiter& waiter, CKivMemIO (&memory)[2], SDecodeAnswer (&answers)[2])
{
    Spreads spreads;
    spreads.Reset(2);
    spreads.SetFirstAlone(false);
    PageKey key;
    key.area = wxSize(bench::kClientWidth, bench::kClientHeight);
    PageKey ordered[2];
    uint64_t tags[2] = {1000, 1001};
    const auto order = [&](int i, uint64_t after) {
        ordered[i] = SpreadPageKey(spreads, i, key);
        SDecodeOrder o = DecodeOrderFor(reinterpret_cast<const unsigned char*>(memory[i].GetMemBuf()),
                                        size_t(memory[i].GetSize()), ordered[i]);
        o.tag = tags[i];
        o.after = after;
        return engine.Submit(o);
    };
    const auto take = [&](int pending) {
        for (int n = 0; n < pending; ++n) {
            SDecodeAnswer answer = waiter.Next();
            if (!answer.ok || !answer.fitImage.IsOk())
                return false;
            const int i = answer.tag == tags[0] ? 0 : 1;
            spreads.SetSize(i, answer.size);
            answers[i] = answer;
        }
        return true;
    };
    for (int i = 0; i < 2; ++i)
        if (!order(i, 0))
            return false;
    if (!take(2))
        return false;
    // Both fitted again at once, each by the decoder that has its picture.
    int again = 0;
    for (int i = 0; i < 2; ++i) {
        if (SpreadPageKey(spreads, i, key) == ordered[i])
            continue;
        const uint64_t after = tags[i];
        tags[i] += 10;
        if (!order(i, after))
            return false;
        ++again;
    }
    return take(again);
}

// A cold turn to a spread of two 12-megapixel pages: both extracted, decoded
// and fitted together, and both bitmaps made, as PageTurn does for one page.
void SpreadTurn(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const std::string& path = SpreadBook();
    CKivUnZip zip;
    if (path.empty() || !zip.Open(path.c_str())) {
        state.SkipWithError("cannot make or open the book");
        return;
    }
    CDecoderEngine& engine = bench::Engine();
    if (!engine.IsRunning()) {
        state.SkipWithError("no decoder process could start");
        return;
    }
    engine.StartAll();
    AnswerWaiter waiter(engine);
    int page = 0;
    const auto extract = [&](CKivMemIO (&memory)[2]) {
        for (CKivMemIO& entry : memory)
            if (!zip.SetCurrentFile(page++) || !zip.ExtractCurrentFileTo(&entry))
                return false;
        return true;
    };
    for (int i = 0; i < kWarmingPages; ++i) {
        CKivMemIO memory[2];
        SDecodeAnswer answers[2];
        if (!extract(memory) || !DecodeSpread(engine, waiter, memory, answers)) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    double extractMs = 0, decodeMs = 0, bitmapMs = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        CKivMemIO memory[2];
        if (!extract(memory)) {
            state.SkipWithError("extraction failed");
            return;
        }
        extractMs += Since(t);

        t = Clock::now();
        SDecodeAnswer answers[2];
        if (!DecodeSpread(engine, waiter, memory, answers)) {
            state.SkipWithError("decoding failed");
            return;
        }
        decodeMs += Since(t);

        t = Clock::now();
        for (const SDecodeAnswer& answer : answers) {
            const wxGraphicsBitmap fitBitmap = ScreenBitmap(answer.fitImage);
            benchmark::DoNotOptimize(fitBitmap.IsNull());
        }
        bitmapMs += Since(t);
    }
    const double turns = double(state.iterations());
    state.counters["extract_ms"] = extractMs / turns;
    state.counters["decode_fit_ms"] = decodeMs / turns;
    state.counters["bitmap_ms"] = bitmapMs / turns;
}

// The first page a decoder makes after it starts, as at the viewer's start:
// its heap is new, so every page of the picture's memory is faulted in.
void FirstDecode(benchmark::State& state)
{
    const std::string& page = bench::PageBytes(bench::PageFormat::Jpeg);
    static const unsigned char kTiny[] = {'n', 'o', 'n', 'e'};
    for (auto _ : state) {
        state.PauseTiming();
        CDecoderEngine engine;
        SDecodeOrder ready;
        ready.bytes = kTiny;
        ready.size = sizeof(kTiny);
        SDecodeAnswer answer;
        // Started and said hello: the undecodable bytes only wait for that.
        if (page.empty() || !engine.Start(1) || (engine.DecodeNow(ready, answer), !engine.IsRunning())) {
            state.SkipWithError("no decoder process could start");
            return;
        }
        state.ResumeTiming();
        SDecodeOrder order;
        order.bytes = reinterpret_cast<const unsigned char*>(page.data());
        order.size = page.size();
        order.fitArea = wxSize(bench::kClientWidth, bench::kClientHeight);
        order.wantImage = false;
        if (!engine.DecodeNow(order, answer) || !answer.fitImage.IsOk()) {
            state.SkipWithError("decoding failed");
            return;
        }
        state.PauseTiming();
        engine.Stop();
        state.ResumeTiming();
    }
}

} // namespace

namespace bench {

bool HaveDisplay()
{
    return wxTheApp && wxTheApp->IsGUI();
}

CDecoderEngine& Engine()
{
    static CDecoderEngine engine;
    if (!engine.IsRunning())
        engine.Start();
    return engine;
}

std::string DistinctPage(PageFormat format, int n)
{
    std::string page = PageBytes(format);
    if (page.empty())
        return page;
    const char number[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    if (format == PageFormat::Jpeg) {
        // A comment segment right after the start of image.
        const char comment[4] = {char(0xFF), char(0xFE), 0, 6};
        page.insert(2, std::string(comment, 4) + std::string(number, 4));
    } else if (format == PageFormat::Avif) {
        // A free box after the others.
        page.append(std::string("\0\0\0\x0C" "free", 8) + std::string(number, 4));
    } else {
        // The container finds its parts by offset, and a RIFF file or a
        // codestream ends where it says: bytes after them are not read.
        page.append(number, 4);
    }
    return page;
}

const std::string& PageBytes(PageFormat format)
{
    static std::string pages[kPageFormats];
    static bool made[kPageFormats];
    const int i = int(format);
    if (!made[i]) {
        made[i] = true;
        const std::vector<unsigned char> rgb = PhotoLikeRgb(kPageWidth, kPageHeight, 31);
        switch (format) {
        case PageFormat::Jpeg:
            pages[i] = EncodeJpeg(rgb, kPageWidth, kPageHeight, 90);
            break;
        case PageFormat::JpegXR:
            pages[i] = EncodeJpegXR(rgb, kPageWidth, kPageHeight);
            break;
        // The codecs' own encoders at their usual settings, as converters
        // run them.
        case PageFormat::Webp:
            pages[i] = EncodeWithTool(rgb, kPageWidth, kPageHeight, "cwebp -quiet -q 85 {in} -o {out}");
            break;
        case PageFormat::Avif:
            pages[i] = EncodeWithTool(rgb, kPageWidth, kPageHeight,
                                      "convert {in} {in}.png && avifenc -s 8 --min 18 --max 28 {in}.png {out}.avif && "
                                      "rm {in}.png && mv {out}.avif {out}");
            break;
        case PageFormat::Jxl:
            pages[i] = EncodeWithTool(rgb, kPageWidth, kPageHeight, "cjxl {in} {out} -d 1 -e 3");
            break;
        }
    }
    return pages[i];
}

} // namespace bench

BENCHMARK_CAPTURE(PageTurn, Jpeg12MP, bench::PageFormat::Jpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnedPages);
BENCHMARK_CAPTURE(PageTurn, JpegXR12MP, bench::PageFormat::JpegXR)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnedPages);
BENCHMARK_CAPTURE(PageTurn, Webp12MP, bench::PageFormat::Webp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnedPages);
BENCHMARK_CAPTURE(PageTurn, Avif12MP, bench::PageFormat::Avif)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnedPages);
BENCHMARK_CAPTURE(PageTurn, Jxl12MP, bench::PageFormat::Jxl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnedPages);
BENCHMARK(SpreadTurn)->Name("PageTurn/Spread12MP")->Unit(benchmark::kMillisecond)->Iterations(kTurnedPages);
BENCHMARK(FirstDecode)->Name("PageTurn/FirstInNewDecoder")->Unit(benchmark::kMillisecond)->UseRealTime();
