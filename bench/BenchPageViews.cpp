// The page gallery and the continuous strip through the viewer's own frame
// and its decoder processes, on a 300-page book of 2-megapixel JPEG pages in
// a window of the page-turn benchmarks' size:
//
// Gallery/FirstScreen300: from T to the first screen of thumbnails made
// (every one's bitmap ready to paint), the book freshly opened each time.
//
// Gallery/GuiStall: the gallery moved down a screen every 100 ms to the end
// of the book while the thumbnails arrive, the event loop running as in the
// program; stall_max_ms is the GUI thread's longest stall (as
// PageTurn/GuiStall measures it), busy_max_ms the most processor time the
// thread used in one (its own work, beside what the machine's load adds),
// machine_max_ms the longest an idle thread was held up meanwhile (the
// machine's load alone).
//
// Continuous/GuiStall: the strip scrolled down a screen every 50 ms through
// the book while its pages arrive; the stall's figures as above,
// the most the strip's pages held (strip_MB) and the window process's peak
// resident size (peak_MB) beside the limit of pages kept (limit_MB).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "BenchPageTurn.h"
#include "BenchSupport.h"
#include "CanvasWnd.h"
#include "GalleryWnd.h"
#include "MainFrame.h"
#include "PageViews.h"
#include "StallProbe.h"
#include "StripWnd.h"
#include "TileEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kBookPages = 300;

// About 2 megapixels, as a scanned comic page.
const int kPageWidth = 1200;
const int kPageHeight = 1700;

// The book's pages, each with bytes of its own (a comment after the start of
// image), so that no decoder finds one it has just made.
const std::string& Book()
{
    static std::string path;
    if (!path.empty())
        return path;
    const std::string page =
        bench::EncodeJpeg(bench::PhotoLikeRgb(kPageWidth, kPageHeight, 17), kPageWidth, kPageHeight, 90);
    if (page.empty())
        return path;
    std::vector<bench::ZipItem> items(kBookPages);
    for (int i = 0; i < kBookPages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04d.jpg", i);
        items[size_t(i)].name = name;
        const char comment[8] = {char(0xFF), char(0xFE), 0, 6, char(i), char(i >> 8), 0, 0};
        items[size_t(i)].content = page.substr(0, 2) + std::string(comment, 8) + page.substr(2);
    }
    const std::string file = bench::ScratchPath("gallery300.zip");
    if (bench::WriteZip(file, items))
        path = file;
    return path;
}

void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

bool RunUntil(const std::function<bool()>& done, int ms = 30000)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        Pump();
        wxMilliSleep(1);
    }
    return true;
}

// The viewer's frame with the page-turn benchmarks' client area, its
// decoders started as the program starts them.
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
        RunUntil([canvas] { return canvas->GetLastSize() == canvas->GetSize(); }, 5000);
    }
    ~Viewer()
    {
        frame->Destroy();
        Pump();
    }
    MainFrame* operator->() const { return frame; }
    bool Ready() { return started && !Book().empty() && frame->OpenArhiveFile(Book()) && RunUntil([this] {
                              return frame->IsSettled();
                          }); }

private:
    MainFrame* frame;
    bool started = false;
};

void FirstScreen(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    Viewer viewer;
    if (!viewer.Ready()) {
        state.SkipWithError("cannot start the decoders, or make or open the book");
        return;
    }
    PageViews& views = viewer->GetPageViews();
    double tiles = 0;
    for (auto _ : state) {
        views.ToggleGallery();
        if (!RunUntil([&views] { return views.GetGalleryTiles().IsScreenMade(); })) {
            state.SkipWithError("the thumbnails did not come");
            return;
        }
        state.PauseTiming();
        tiles = views.GetGallery()->GetLastShown() - views.GetGallery()->GetFirstShown() + 1;
        views.ToggleGallery();
        // A fresh book: no thumbnail kept, the decoders idle.
        viewer->OpenArhiveFile(Book());
        RunUntil([&viewer] { return viewer->IsSettled(); });
        state.ResumeTiming();
    }
    state.counters["thumbnails"] = tiles;
}

void GuiStall(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    double stallMax = 0, stallMean = 0, busyMax = 0, machineMax = 0, seconds = 0;
    for (auto _ : state) {
        Viewer viewer;
        if (!viewer.Ready()) {
            state.SkipWithError("cannot start the decoders, or make or open the book");
            return;
        }
        PageViews& views = viewer->GetPageViews();
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        wxTimer mover;
        const Clock::time_point start = Clock::now();
        views.ToggleGallery();
        GalleryWnd* gallery = views.GetGallery();
        mover.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (gallery->GetSelected() + 1 < kBookPages) {
                wxKeyEvent key(wxEVT_KEY_DOWN);
                key.m_keyCode = WXK_PAGEDOWN;
                gallery->GetEventHandler()->ProcessEvent(key);
                return;
            }
            if (views.GetGalleryTiles().IsSettled())
                loop.Exit();
        });
        bench::StallProbe probe;
        mover.Start(100);
        loop.Run();
        mover.Stop();
        stallMax = probe.MaxMs();
        stallMean = probe.MeanMs();
        busyMax = probe.BusyMaxMs();
        machineMax = probe.MachineMaxMs();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["stall_max_ms"] = stallMax;
    state.counters["stall_mean_ms"] = stallMean;
    state.counters["busy_max_ms"] = busyMax;
    state.counters["machine_max_ms"] = machineMax;
    state.counters["run_s"] = seconds;
}

void ContinuousStall(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const double kMB = 1024.0 * 1024.0;
    double stallMax = 0, stallMean = 0, busyMax = 0, machineMax = 0, seconds = 0, stripMB = 0, peakMB = 0;
    for (auto _ : state) {
        Viewer viewer;
        if (!viewer.Ready()) {
            state.SkipWithError("cannot start the decoders, or make or open the book");
            return;
        }
        PageViews& views = viewer->GetPageViews();
        bench::ResetPeakResident();
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        wxTimer mover;
        const Clock::time_point start = Clock::now();
        views.SetContinuous(true);
        StripWnd* strip = views.GetStrip();
        size_t most = 0;
        mover.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            most = std::max(most, views.GetStripTiles().GetBytes());
            if (strip->CentrePage() + 1 < kBookPages) {
                wxKeyEvent key(wxEVT_KEY_DOWN);
                key.m_keyCode = WXK_PAGEDOWN;
                strip->GetEventHandler()->ProcessEvent(key);
                return;
            }
            if (views.GetStripTiles().IsSettled())
                loop.Exit();
        });
        bench::StallProbe probe;
        mover.Start(50);
        loop.Run();
        mover.Stop();
        stallMax = probe.MaxMs();
        stallMean = probe.MeanMs();
        busyMax = probe.BusyMaxMs();
        machineMax = probe.MachineMaxMs();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stripMB = double(most) / kMB;
        peakMB = double(bench::PeakResidentBytes()) / kMB;
    }
    state.counters["stall_max_ms"] = stallMax;
    state.counters["stall_mean_ms"] = stallMean;
    state.counters["busy_max_ms"] = busyMax;
    state.counters["machine_max_ms"] = machineMax;
    state.counters["run_s"] = seconds;
    state.counters["strip_MB"] = stripMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["limit_MB"] = double(PageViews::kStripLimit) / kMB;
}

} // namespace

BENCHMARK(FirstScreen)->Name("Gallery/FirstScreen300")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(GuiStall)->Name("Gallery/GuiStall")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(ContinuousStall)->Name("Continuous/GuiStall")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
