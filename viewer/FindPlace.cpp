/*
 * Carries out the frame's commands for moving about in a book: page jumps, bookmarks, book
 * information, the slideshow and the magnifier. Each command reads the frame's current page and
 * settings and moves through MovePage or OpenArhiveFile, so no page position is kept here. Work
 * done on other threads comes back as thread events: the ComicInfo.xml read goes through the
 * Relay, the lens pictures through a callback that queues an event. BookOpened and BookClosed
 * raise comicSerial, by which a late ComicInfo.xml answer is recognised and dropped. Bookmarks
 * live in the settings, and the menu is refilled after each change to them made here.
 */
#include "FindPlace.h"

#include <mutex>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "BookInfoDialog.h"
#include "BookmarksDialog.h"
#include "CanvasWnd.h"
#include "GoToPageDialog.h"
#include "KivIO.h"
#include "LensPictures.h"
#include "Magnifier.h"
#include "MainFrame.h"

namespace
{
// The lens's answers and the ComicInfo.xml read reach the GUI thread as
// thread events with these ids.
const int kLensAnswerId = wxID_HIGHEST + 40;
const int kComicInfoId = wxID_HIGHEST + 41;
} // namespace

// Lets the reading thread post to a FindPlace that may already be gone. Callbacks share ownership
// of the Relay, so its lock outlives the owner it guards.
struct FindPlace::Relay
{
    std::mutex lock;
    FindPlace* owner;

    // Takes ownership of event: it goes into the owner's queue, or is deleted when there is no
    // owner left.
    void Post(wxThreadEvent* event)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (owner)
            owner->QueueEvent(event);
        else
            delete event;
    }
};

FindPlace::FindPlace(MainFrame* owner)
    : frame(owner),
      relay(new Relay{{}, this}),
      slideshow(this),
      lensPictures(new LensPictures([this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kLensAnswerId)); })),
      magnifier(nullptr),
      menu(nullptr),
      fixedItems(0)
{
    // Bound on the frame, where the menu's commands arrive. The range covers 30 ids,
    // ID_BOOKMARK_FIRST to ID_BOOKMARK_FIRST + 29, one for each bookmark the menu can list.
    frame->Bind(wxEVT_MENU, &FindPlace::OnBookmark, this, ID_BOOKMARK_FIRST, ID_BOOKMARK_FIRST + kMenuBookmarks - 1);
    Bind(wxEVT_TIMER, &FindPlace::OnTimer, this);
    Bind(wxEVT_THREAD, &FindPlace::OnLensAnswer, this, kLensAnswerId);
    Bind(wxEVT_THREAD, &FindPlace::OnComicInfo, this, kComicInfoId);
    lensPictures->SetReader([this](int page, const SDecodeOrder& order,
                                   wxString& why) { return frame->ReadPage(page, order, why); },
                            [this](uint64_t tag) { frame->entryReader.Cancel(tag); },
                            [this](int page) { return frame->NamedKind(page); });
}

// The lens's pictures go before the decoders they use (the frame's, which
// outlive this).
FindPlace::~FindPlace()
{
    slideshow.Stop();
    // The magnifier was given a plain pointer to lensPictures, so it goes first.
    if (magnifier)
        magnifier->Destroy();
    lensPictures.reset();
    // With the lock held, a Post on the reading thread has either queued its event already or will
    // find owner null and delete it.
    std::lock_guard<std::mutex> guard(relay->lock);
    relay->owner = nullptr;
}

// ---- Go to page ----

bool FindPlace::GoToPage(long number)
{
    const int count = frame->GetPageCount();
    if (count <= 0) {
        frame->ShowStatus(wxT("Open a book first: Go to page turns to a page of it."));
        return false;
    }
    // number counts from 1 and page from 0. In a book of 10 pages, 3 gives page 2 without a
    // notice, 0 gives page 0 and 12 gives page 9, both with a notice. The cast is reached only for
    // 1 to count, which fits an int.
    const int page = number < 1 ? 0 : number > count ? count - 1 : static_cast<int>(number - 1);
    frame->MovePage(page);
    if (page != number - 1)
        frame->ShowNotice(wxString::Format(wxT("There is no page %ld: the pages are 1 to %d, so page %d is shown."),
                                           number, count, page + 1));
    return true;
}

void FindPlace::AskPage()
{
    if (frame->GetPageCount() <= 0) {
        // Without a book this call just shows GoToPage's message, and no dialog is opened.
        GoToPage(1);
        return;
    }
    GoToPageDialog dialog(frame, frame->GetCurrentPage() + 1, frame->GetPageCount());
    if (dialog.ShowModal() != wxID_OK)
        return;
    long number;
    if (!dialog.GetNumber(&number)) {
        frame->ShowStatus(wxT("Go to page takes a page number."));
        return;
    }
    GoToPage(number);
}

// ---- Bookmarks ----

bool FindPlace::AddBookmark()
{
    const int page = frame->GetCurrentPage();
    const int entry = frame->GetCurrentEntry();
    // The entry also has to be a page in the current page order, or the bookmark would mark
    // something that is not among the pages.
    if (frame->bookPath.empty() || page < 0 || entry < 0 || frame->GetPageOrder().PageOf(entry) < 0) {
        frame->ShowStatus(wxT("Open a book first: a bookmark marks the page on show."));
        return false;
    }
    // A copy is changed and then stored as a whole, so the settings see the new list in one step.
    Bookmarks marks = frame->GetSettings().GetBookmarks();
    const SBookmark mark = {frame->bookPath, entry, page};
    marks.Add(mark);
    frame->GetSettings().SetBookmarks(marks);
    FillMenu();
    frame->ShowNotice(wxT("Bookmarked: ") + Bookmarks::Label(mark));
    frame->ShowSettingsProblem();
    return true;
}

bool FindPlace::OpenBookmark(size_t index)
{
    const std::vector<SBookmark>& marks = frame->GetSettings().GetBookmarks().Get();
    if (index >= marks.size())
        return false;
    // Copied, because opening the book below may change the settings that marks refers to.
    const SBookmark mark = marks[index];
    // A book may be a folder as well as a file, so either one counts as still there.
    if (!wxFileName::FileExists(mark.book) && !wxFileName::DirExists(mark.book)) {
        frame->ShowStatus(wxString::Format(wxT("%s is gone; its bookmark is kept."), mark.book));
        return false;
    }
    // A bookmark in the open book skips the opening and just turns the page.
    if (mark.book != frame->bookPath && !frame->OpenArhiveFile(mark.book, mark.entry))
        return false;
    // The page is looked up anew from the entry instead of using the stored page number, since the
    // View settings decide which entries are pages and in what order. If the entry is no page now,
    // the book still counts as opened and the result is true.
    const int page = frame->GetPageOrder().PageOf(mark.entry);
    if (page < 0) {
        frame->ShowNotice(wxString::Format(wxT("The bookmarked entry is no page with the View settings now on: "
                                               "%s opens at page %d."),
                                           Bookmarks::Label(mark), frame->GetCurrentPage() + 1));
        return true;
    }
    frame->MovePage(page);
    return true;
}

void FindPlace::UseMenu(wxMenu* bookmarksMenu)
{
    menu = bookmarksMenu;
    // The count taken here is the boundary FillMenu cuts back to, so the menu must hold just its
    // fixed items when it is handed over.
    fixedItems = menu->GetMenuItemCount();
    FillMenu();
}

void FindPlace::FillMenu()
{
    if (!menu)
        return;
    // Items after the removed one move up, so the same position is deleted again and again. With 2
    // fixed items, a separator and 3 bookmarks, position 2 is deleted four times.
    while (menu->GetMenuItemCount() > fixedItems)
        menu->Destroy(menu->FindItemByPosition(fixedItems));
    const std::vector<SBookmark>& marks = frame->GetSettings().GetBookmarks().Get();
    menu->AppendSeparator();
    if (marks.empty()) {
        // The placeholder borrows the first bookmark's id but is disabled; even if its command
        // came, OpenBookmark would refuse index 0 of an empty list.
        menu->Append(ID_BOOKMARK_FIRST, wxT("No bookmarks yet"))->Enable(false);
        return;
    }
    for (size_t i = 0; i < marks.size() && i < static_cast<size_t>(kMenuBookmarks); ++i) {
        wxString label = Bookmarks::Label(marks[i]);
        // A file name may hold '&', which a menu label takes as a mnemonic.
        label.Replace("&", "&&");
        menu->Append(ID_BOOKMARK_FIRST + static_cast<int>(i), label, marks[i].book);
    }
}

void FindPlace::OnBookmark(wxCommandEvent& event)
{
    OpenBookmark(static_cast<size_t>(event.GetId() - ID_BOOKMARK_FIRST));
}

void FindPlace::ManageBookmarks()
{
    BookmarksDialog dialog(frame, frame->GetSettings().GetBookmarks());
    dialog.ShowModal();
    // An equal number of bookmarks is taken to mean that nothing changed, and then neither the
    // settings nor the menu are touched.
    if (dialog.GetBookmarks().Get().size() == frame->GetSettings().GetBookmarks().Get().size())
        return;
    frame->GetSettings().SetBookmarks(dialog.GetBookmarks());
    FillMenu();
    frame->ShowSettingsProblem();
}

// ---- Book information ----

std::vector<SBookInfoLine> FindPlace::BookInfoLines() const
{
    if (frame->bookPath.empty())
        return {};
    return BookInfo::Lines(SBookFacts::Of(*frame->archive, frame->bookPath, frame->GetPageCount(), &comic));
}

void FindPlace::ShowBookInfo()
{
    if (frame->bookPath.empty()) {
        frame->ShowStatus(wxT("Open a book first: Book information tells what it is."));
        return;
    }
    BookInfoDialog dialog(frame, BookInfo::Text(BookInfoLines()));
    dialog.ShowModal();
}

void FindPlace::BookOpened()
{
    // Raised before anything else, so that an answer still on its way for the book before no
    // longer matches.
    ++comicSerial;
    const int entry = comic.Locate(frame->archive->GetFileList());
    const wxString problem = ComicInfo::StatusText(comic.GetStatus());
    if (!problem.empty())
        frame->ShowNotice(problem);
    if (entry < 0)
        return;
    comicDue = true;
    std::shared_ptr<Relay> to = relay;
    const int serial = comicSerial;
    // Runs on the reading thread, so it captures the Relay and the serial instead of this. The
    // bytes belong to the read job and are copied into the event, which outlives it.
    frame->entryReader.Fetch(entry, [to, serial](bool read, CKivMemIO& bytes, int) {
        wxThreadEvent* event = new wxThreadEvent(wxEVT_THREAD, kComicInfoId);
        event->SetInt(serial);
        event->SetExtraLong(read);
        if (read)
            event->SetPayload(std::string(bytes.GetMemBuf(), size_t(bytes.GetSize())));
        to->Post(event);
    });
}

void FindPlace::OnComicInfo(wxThreadEvent& event)
{
    // Both opening and closing raise the serial. A read started at serial 1 whose book is closed
    // (2) and followed by another (3) comes back with 1 and is ignored.
    if (event.GetInt() != comicSerial || !comicDue)
        return;
    comicDue = false;
    const bool read = event.GetExtraLong() != 0;
    // A failed read set no payload, so none is asked for; Take is then told of the failure with an
    // empty buffer.
    const std::string bytes = read ? event.GetPayload<std::string>() : std::string();
    comic.Take(read, bytes.data(), bytes.size());
    const wxString problem = ComicInfo::StatusText(comic.GetStatus());
    if (!problem.empty())
        frame->ShowNotice(problem);
    frame->ComicInfoCame();
}

void FindPlace::BookClosed()
{
    ++comicSerial;
    comicDue = false;
    comic = ComicInfo();
    lensPictures->Forget();
    StopSlideshow();
}

// ---- Slideshow ----

int FindPlace::SlideshowInterval() const
{
    // Adding 0.5 rounds to the nearest millisecond. 3.3 s may come out a hair under 3300 in
    // floating point, which the cast alone would cut to 3299.
    return static_cast<int>(frame->GetSettings().GetSlideshowSeconds() * 1000 + 0.5);
}

void FindPlace::StartSlideshow()
{
    if (frame->GetPageCount() <= 0) {
        frame->ShowStatus(wxT("Open a book first: the slideshow turns its pages."));
        return;
    }
    // Starting a timer that already runs restarts it, so a changed interval takes effect here.
    slideshow.Start(SlideshowInterval());
    if (wxMenuBar* bar = frame->GetMenuBar(); bar && bar->FindItem(ID_SLIDESHOW))
        bar->Check(ID_SLIDESHOW, true);
    frame->ShowNotice(wxString::Format(wxT("Slideshow: a page every %g s; any key stops it."),
                                       frame->GetSettings().GetSlideshowSeconds()));
}

void FindPlace::StopSlideshow()
{
    slideshow.Stop();
    if (wxMenuBar* bar = frame->GetMenuBar(); bar && bar->FindItem(ID_SLIDESHOW))
        bar->Check(ID_SLIDESHOW, false);
}

void FindPlace::ToggleSlideshow()
{
    if (IsSlideshowOn()) {
        StopSlideshow();
        frame->ShowStatus(wxT("Slideshow stopped."));
    } else {
        StartSlideshow();
    }
}

void FindPlace::OnTimer(wxTimerEvent&)
{
    // Counts from the last page shown, so a spread advances past both its pages. With 10 pages, a
    // spread ending at page 7 moves on to page 8, while one ending at page 9 stops the slideshow.
    if (frame->GetLastShownPage() + 1 >= frame->GetPageCount()) {
        StopSlideshow();
        frame->ShowNotice(wxT("The slideshow stopped at the last page."));
        return;
    }
    frame->MovePage(frame->GetLastShownPage() + 1);
}

bool FindPlace::TakeKey()
{
    if (!IsSlideshowOn())
        return false;
    StopSlideshow();
    frame->ShowStatus(wxT("Slideshow stopped."));
    return true;
}

// ---- Magnifier ----

void FindPlace::SetMagnifier(bool on)
{
    CanvasWnd* canvas = frame->GetCanvas();
    // Continuous scroll and the gallery hide the canvas the lens lies over.
    if (on && !magnifier && !canvas->IsShown()) {
        frame->ShowStatus(wxT("The magnifier shows the pages one at a time: it is not there in continuous scroll or "
                              "the gallery."));
        // Falls through to the end with on false, so that the menu item the user just ticked is
        // unticked again.
        on = false;
    }
    if (on && !magnifier) {
        CDecoderEngine& decoders = frame->Decoders();
        // Without the page turns' decoders (the reference) the lens starts them.
        if (!decoders.IsRunning())
            decoders.Start();
        // The decoders are set before the magnifier exists, because the magnifier gets the
        // callback that orders pictures from them.
        lensPictures->SetDecoders(&decoders);
        magnifier = new Magnifier(canvas, lensPictures.get(), [this](int part) { LensPicture(part); });
        // Places the lens at the pointer at once instead of at the first mouse move.
        magnifier->Track(canvas->ScreenToClient(wxGetMousePosition()));
    } else if (!on && magnifier) {
        magnifier->Destroy();
        magnifier = nullptr;
        lensPictures->Forget();
    }
    if (wxMenuBar* bar = frame->GetMenuBar(); bar && bar->FindItem(ID_MAGNIFIER))
        bar->Check(ID_MAGNIFIER, on);
}

// A page on show at its real size, turned as the view is: the canvas has it
// at real size (unless it draws it from tiles); otherwise the decoders make
// it from the page's entry. A spread whose earlier page failed shows its
// later one alone.
void FindPlace::LensPicture(int part)
{
    CanvasWnd* canvas = frame->GetCanvas();
    const wxImage& shown = part == 0 ? canvas->GetImage() : canvas->GetSecondImage();
    if (canvas->GetFit2Window() == 0 && shown.IsOk()) {
        lensPictures->Use(part, shown);
        return;
    }
    if (frame->shownPage < 0) {
        lensPictures->Use(part, wxImage());
        return;
    }
    // With single pages a spread of one page is made up, so the code below handles both cases
    // alike.
    const SSpread spread =
        frame->TwoPages() ? frame->spreads.SpreadOf(frame->shownPage) : SSpread{frame->shownPage, 1};
    LensPictures::Source source;
    // Part 1 is the later page, part 0 the earlier. For a spread of pages 4 and 5 the parts get
    // {4} and {5}; if the canvas holds no second picture, part 0 gets {4, 5}, as the one picture
    // shown may be either.
    source.pages = {spread.Last()};
    if (part == 0) {
        source.pages = {spread.first};
        if (!canvas->HasSecond() && spread.Last() != spread.first)
            source.pages.push_back(spread.Last());
    }
    for (int page : source.pages)
        source.entries.push_back(frame->GetPageOrder().EntryOf(page));
    source.turns = canvas->GetTurns();
    // Turns and colour management are taken from the canvas, so the lens matches the page beneath
    // it.
    source.colourManaged = canvas->Key().colourManaged;
    lensPictures->Order(part, source);
}

void FindPlace::OnLensAnswer(wxThreadEvent&)
{
    // Answers are taken even when the magnifier has been switched off since they were ordered;
    // just the repaint needs it.
    if (lensPictures->TakeAnswers() && magnifier)
        magnifier->PicturesCame();
}
