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
#include "EntryReader.h"
#include "KivPictureKinds.h"
#include "PageOrder.h"
#include "RemoteArchive.h"
#include "Settings.h"

namespace
{
std::unique_ptr<CDecoderEngine> g_decoders;

// Far from the page engine's own tags, which count up from 1.
constexpr uint64_t kFirstPageTag = ~uint64_t(0);

// What the first page's thread leaves, read once that thread is joined:
// the book as given and opened, for the window's open to take over, and
// the page ordered (its book's full path, entry and bytes).
wxString g_givenBook;
std::shared_ptr<CRemoteArchive> g_openedBook;
wxString g_firstBook;
int g_firstEntry = -1;
std::shared_ptr<const EntryMemory> g_firstMemory;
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
    // The window's thread and the one opening its book may both join;
    // held while what the thread left is taken.
    std::mutex joining;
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

// Opens book as the window will and orders the page it will open at.
void Order(const wxString& book, CDecoderEngine* decoders, int stop)
{
    wxFileName full(book);
    full.MakeAbsolute();
    Settings settings;
    settings.Load(Settings::DefaultPath());
    auto archive = std::make_shared<CRemoteArchive>();
    if (!archive->Open(book.wc_str(), nullptr, stop) || !archive->GetExtractor())
        return;
    CReaderExtractor* reader = archive->GetReader();
    if (reader)
        reader->Connection().SetStop(stop);
    // The stop descriptor is closed once this thread is joined.
    struct Release
    {
        CReaderExtractor* reader;
        ~Release()
        {
            if (reader)
                reader->Connection().SetStop(-1);
        }
    } release{reader};
    g_givenBook = book;
    g_openedBook = archive;
    PageOrder pages;
    std::vector<std::wstring> extensions;
    pages.Build(archive->GetFileList(), settings, extensions);
    const int entry = pages.EntryOf(pages.StartPage(settings, full.GetFullPath()));
    if (entry < 0 || entry >= archive->GetFileList()->GetCount())
        return;
    int error = KIV_ERR_NONE;
    std::shared_ptr<const EntryMemory> memory = EntryReader::ReadInto(*archive, entry, error);
    if (!memory)
        return;
    // Decoded and kept only: the area to fit to is not known yet.
    SDecodeOrder order;
    order.tag = kFirstPageTag;
    order.entry = memory;
    order.wantImage = false;
    SKivFileInfo* info = archive->GetFileList()->GetAt(entry);
    if (info && info->GetFileNameW())
        order.named = Kiv_PictureKindOfName(info->GetFileNameW());
    // As the page will be asked for, so that the decoder only fits it then.
    order.colourManaged = settings.Get(VIEW_COLOUR_MANAGED);
    if (!decoders->Submit(order))
        return;
    g_firstBook = full.GetFullPath();
    g_firstEntry = entry;
    g_firstMemory = std::move(memory);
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
    std::lock_guard<std::mutex> joined(g_ordering.joining);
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
    std::lock_guard<std::mutex> joined(g_ordering.joining);
    g_ordering.Join();
    g_givenBook.clear();
    g_openedBook.reset();
    g_firstBook.clear();
    g_firstEntry = -1;
    g_firstMemory.reset();
    if (!g_decoders)
        return;
    // Reading the book and its page takes tens of milliseconds the window
    // need not wait for.
    g_ordering.Start(book, g_decoders.get());
}

std::shared_ptr<CRemoteArchive> TakeOpenedBook(const wxString& book)
{
    std::lock_guard<std::mutex> joined(g_ordering.joining);
    g_ordering.Join();
    std::shared_ptr<CRemoteArchive> opened = std::move(g_openedBook);
    g_openedBook.reset();
    const bool same = !g_givenBook.empty() && book == g_givenBook;
    g_givenBook.clear();
    return same ? opened : nullptr;
}

SFirstPage TakeFirstPage(const wxString& book, int entry)
{
    std::lock_guard<std::mutex> joined(g_ordering.joining);
    g_ordering.Join();
    SFirstPage first;
    if (!g_firstBook.empty() && book == g_firstBook && entry == g_firstEntry) {
        first.tag = kFirstPageTag;
        first.entry = g_firstMemory;
    }
    g_firstBook.clear();
    g_firstEntry = -1;
    g_firstMemory.reset();
    // A book opened at start that the window did not take is let go.
    g_givenBook.clear();
    g_openedBook.reset();
    return first;
}

std::unique_ptr<CDecoderEngine> TakeDecoders()
{
    std::lock_guard<std::mutex> joined(g_ordering.joining);
    g_ordering.Join();
    return std::move(g_decoders);
}

} // namespace EarlyStart
