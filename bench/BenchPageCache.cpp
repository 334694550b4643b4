// Page turns through the viewer's own frame with its page cache:
//
// PageTurn/Cached: one turn to the next (or previous) page after the idle
// time has prepared it, including the paint of the fitted copy. Compare with
// PageTurn/Jpeg12MP, the same page made cold.
//
// PageMemory/Book300Twice: a book of 300 pages of 12 megapixels paged through
// twice, the reader waiting for the idle time after every turn. Reports the
// resident size at the start (first page shown, cache filled), its peak, and
// at the end (back on the first page), all in MB, beside the cache's limit.
#include "BenchPageTurn.h"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/utils.h>

#include "BenchSupport.h"
#include "CanvasWnd.h"
#include "MainFrame.h"
#include "PageCache.h"

namespace {

const double kMB = 1024.0 * 1024.0;

// A stored ZIP of `pages` copies of the JPEG page under their own names.
std::string JpegBook(int pages)
{
    const std::string path = bench::ScratchPath("book" + std::to_string(pages) + ".zip");
    const std::string& page = bench::PageBytes(bench::PageFormat::Jpeg);
    if (page.empty())
        return std::string();
    std::vector<bench::ZipItem> items(static_cast<size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/%04d.jpg", i);
        items[size_t(i)].name = name;
        items[size_t(i)].content = page;
    }
    return bench::WriteZip(path, items) ? path : std::string();
}

void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

// Runs idle time until the cache has prepared the pages beside the current
// one (or the time runs out).
bool Settle(MainFrame* frame)
{
    const wxLongLong end = wxGetLocalTimeMillis() + 20000;
    while (!frame->GetPageCache().IsDone(frame->GetCurrentPage(), frame->GetPageCount())) {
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

private:
    MainFrame* frame;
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
    if (book.empty() || !viewer->OpenArhiveFile(book) || !Settle(viewer.get())) {
        state.SkipWithError("cannot make, open or prepare the book");
        return;
    }
    const unsigned hitsBefore = viewer->GetPageCache().GetHits();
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
            state.SkipWithError("the idle time did not prepare the pages");
            return;
        }
    }
    // Every turn must have been served by the cache.
    if (viewer->GetPageCache().GetHits() - hitsBefore != state.iterations())
        state.SkipWithError("a turn missed the cache");
}

void PageMemory(benchmark::State& state)
{
    if (!bench::HaveDisplay()) {
        state.SkipWithError("bitmaps need a display (run under xvfb-run)");
        return;
    }
    const int pages = 300;
    const std::string book = JpegBook(pages);
    double startMB = 0, peakMB = 0, endMB = 0, pageMB = 0;
    for (auto _ : state) {
        Viewer viewer;
        if (book.empty() || !viewer->OpenArhiveFile(book) || !Settle(viewer.get())) {
            state.SkipWithError("cannot make, open or prepare the book");
            return;
        }
        {
            PreparedPicture shown;
            viewer->GetCanvas()->GetShownPicture(shown);
            pageMB = double(shown.Bytes()) / kMB;
        }
        startMB = double(bench::ResidentBytes()) / kMB;
        bench::ResetPeakResident();
        for (int round = 0; round < 2; ++round) {
            viewer->MovePage(0);
            for (int page = 1; page < pages; ++page) {
                viewer->MovePage(page);
                if (!Settle(viewer.get())) {
                    state.SkipWithError("the idle time did not prepare the pages");
                    return;
                }
            }
        }
        viewer->MovePage(0);
        Settle(viewer.get());
        peakMB = double(bench::PeakResidentBytes()) / kMB;
        endMB = double(bench::ResidentBytes()) / kMB;
    }
    state.counters["start_MB"] = startMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["end_MB"] = endMB;
    state.counters["cache_MB"] = double(PageCache::kDefaultLimit) / kMB;
    state.counters["page_MB"] = pageMB;
}

} // namespace

BENCHMARK(PageTurnCached)->Name("PageTurn/Cached")->Unit(benchmark::kMillisecond);
BENCHMARK(PageMemory)->Name("PageMemory/Book300Twice")->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1);
