#include "EarlyStart.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <wx/filename.h>

#include "DecoderEngine.h"
#include "DecoderSpawn.h"
#include "KivIO.h"
#include "KivPictureKinds.h"
#include "PageOrder.h"
#include "RemoteArchive.h"
#include "Settings.h"

namespace
{
std::unique_ptr<CDecoderEngine> g_decoders;

// Far from the page engine's own tags, which count up from 1.
constexpr uint64_t kFirstPageTag = ~uint64_t(0);

// The first page ordered: its book (full path) and entry. Written by the
// thread that orders it, read once that thread is joined.
wxString g_firstBook;
int g_firstEntry = -1;
// A book read fast has its first page ordered long before the window
// wants the decoders; a slow or hung one is given up after this, so that
// the window does not wait for it.
constexpr auto kOrderingWait = std::chrono::milliseconds(500);

// Ends before the decoders it orders from go, however the program ends.
struct Ordering
{
    std::thread thread;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // Readable once the order is given up: its reader's waits watch it.
    int stop = -1;
    ~Ordering() { Join(); }
    void Start(const wxString& book, CDecoderEngine* decoders);
    void Join()
    {
        if (!thread.joinable())
            return;
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!ended.wait_for(guard, kOrderingWait, [this] { return done; }) && stop >= 0)
                eventfd_write(stop, 1);
        }
        thread.join();
        if (stop >= 0)
            close(stop);
        stop = -1;
    }
} g_ordering;

void Order(const wxString& book, CDecoderEngine* decoders, int stop)
{
    wxFileName full(book);
    full.MakeAbsolute();
    Settings settings;
    settings.Load(Settings::DefaultPath());
    CRemoteArchive archive;
    if (!archive.Open(book.wc_str(), nullptr, stop) || !archive.GetExtractor())
        return;
    if (archive.GetReader())
        archive.GetReader()->Connection().SetStop(stop);
    PageOrder pages;
    std::vector<std::wstring> extensions;
    pages.Build(archive.GetFileList(), settings, extensions);
    const int entry = pages.EntryOf(pages.StartPage(settings, full.GetFullPath()));
    if (entry < 0 || entry >= archive.GetFileList()->GetCount())
        return;
    archive.GetExtractor()->SetCurrentFile(entry);
    CKivMemIO memory;
    if (!archive.GetExtractor()->ExtractCurrentFileTo(&memory))
        return;
    // Decoded and kept only: the area to fit to is not known yet.
    SDecodeOrder order;
    order.tag = kFirstPageTag;
    order.bytes = reinterpret_cast<const unsigned char*>(memory.GetMemBuf());
    order.size = size_t(memory.GetSize());
    order.wantImage = false;
    SKivFileInfo* info = archive.GetFileList()->GetAt(entry);
    if (info && info->GetFileNameW())
        order.named = Kiv_PictureKindOfName(info->GetFileNameW());
    // As the page will be asked for, so that the decoder only fits it then.
    order.colourManaged = settings.Get(VIEW_COLOUR_MANAGED);
    if (!decoders->Submit(order))
        return;
    g_firstBook = full.GetFullPath();
    g_firstEntry = entry;
}

void Ordering::Start(const wxString& book, CDecoderEngine* decoders)
{
    done = false;
    stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread([this, book, decoders] {
        Order(book, decoders, stop);
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        ended.notify_all();
    });
}

} // namespace

namespace EarlyStart
{

void Begin()
{
    g_ordering.Join();
    Settings settings;
    settings.Load(Settings::DefaultPath());
    const int count = settings.GetDecoders() > 0 ? settings.GetDecoders() : CDecoderEngine::DefaultCount();
    g_decoders.reset(new CDecoderEngine);
    // zk8v may have started the first one already.
    SSpawnedDecoder handed;
    const bool started =
        TakeHandedOverDecoder(handed) ? g_decoders->TakeOver(handed, count) : g_decoders->StartOne(count);
    if (!started)
        g_decoders.reset();
}

void OrderFirstPage(const wxString& book)
{
    g_ordering.Join();
    g_firstBook.clear();
    g_firstEntry = -1;
    if (!g_decoders)
        return;
    // Reading the book and its page takes tens of milliseconds the window
    // need not wait for.
    g_ordering.Start(book, g_decoders.get());
}

uint64_t TakeFirstPage(const wxString& book, int entry)
{
    g_ordering.Join();
    const bool same = !g_firstBook.empty() && book == g_firstBook && entry == g_firstEntry;
    g_firstBook.clear();
    g_firstEntry = -1;
    return same ? kFirstPageTag : 0;
}

std::unique_ptr<CDecoderEngine> TakeDecoders()
{
    g_ordering.Join();
    return std::move(g_decoders);
}

} // namespace EarlyStart
