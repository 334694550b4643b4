#include "BookOpener.h"

#include <atomic>

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/evtloopsrc.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "EarlyStart.h"
#include "KivPictureKinds.h"
#include "RemoteArchive.h"

namespace
{
// Shorter opens say nothing in the status bar.
constexpr int kSlowMilliseconds = 200;

// The user's input while a book opens: Escape gives the open up; the rest
// is dropped, so that no key, click, wheel or menu command starts anything
// (another open, above all) before it ends.
class InputHold : public wxEventFilter
{
public:
    explicit InputHold(BookOpener& opener) : opener(opener) { wxEvtHandler::AddFilter(this); }
    ~InputHold() override { wxEvtHandler::RemoveFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (event.IsKindOf(wxCLASSINFO(wxKeyEvent))) {
            if ((type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) &&
                static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE)
                opener.GiveUp();
            return Event_Processed;
        }
        if (event.IsKindOf(wxCLASSINFO(wxMouseEvent)) || type == wxEVT_MENU || type == wxEVT_CONTEXT_MENU)
            return Event_Processed;
        return Event_Skip;
    }

private:
    BookOpener& opener;
};

// Ends the waiting loop once the worker says it is done.
class DoneWatch : public wxEventLoopSourceHandler
{
public:
    DoneWatch(int fd, wxEventLoopBase& loop) : fd(fd), loop(loop) {}

    void OnReadWaiting() override
    {
        eventfd_t count = 0;
        eventfd_read(fd, &count);
        // A second Exit would end the loop around this one too.
        if (!exited) {
            exited = true;
            loop.Exit();
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    int fd;
    wxEventLoopBase& loop;
    bool exited = false;
};

} // namespace

// Shared by the caller and the worker: either may go first.
struct BookOpener::Work
{
    Work() : stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), done(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Work()
    {
        for (const int fd : {stop, done})
            if (fd >= 0)
                close(fd);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // Readable once the open is given up: the reader's waits watch it.
    const int stop;
    // Readable once the worker is done.
    const int done;
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    // Set before the worker starts.
    wxString path;
    // Set by the worker before finished.
    SOpened opened;
};

BookOpener::BookOpener(const wxString& path) : work(std::make_shared<Work>())
{
    work->path = path;
    if (work->stop < 0 || work->done < 0) {
        work->opened.path = path;
        work->opened.error = KIV_ERR_READER_FAILED;
        work->finished = true;
        return;
    }
    std::thread(Run, work).detach();
}

BookOpener::~BookOpener()
{
    // The worker ends by itself, soon, and drops what it opened.
    if (!work->finished)
        GiveUp();
}

void BookOpener::Run(std::shared_ptr<Work> work)
{
    SOpened& opened = work->opened;
    opened.path = work->path;
    // The book given at start, opened while the window was being built.
    if ((opened.archive = EarlyStart::TakeOpenedBook(opened.path))) {
        work->finished.store(true, std::memory_order_release);
        eventfd_write(work->done, 1);
        return;
    }
    // A picture, not an archive by its bytes, opens the folder it is in at
    // that picture.
    if (wxFileExists(opened.path) && Kiv_IsPictureName(opened.path.ToStdWstring()) &&
        CRemoteArchive::CheckFileFormat(opened.path.wc_str(), work->stop) == KIV_KIND_UNKNOWN &&
        !work->stopped) {
        wxFileName file(opened.path);
        file.MakeAbsolute();
        opened.picture = file.GetFullName();
        opened.path = file.GetPath();
    }
    if (!work->stopped) {
        auto archive = std::make_shared<CRemoteArchive>();
        if (archive->Open(opened.path.wc_str(), nullptr, work->stop))
            opened.archive = std::move(archive);
        else
            opened.error = archive->GetLastError();
    }
    work->finished.store(true, std::memory_order_release);
    eventfd_write(work->done, 1);
}

void BookOpener::GiveUp()
{
    givenUp = true;
    work->stopped = true;
    if (work->stop >= 0)
        eventfd_write(work->stop, 1);
}

BookOpener::SOpened BookOpener::Wait(const std::function<void()>& slow)
{
    if (!work->finished.load(std::memory_order_acquire)) {
        InputHold hold(*this);
        wxGUIEventLoop loop;
        DoneWatch watch(work->done, loop);
        std::unique_ptr<wxEventLoopSource> source(
            wxEventLoopBase::AddSourceForFD(work->done, &watch, wxEVENT_SOURCE_INPUT));
        wxTimer slowTimer;
        slowTimer.Bind(wxEVT_TIMER, [&slow](wxTimerEvent&) { slow(); });
        slowTimer.StartOnce(kSlowMilliseconds);
        if (source)
            loop.Run();
        // Without the watch the open blocks, as it would on this thread.
        while (!work->finished.load(std::memory_order_acquire))
            wxMilliSleep(10);
    }
    SOpened opened = work->opened;
    // An open that ended as it was given up is dropped all the same.
    if (givenUp)
        opened.archive.reset();
    return opened;
}
