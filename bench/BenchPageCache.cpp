// Page turns through the viewer's own frame and its decoder processes:
//
// PageTurn/Cached: one turn to the next (or previous) page after the
// decoders have made it ahead, including the paint of the fitted copy.
// Compare with PageTurn/Jpeg12MP, the same page made cold.
//
// PageMemory/Book300Twice: a book of 300 pages of 12 megapixels paged through
// twice, the reader waiting for the decoders after every turn. Reports the
// viewer's resident size at the start (first page shown, pages beside it
// made), its peak, and at the end (back on the first page), the decoders'
// peaks added up and what they hold when idle at the end, and the peak of
// viewer and decoders together, all in MB, beside the limit of pages kept.
//
// PageTurn/GuiStall: a 40-page book of 12-megapixel pages, JPEG and JPEG XR
// mixed, turned every 100 ms with the pages ahead being made, the event loop
// running as in the program. A thread posts an event every millisecond; the
// longest wait of one before the loop served it is stall_max_ms.
#include "BenchPageTurn.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "BenchSupport.h"
#include "CanvasWnd.h"
#include "MainFrame.h"
#include "PageEngine.h"
#include "StallProbe.h"

namespace {

const double kMB = 1024.0 * 1024.0;

// A stored ZIP of `pages` copies of the JPEG page under their own names,
// each with bytes of its own.
std::string JpegBook(int pages)
{
    const std::string path = bench::ScratchPath("book" + std::to_string(pages) + ".zip");
    if (bench::PageBytes(bench::PageFormat::Jpeg).empty())
        return std::string();
    std::vector<bench::ZipItem> items(static_cast<size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04d.jpg", i);
        items[size_t(i)].name = name;
        items[size_t(i)].content = bench::DistinctPage(bench::PageFormat::Jpeg, i);
    }
    return bench::WriteZip(path, items) ? path : std::string();
}

// The decoders need the processor more than a waiting reader does.
void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(1);
}

// Runs the events until the decoders have made the page on show and those
// beside it (or the time runs out).
bool Settle(MainFrame* frame)
{
    const wxLongLong end = wxGetLocalTimeMillis() + 20000;
    while (!frame->IsSettled()) {
        if (wxGetLocalTimeMillis() > end)
            return false;
        Pump();
    }
    return true;
}

// The viewer's frame, shown with the benchmarks' client area.
class Viewer
{
public:
    Viewer() : frame(new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(800, 600)))
    {
        started = frame->StartDecoders();
        frame->Show(true);
        CanvasWnd* canvas = frame->GetCanvas();
        const wxSize border = canvas->GetSize() - canvas->GetClientSize();
        frame->SetClientSize(bench::kClientWidth + border.x, bench::kClientHeight + border.y);
        const wxLongLong end = wxGetLocalTimeMillis() + 5000;
        while (canvas->GetLastSize() != canvas->GetSize() && wxGetLocalTimeMillis() < end)
            Pump();
    }
    ~Viewer()
    {
        frame->Destroy();
        Pump();
    }
    MainFrame* operator->() const { return frame; }
    MainFrame* get() const { return frame; }
    bool Started() const { return started; }

private:
    MainFrame* frame;
    bool started = false;
};

void PageTurnCached(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const int pages = 6;
    static const std::string book = JpegBook(pages);
    Viewer viewer;
    if (!viewer.Started() || book.empty() || !viewer->OpenArhiveFile(book) || !Settle(viewer.get())) {
        state.SkipWithError("cannot start the decoders, or make, open or prepare the book");
        return;
    }
    const unsigned hitsBefore = viewer->GetPageEngine().GetHits();
    int step = 1;
    for (auto _ : state) {
        const int page = viewer->GetCurrentPage();
        if (page + step < 0 || page + step >= pages)
            step = -step;
        viewer->MovePage(page + step);
        state.PauseTiming();
        const bool settled = Settle(viewer.get());
        state.ResumeTiming();
        if (!settled) {
            state.SkipWithError("the decoders did not make the pages");
            return;
        }
    }
    // Every turn must have found its page made ahead.
    if (viewer->GetPageEngine().GetHits() - hitsBefore != state.iterations())
        state.SkipWithError("a turn found its page not made");
}

void PageMemory(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const int pages = 300;
    const std::string book = JpegBook(pages);
    double startMB = 0, peakMB = 0, endMB = 0, pageMB = 0, decodersPeakMB = 0, decodersIdleMB = 0;
    for (auto _ : state) {
        Viewer viewer;
        if (!viewer.Started() || book.empty() || !viewer->OpenArhiveFile(book) || !Settle(viewer.get())) {
            state.SkipWithError("cannot start the decoders, or make, open or prepare the book");
            return;
        }
        pageMB = double(viewer->GetPageEngine().GetBytes()) / std::max(1, viewer->GetPageEngine().GetPageCount()) / kMB;
        startMB = double(bench::ResidentBytes()) / kMB;
        bench::ResetPeakResident();
        for (int round = 0; round < 2; ++round) {
            viewer->MovePage(0);
            for (int page = 1; page < pages; ++page) {
                viewer->MovePage(page);
                if (!Settle(viewer.get())) {
                    state.SkipWithError("the decoders did not make the pages");
                    return;
                }
            }
        }
        viewer->MovePage(0);
        Settle(viewer.get());
        peakMB = double(bench::PeakResidentBytes()) / kMB;
        endMB = double(bench::ResidentBytes()) / kMB;
        decodersPeakMB = 0;
        decodersIdleMB = 0;
        for (int pid : viewer->GetPageEngine().Decoders().GetDecoderPids()) {
            decodersPeakMB += double(bench::PeakResidentBytesOf(pid)) / kMB;
            decodersIdleMB += double(bench::ResidentBytesOf(pid)) / kMB;
        }
    }
    state.counters["start_MB"] = startMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["end_MB"] = endMB;
    state.counters["decoders_peak_MB"] = decodersPeakMB;
    state.counters["decoders_idle_MB"] = decodersIdleMB;
    // At most: the peaks need not fall at the same moment.
    state.counters["total_peak_MB"] = peakMB + decodersPeakMB;
    state.counters["cache_MB"] = double(PageEngine::kDefaultLimit) / kMB;
    state.counters["page_MB"] = pageMB;
}

// A book of pages JPEG, JPEG, JPEG XR, ... under their own names.
std::string MixedBook(int pages)
{
    const std::string path = bench::ScratchPath("mixed" + std::to_string(pages) + ".zip");
    if (bench::PageBytes(bench::PageFormat::Jpeg).empty() || bench::PageBytes(bench::PageFormat::JpegXR).empty())
        return std::string();
    std::vector<bench::ZipItem> items(static_cast<size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        const bool xr = i % 3 == 2;
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04d.%s", i, xr ? "wdp" : "jpg");
        items[size_t(i)].name = name;
        items[size_t(i)].content = bench::DistinctPage(xr ? bench::PageFormat::JpegXR : bench::PageFormat::Jpeg, i);
    }
    return bench::WriteZip(path, items) ? path : std::string();
}

void GuiStall(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const int pages = 40;
    static const std::string book = MixedBook(pages);
    using Clock = std::chrono::steady_clock;
    double stallMax = 0, stallMean = 0, turnMs = 0;
    for (auto _ : state) {
        Viewer viewer;
        if (!viewer.Started() || book.empty() || !viewer->OpenArhiveFile(book) || !Settle(viewer.get())) {
            state.SkipWithError("cannot start the decoders, or make, open or prepare the book");
            return;
        }
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        wxTimer turner;
        const Clock::time_point start = Clock::now();
        turner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (viewer->GetCurrentPage() + 1 < pages) {
                viewer->MovePage(viewer->GetCurrentPage() + 1);
                return;
            }
            if (viewer->IsSettled())
                loop.Exit();
        });
        bench::StallProbe probe;
        turner.Start(100);
        loop.Run();
        turner.Stop();
        stallMax = probe.MaxMs();
        stallMean = probe.MeanMs();
        turnMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / (pages - 1);
    }
    state.counters["stall_max_ms"] = stallMax;
    state.counters["stall_mean_ms"] = stallMean;
    state.counters["turn_ms"] = turnMs;
}

} // namespace

BENCHMARK(PageTurnCached)->Name("PageTurn/Cached")->Unit(benchmark::kMillisecond);
BENCHMARK(PageMemory)->Name("PageMemory/Book300Twice")->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1);
BENCHMARK(GuiStall)->Name("PageTurn/GuiStall")->Unit(benchmark::kSecond)->Iterations(1);
