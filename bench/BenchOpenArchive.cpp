// Paging through a solid 7z book of 200 JPEG pages of 2 megapixels through
// a reader process, as the viewer and zk8tool read books, against extracting the whole archive once with
// libarchive alone. Paging forward must cost no more than 1.5 times the
// whole extraction: the reader reads on instead of starting over per page.
// The book is made with 7z when the benchmark first runs.
//
// Solid7zGuiStall: the viewer's frame, its decoders started, opens the book
// and turns a page every 30 ms to its end, the event loop running as in the
// program; stall_max_ms is the GUI thread's longest stall over the turns
// (StallProbe), open_ms how long the open itself held it.

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include "BenchPageTurn.h"
#include "KivIO.h"
#include "MainFrame.h"
#include "RemoteArchive.h"
#include "StallProbe.h"

namespace {

const int kPages = 200;
const int kWidth = 1632;
const int kHeight = 1224;

// The book's path, or empty when 7z is missing or fails.
const std::string& SolidBook()
{
    static std::string path;
    static bool tried = false;
    if (tried)
        return path;
    tried = true;
    if (std::system("command -v 7z >/dev/null 2>&1") != 0)
        return path;
    const std::string folder = bench::ScratchPath("solid7z");
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0)
        return path;
    // Pages differ from one another, so no page repeats an earlier one.
    for (int i = 0; i < kPages; ++i) {
        const std::string jpeg =
            bench::EncodeJpeg(bench::PhotoLikeRgb(kWidth, kHeight, unsigned(1000 + i)), kWidth, kHeight, 85);
        char name[64];
        std::snprintf(name, sizeof name, "/page%03d.jpg", i + 1);
        FILE* f = std::fopen((folder + name).c_str(), "wb");
        if (!f || jpeg.empty() || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) {
            if (f)
                std::fclose(f);
            return path;
        }
        std::fclose(f);
    }
    const std::string book = bench::ScratchPath("solid.cb7");
    const std::string command =
        "cd '" + folder + "' && 7z a -bd -m0=LZMA2 -mx=5 -ms=on '" + book + "' . >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
        path = book;
    return path;
}

// The whole archive once, entry by entry into memory, by libarchive alone.
void Solid7zWhole(benchmark::State& state)
{
    const std::string& book = SolidBook();
    if (book.empty()) {
        state.SkipWithError("7z is needed to make the book");
        return;
    }
    std::vector<char> buffer;
    long long bytes = 0;
    for (auto _ : state) {
        struct archive* a = archive_read_new();
        archive_read_support_filter_all(a);
        archive_read_support_format_all(a);
        if (archive_read_open_filename(a, book.c_str(), 65536) != ARCHIVE_OK) {
            archive_read_free(a);
            state.SkipWithError("libarchive cannot open the book");
            return;
        }
        struct archive_entry* entry;
        int pages = 0;
        bytes = 0;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            buffer.resize(size_t(archive_entry_size(entry)));
            size_t done = 0;
            for (la_ssize_t n; done < buffer.size() &&
                               (n = archive_read_data(a, buffer.data() + done, buffer.size() - done)) > 0;)
                done += size_t(n);
            benchmark::DoNotOptimize(buffer.data());
            bytes += (long long)done;
            ++pages;
        }
        archive_read_free(a);
        if (pages != kPages) {
            state.SkipWithError("the book has another page count");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Pages in the order `order` gives, each into memory, through the reader
// process as the viewer uses it.
template <class Order>
void Page(benchmark::State& state, Order order)
{
    const std::string& book = SolidBook();
    if (book.empty()) {
        state.SkipWithError("7z is needed to make the book");
        return;
    }
    const std::wstring wide(book.begin(), book.end());
    for (auto _ : state) {
        CRemoteArchive man;
        if (!man.Open(wide.c_str()) || man.GetFileList()->GetCount() != kPages) {
            state.SkipWithError("the manager cannot open the book");
            return;
        }
        IKivExtractor* reader = man.GetExtractor();
        for (int page : order()) {
            reader->SetCurrentFile(page);
            CKivMemIO memory;
            if (!reader->ExtractCurrentFileTo(&memory)) {
                state.SkipWithError("a page failed");
                return;
            }
            benchmark::DoNotOptimize(memory.GetMemBuf());
        }
    }
}

std::vector<int> Forward()
{
    std::vector<int> order;
    for (int i = 0; i < kPages; ++i)
        order.push_back(i);
    return order;
}

// What the viewer's page cache asks for at every turn: the page, the next
// one and the previous one.
std::vector<int> WithNeighbours()
{
    std::vector<int> order;
    for (int i = 0; i < kPages; ++i) {
        order.push_back(i);
        if (i + 1 < kPages)
            order.push_back(i + 1);
        if (i > 0)
            order.push_back(i - 1);
    }
    return order;
}

void Solid7zPaging(benchmark::State& state)
{
    Page(state, Forward);
}

void Solid7zPagingWithNeighbours(benchmark::State& state)
{
    Page(state, WithNeighbours);
}

void Solid7zGuiStall(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    if (!bench::HaveDisplay()) {
        state.SkipWithError("the frame needs a display (run under xvfb-run)");
        return;
    }
    const std::string& book = SolidBook();
    if (book.empty()) {
        state.SkipWithError("7z is needed to make the book");
        return;
    }
    double stallMax = 0, busyMax = 0, openMs = 0;
    for (auto _ : state) {
        MainFrame* frame = new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(800, 600));
        if (!frame->StartDecoders()) {
            frame->Destroy();
            state.SkipWithError("cannot start the decoders");
            return;
        }
        frame->Show(true);
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        const Clock::time_point start = Clock::now();
        const bool opened = frame->OpenArhiveFile(wxString::FromUTF8(book));
        openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!opened || frame->GetPageCount() != kPages) {
            frame->Destroy();
            state.SkipWithError("the frame cannot open the book");
            return;
        }
        bench::StallProbe probe;
        wxTimer turner;
        turner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (frame->GetCurrentPage() + 1 < kPages)
                frame->MovePage(frame->GetCurrentPage() + 1);
            else if (frame->IsSettled())
                loop.Exit();
        });
        turner.Start(30);
        loop.Run();
        turner.Stop();
        stallMax = probe.MaxMs();
        busyMax = probe.BusyMaxMs();
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    state.counters["stall_max_ms"] = stallMax;
    state.counters["busy_max_ms"] = busyMax;
    state.counters["open_ms"] = openMs;
}

} // namespace

BENCHMARK(Solid7zWhole)->Name("OpenArchive/Solid7zWhole")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Solid7zPaging)->Name("OpenArchive/Solid7zPaging")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Solid7zPagingWithNeighbours)
    ->Name("OpenArchive/Solid7zPagingWithNeighbours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(Solid7zGuiStall)->Name("OpenArchive/Solid7zGuiStall")->Unit(benchmark::kMillisecond)->Iterations(1);
