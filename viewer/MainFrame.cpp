/*
 * Runs the viewer's main window: it opens a book, tracks its pages, and turns menu items, keys,
 * wheel steps and drops into page moves and view changes. OpenArhiveFile sets up the reader, page
 * order, spreads and page engine, then calls ShowCurrentFile, as later changes of page or order
 * do. With the engine running, answers return as thread events and ShowAnswers puts them on the
 * canvas; otherwise the turn itself reads and decodes. currentPage is the page wanted and
 * shownPage the one on the canvas, -1 for none. Both are numbers in pageOrder, so a rebuilt order
 * needs spreads and engine set up anew.
 */
#include "MainFrame.h"

#include <cmath>

#include <wx/aboutdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "AppResources.h"
#include "BondAssert.h"
#include "BookOpener.h"
#include "BondKeyFile.h"
#include "CanvasWnd.h"
#include "CommandLine.h"
#include "EarlyStart.h"
#include "FindPlace.h"
#include "KeyTable.h"
#include "KeysDialog.h"
#include "KivIO.h"
#include "KivPictureKinds.h"
#include "PageViews.h"
#include "SpreadView.h"

namespace
{
const wxString kProgramTitle = wxT("ZK8 Viewer");
// The decoders' answers arrive as thread events with this id.
const int kPageAnswerId = wxID_HIGHEST + 1;

const wxChar* const kNoPicturePage = wxT("No entry of this book is a picture (View \u25B8 Pictures only is on).");

// The status bar's text for a page that did not decode when the decoder gave
// no reason of its own.
wxString PageFailureMessage(const wxString& reason)
{
    return reason.empty() ? wxString(wxT("This page cannot be shown: it is not a picture or it is damaged")) : reason;
}

// The books the Open dialog offers: the archive kinds the manager opens.
const wxString kBookPatterns =
    wxT("*.zk8;*.ZK8;*.zip;*.ZIP;*.cb?;*.CB?;*.7z;*.rar;*.tar*;*.tgz;*.lzh;*.cab;*.iso;*.001;*.exe");

// The Open dialog's patterns for every picture kind of the library's table,
// in both cases: the toolkit's dialog matches names case by case.
wxString PicturePatterns()
{
    // A row with the extension png gives "*.png;*.PNG". Only the first row goes without a leading
    // semicolon, so the result can be joined to other patterns with one.
    size_t count = 0;
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    wxString patterns;
    for (size_t i = 0; i < count; ++i) {
        const wxString extension(rows[i].extension);
        patterns << (i ? wxT(";*.") : wxT("*.")) << extension << wxT(";*.") << extension.Upper();
    }
    return patterns;
}

} // namespace

// The toolkit reads this as pairs of label and patterns parted by bars, with semicolons inside a
// pattern list. The first pair is the one the dialog starts with, so books and pictures are
// offered together.
wxString MainFrame::OpenDialogWildcard()
{
    const wxString pictures = PicturePatterns();
    return wxT("Books and pictures|") + kBookPatterns + wxT(";") + pictures + wxT("|Books|") + kBookPatterns +
           wxT("|Pictures|") + pictures;
}

// Menu commands other than the recent books are bound in the constructor from KeyTable's list, so
// a new row with a handler there needs no entry here.
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU_RANGE(wxID_FILE1, wxID_FILE9, MainFrame::OnRecent)
    EVT_KEY_DOWN(MainFrame::OnKeyDown)
    EVT_SIZE(MainFrame::OnSize)
    EVT_THREAD(kPageAnswerId, MainFrame::OnPageAnswer)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                     const wxSize& size, long style)
    : wxFrame(parent, id, title, position, size, style),
      canvas(nullptr),
      archive(std::make_shared<CRemoteArchive>()),
      pageCount(0),
      currentPage(-1),
      shownPage(-1),
      recent(Settings::kRecentCount),
      opener(nullptr),
      closeDue(false),
      passwordGiven(false),
      keyGiven(false),
      feedDue(false),
      zoomAtPointer(false),
      rightToLeft(false)
{
    canvas = new CanvasWnd(this, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    canvas->SetHost(this);
    for (const SCommand& command : KeyTable::Commands()) {
        // A row may have no handler, and a null one cannot be bound.
        if (command.handler)
            Bind(wxEVT_MENU, command.handler, this, command.id);
    }
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
    // A window owns its drop target and deletes it, so the frame and the canvas need one each.
    SetDropTarget(new MyFileDropTraget(this));
    canvas->SetDropTarget(new MyFileDropTraget(this));
    findPlace.reset(new FindPlace(this));
    pageViews.reset(new PageViews(this));
}

MainFrame::~MainFrame()
{
    // Done here because the settings and the page order are members, which are destroyed after
    // this body.
    RememberPage();
    // The canvas outlives the decoders, which go with the page engine.
    canvas->LetGoOfDecoders();
}

// A backslash counts as a separator only when the path has no forward slash: "C:\x\a.zip" gives
// "a.zip", but "/x/a\b.zip" gives "a\b.zip", since a backslash may be part of a name there.
wxString MainFrame::DisplayNameOf(const wxString& path)
{
    size_t cut = path.find_last_of(wxT('/'));
    if (cut == wxString::npos)
        cut = path.find_last_of(wxT('\\'));
    if (cut == wxString::npos)
        return path;
    return path.Mid(cut + 1);
}

// entry is an index into the archive's list, not a page number, and a negative one asks for no
// particular entry. True means the book is open; its first page may still be coming or may fail.
bool MainFrame::OpenArhiveFile(wxString path, int entry)
{
    // The events run while a book opens; none of the user's starts another.
    if (opener) {
        DIAG_ASSERT();
        return false;
    }
    // The old book goes before the new one is tried, so after a failed or abandoned open no book
    // is open.
    CloseFile();
    BookOpener open(path);
    // The opener lives in this call's stack frame. The pointer lets OnCloseWindow reach it while
    // Wait runs events, and has to be null again before this method returns.
    opener = &open;
    bool slow = false;
    const BookOpener::SOpened opened = open.Wait([this, &path, &slow] {
        slow = true;
        ShowStatus(wxString::Format(wxT("Opening %s\u2026"), DisplayNameOf(path)));
    });
    opener = nullptr;
    // Put back only if the callback wrote to the status bar.
    if (slow)
        ShowStatus(IdleStatus());
    // Tested before GivenUp, because closing the window also gives the open up, and the return
    // below would leave the close undone. The close itself waits for a later event, so that the
    // handler which started this open can finish first.
    if (closeDue) {
        closeDue = false;
        CallAfter([this] { Close(true); });
        return false;
    }
    if (open.GivenUp())
        return false;
    path = opened.path;
    if (!opened.archive) {
        ShowMessage(wxString::Format(wxT("Can't open file:%s\nErr:%d"), path, opened.error), wxT("Message"));
        return false;
    }
    archive = opened.archive;
    // A picture named by the opener wins over the caller's entry. The name can be looked up only
    // now that archive is the new book; if it is not found, entry becomes -1 and the start page is
    // used.
    if (!opened.picture.empty())
        entry = EntryNamed(opened.picture);
    // The absolute path is the key for the remembered page and the recent list, so a book given by
    // a relative path is found again from another working directory.
    wxFileName full(path);
    full.MakeAbsolute();
    bookPath = full.GetFullPath();
    // From here on its entries are read on the reading thread only.
    entryReader.Open(archive);
    // Its ComicInfo.xml goes ahead of the pages there; its hints apply when
    // it comes (ComicInfoCame).
    findPlace->BookOpened();
    BuildPageOrder();
    pageCount = pageOrder.GetCount();
    // PageOf is negative for an entry that the page order leaves out; such a book opens at its
    // start page instead.
    currentPage = entry >= 0 && pageOrder.PageOf(entry) >= 0 ? pageOrder.PageOf(entry)
                                                              : pageOrder.StartPage(settings, bookPath);
    ResetSpreads();
    // In two-page mode currentPage is kept at the first page of its spread; MovePage relies on
    // that when it compares pages.
    if (TwoPages() && pageCount > 0)
        currentPage = spreads.SpreadOf(currentPage).first;
    SetRightToLeft(settings.Get(VIEW_RIGHT_TO_LEFT));
    displayName = DisplayNameOf(path);
    AddRecent(bookPath);
    OpenPages();
    // The book given at start may have its page in the making already.
    const EarlyStart::SFirstPage early = EarlyStart::TakeFirstPage(bookPath, pageOrder.EntryOf(currentPage));
    // A tag of 0 means nothing was begun early. The engine has to be open for this book before it
    // can follow a page of it.
    if (early.tag)
        pageEngine.Follow(currentPage, early.tag, early.entry);
    ShowCurrentFile();
    return true;
}

// Compares whole names, case included, and the first match wins. Entries without a name are passed
// over, and -1 means none matched.
int MainFrame::EntryNamed(const wxString& name)
{
    CKivFileInfoList* list = archive->GetFileList();
    const int count = list ? list->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        SKivFileInfo* info = list->GetAt(i);
        if (info && info->GetFileNameW() && name == info->GetFileNameW())
            return i;
    }
    return -1;
}

// With no open in progress the event is skipped on, and the toolkit's own handling destroys the
// window. During an open it is held back: the opener is told to give up, Wait returns, and
// OpenArhiveFile closes the window afterwards.
void MainFrame::OnCloseWindow(wxCloseEvent& event)
{
    if (!opener) {
        event.Skip();
        return;
    }
    closeDue = true;
    opener->GiveUp();
}

void MainFrame::CloseFile()
{
    // Has to come first: it needs bookPath, currentPage and pageOrder, which are cleared further
    // down.
    RememberPage();
    findPlace->BookClosed();
    notice.clear();
    // No pages and no callbacks: the engine has nothing left to ask of the reader that is closed
    // next.
    pageEngine.Open(0, nullptr, nullptr);
    shownPage = -1;
    // A read still in progress ends with the reader, on its thread.
    entryReader.Close();
    // An empty archive and not a null pointer, because NamedKind, HintFor and others use it
    // without a test.
    archive = std::make_shared<CRemoteArchive>();
    pageCount = 0;
    currentPage = -1;
    displayName.clear();
    pageOrder.Reset();
    spreads.Reset(0);
    // The book's ComicInfo.xml may have turned the direction for itself; the next book starts from
    // the setting again.
    SetRightToLeft(settings.Get(VIEW_RIGHT_TO_LEFT));
    bookPath.clear();
    passwordGiven = false;
    keyGiven = false;
    pageViews->PagesChanged();
    SetTitle();
}

// Tries three ways in turn: the page views may take the page over, a running engine is asked and
// answers later, or this call waits for the decoders. The title is set on each of them, also when
// the page then fails.
void MainFrame::ShowCurrentFile()
{
    if (currentPage < 0)
        return;
    if (!archive->GetExtractor()) {
        DIAG_ASSERT();
        SetTitle();
        return;
    }
    if (pageViews->ShowPage(currentPage)) {
        SetTitle();
        return;
    }
    if (pageEngine.IsRunning()) {
        // The title moves at once, after a picture made ahead is painted; any
        // other picture comes when the decoders have made it.
        pageEngine.Ask(currentPage, EngineKey());
        ShowAnswers();
        SetTitle();
        FeedLater();
        return;
    }
    // The reference: the turn waits for the decoders.
    if (TwoPages()) {
        ShowSpreadNow();
        SetTitle();
        return;
    }
    // A changed serial is the sign that LoadImage took the picture. If it did not, the canvas
    // still has the earlier one and shownPage has to stay with it, so that scrolling before a page
    // turn is not tried on a page that is not there.
    const unsigned serial = canvas->GetPictureSerial();
    CKivMemIO memory;
    wxString why;
    if (ExtractPage(currentPage, memory, why)) {
        canvas->LoadImage(reinterpret_cast<unsigned char*>(memory.GetMemBuf()), static_cast<int>(memory.GetSize()),
                          &why, NamedKind(currentPage));
        if (canvas->GetPictureSerial() == serial)
            why = PageFailureMessage(why);
    }
    if (canvas->GetPictureSerial() != serial)
        shownPage = currentPage;
    SetPageMessage(why);
    SetTitle();
}

// The waiting read: true leaves the entry's bytes in memory, false leaves the reason in why. A
// page without an entry, as in a book with no pictures, ends before any read.
bool MainFrame::ExtractPage(int page, CKivMemIO& memory, wxString& why)
{
    const int entry = pageOrder.EntryOf(page);
    if (entry < 0) {
        why = kNoPicturePage;
        return false;
    }
    int error = KIV_ERR_NONE;
    if (entryReader.ReadNow(entry, memory, error))
        return true;
    why = ReadFailure(HintFor(page, entry), error);
    return false;
}

// Only orders the read, so true does not mean that it worked. The bytes go from the reader to the
// decoders, and a later failure gets its text from the function passed along.
bool MainFrame::ReadPage(int page, const SDecodeOrder& order, wxString& why)
{
    const int entry = pageOrder.EntryOf(page);
    if (entry < 0) {
        why = kNoPicturePage;
        return false;
    }
    // Taken now and copied into the function, which holds no pointer to the window. The message
    // then speaks of the password and key as they were when the read was ordered, even if they
    // change before it ends.
    const SReadHint hint = HintFor(page, entry);
    entryReader.Order(entry, order, &Decoders(), [hint](int error) { return ReadFailure(hint, error); });
    return true;
}

bool MainFrame::StartDecoders()
{
    // The callback does nothing but queue an event, which the toolkit allows from other threads;
    // the answer itself is taken in OnPageAnswer on the window's thread.
    if (!pageEngine.Start([this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kPageAnswerId)); }))
        return false;
    // Decoders started before the window may have answered already.
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kPageAnswerId));
    return true;
}

// One answer per event, and its picture shown in an event of its own, so the
// window waits for one bitmap or one paint at a time.
void MainFrame::OnPageAnswer(wxThreadEvent&)
{
    if (!pageEngine.TakeAnswer())
        return;
    if (pageEngine.HasOutcome())
        CallAfter(&MainFrame::ShowAnswers);
    FeedLater();
    // Queued again until TakeAnswer finds nothing, so a single event is enough to start emptying
    // several waiting answers.
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kPageAnswerId));
}

// feedDue keeps at most one FeedPages call waiting, however many answers, page turns and resizes
// ask for one.
void MainFrame::FeedLater()
{
    if (feedDue || !pageEngine.NeedsFeed())
        return;
    feedDue = true;
    CallAfter(&MainFrame::FeedPages);
}

// One page read and ordered per event, so that keys and paints come between.
void MainFrame::FeedPages()
{
    // Cleared before the work, or the FeedLater at the end would take this call for one still
    // waiting and the feeding would stop after one page.
    feedDue = false;
    if (!pageEngine.FeedOne())
        return;
    if (pageEngine.HasOutcome())
        ShowAnswers();
    FeedLater();
}

void MainFrame::ShowAnswers()
{
    PageEngine::Outcome outcome;
    while (pageEngine.NextOutcome(outcome)) {
        // The pairing changed. Repaired may call ShowCurrentFile, which can come back into this
        // method; the inner call takes outcomes from the same engine and this loop goes on with
        // what is left.
        if (outcome.kind == PageEngine::Outcome::Paired) {
            Repaired();
            continue;
        }
        if (outcome.kind == PageEngine::Outcome::Fail) {
            SetPageMessage(PageFailureMessage(outcome.message));
            continue;
        }
        // The second argument of ShowPicture tells whether the picture is of the page already on
        // show, as when it was made again for a new window size.
        if (TwoPages())
            canvas->ShowSpread(outcome.picture, outcome.hasSecond ? &outcome.second : nullptr, outcome.key);
        else
            canvas->ShowPicture(outcome.picture, shownPage >= 0 && outcome.page == shownPage);
        // A number at or past pageCount belongs to no page of the open book, so it is noted as
        // none.
        shownPage = outcome.page < pageCount ? outcome.page : -1;
        // A page shown in place of one that failed leaves that failure's
        // message; a spread with a damaged page says so.
        if (outcome.page == currentPage)
            SetPageMessage(outcome.partFailed ? PageFailureMessage(outcome.message) : outcome.picture.message);
    }
}

// One-page mode is given as a spread of one, and no book as a spread of none, so the title and
// OnNextPage need no separate case for the mode.
SSpread MainFrame::ShownSpread() const
{
    if (TwoPages() && pageCount > 0)
        return spreads.SpreadOf(currentPage);
    SSpread single;
    single.first = currentPage;
    single.count = currentPage < 0 ? 0 : 1;
    return single;
}

void MainFrame::ResetSpreads()
{
    // Reset comes first and the first-page rule and double pages are laid on top of it. pageCount
    // has to be current before this call, and callers then move currentPage to the first page of
    // its spread.
    spreads.Reset(pageCount);
    spreads.SetFirstAlone(settings.Get(VIEW_FIRST_PAGE_ALONE));
    // The book's ComicInfo.xml counts its pictures as the pages are.
    for (int page : findPlace->GetComicInfo().DoublePages())
        spreads.SetShape(page, PageShape::Double);
    // The engine gets a pointer to the member itself; null tells it to make single pages.
    pageEngine.SetSpreads(TwoPages() ? &spreads : nullptr);
}

// The book's ComicInfo.xml came from the reading thread, mostly before the
// first page: its hints apply from now on, to the spread on show too.
void MainFrame::ComicInfoCame()
{
    const ComicInfo& comic = findPlace->GetComicInfo();
    // The hint only ever turns the direction on here, and the saved setting is left alone, so it
    // holds for this book only.
    if (comic.RightToLeft() && !rightToLeft) {
        SetRightToLeft(true);
        ShowNotice(wxString::Format(wxT("This book reads right to left, as its ComicInfo.xml says (%s turns it)."),
                                    KeyTable::MenuKeyName(ID_RIGHT_TO_LEFT)));
    }
    bool reshaped = false;
    // SetShape stands left of the || so that it runs for each page; the other way round, the first
    // change would stop the rest from being marked.
    for (int page : comic.DoublePages())
        reshaped = spreads.SetShape(page, PageShape::Double) || reshaped;
    if (reshaped && TwoPages() && currentPage >= 0 && pageCount > 0) {
        currentPage = spreads.SpreadOf(currentPage).first;
        ShowCurrentFile();
    }
}

// Sizes that came in may have moved the current page into another spread. If page 4 is current and
// now pairs with 3, currentPage becomes 3 and the spread is shown again. With the first page
// unchanged only the title is renewed, since the spread may have gained or lost its second page.
void MainFrame::Repaired()
{
    if (!TwoPages() || currentPage < 0 || pageCount == 0)
        return;
    const int first = spreads.SpreadOf(currentPage).first;
    if (first != currentPage) {
        currentPage = first;
        ShowCurrentFile();
    }
    SetTitle();
}

// Makes the spread within the call, at most one page per pass, because each size learnt can change
// the pairing or the other page's key. When nothing shifts, the first pass makes one page, the
// second the other, and the third finds no work and ends the loop. The limit of eight passes
// bounds the wait if sizes and pairing keep changing each other.
void MainFrame::ShowSpreadNow()
{
    const PageKey key = canvas->Key();
    SSpread spread;
    std::vector<PagePicture> pictures;
    std::vector<PageKey> madeFor;
    std::vector<wxString> failures;
    // 0: not made, 1: made, 2: failed.
    std::vector<int> state;
    // Each size that comes may pair the pages anew or move the other page's
    // part of the window: until nothing changes.
    bool again = true;
    for (int pass = 0; again && pass < 8; ++pass) {
        again = false;
        const SSpread now = spreads.SpreadOf(currentPage);
        // Another pairing discards all that was made, as the arrays are indexed by place in the
        // spread and not by page.
        if (now != spread) {
            spread = now;
            pictures.assign(size_t(spread.count), PagePicture());
            madeFor.assign(size_t(spread.count), PageKey());
            failures.assign(size_t(spread.count), wxString());
            state.assign(size_t(spread.count), 0);
        }
        for (size_t i = 0; i < size_t(spread.count) && !again; ++i) {
            const int page = spread.first + int(i);
            const PageKey pageKey = SpreadPageKey(spreads, page, key);
            // A failed page is not tried again. A made one is made again only when its key has
            // changed since, for instance because the other page's size moved its part of the
            // window.
            if (state[i] == 2 || (state[i] == 1 && madeFor[i] == pageKey))
                continue;
            again = true;
            // Set to failed in advance, so that each early continue below leaves the right state;
            // only a finished picture changes it to 1.
            state[i] = 2;
            CKivMemIO memory;
            SDecodeAnswer answer;
            if (!ExtractPage(page, memory, failures[i]))
                continue;
            if (!Decoders().DecodeNow(DecodeOrderFor(reinterpret_cast<const unsigned char*>(memory.GetMemBuf()),
                                                     size_t(memory.GetSize()), pageKey, NamedKind(page)),
                                      answer) ||
                !MakePagePicture(answer, pageKey, pictures[i])) {
                failures[i] = answer.message;
                continue;
            }
            state[i] = 1;
            madeFor[i] = pageKey;
            // The decoded size is that of the turned picture, while the spreads keep sizes as they
            // are without the view's turn.
            spreads.SetSize(page, UnturnedSize(answer.size, pageKey.turns));
        }
    }
    currentPage = std::max(spread.first, 0);
    const PagePicture* shown[2] = {nullptr, nullptr};
    const wxString* failure = nullptr;
    for (size_t i = 0; i < state.size(); ++i) {
        // Pictures are packed to the front: if the first page failed, the second takes shown[0]
        // and is drawn alone, with the first failure as the message.
        if (state[i] == 1)
            shown[shown[0] ? 1 : 0] = &pictures[i];
        else if (!failure)
            failure = &failures[i];
    }
    // With both pages failed the canvas keeps its earlier picture, and shownPage stays as it was
    // to match.
    if (!shown[0]) {
        SetPageMessage(PageFailureMessage(failure ? *failure : wxString()));
        return;
    }
    canvas->ShowSpread(*shown[0], shown[1], key);
    shownPage = currentPage;
    SetPageMessage(failure ? PageFailureMessage(*failure) : shown[0]->message);
}

// Sets the direction in use without saving it, so a book's own hint and the user's choice can
// share it. Ticking the item from code sends no menu event, so this does not loop back through
// OnViewSwitch.
void MainFrame::SetRightToLeft(bool on)
{
    rightToLeft = on;
    canvas->SetRightToLeft(on);
    if (GetMenuBar() && GetMenuBar()->FindItem(ID_RIGHT_TO_LEFT))
        GetMenuBar()->Check(ID_RIGHT_TO_LEFT, on);
}

void MainFrame::PictureNeeded()
{
    // The reference makes a spread again in the turn.
    if (!pageEngine.IsRunning() && TwoPages() && currentPage >= 0 && canvas->IsPainted()) {
        ShowSpreadNow();
        return;
    }
    // Also with no book open: the picture on show may outlive its book.
    if (!pageEngine.IsRunning())
        return;
    // Has the pages made for the canvas's present key; the results arrive by the same path as
    // those of a page turn.
    pageEngine.Refit(EngineKey());
    // The canvas is in the middle of its own size or mode change.
    if (pageEngine.HasOutcome())
        CallAfter(&MainFrame::ShowAnswers);
    FeedLater();
}

// Pages are fitted to the canvas's area once it is on screen: until then the
// window manager may still change it, and a page made for another area would
// keep a decoder from the one needed.
PageKey MainFrame::EngineKey() const
{
    PageKey key = canvas->Key();
    if (!canvas->IsPainted())
        key.area = wxSize(0, 0);
    return key;
}

bool MainFrame::IsSettled() const
{
    return (!pageEngine.IsRunning() || pageEngine.IsSettled()) && !findPlace->IsComicInfoDue();
}

// The text is kept as well as shown, so that zoom, fit and turn can call this with pageMessage: a
// failure stays on view, while an empty message brings up the new idle text.
void MainFrame::SetPageMessage(const wxString& message)
{
    pageMessage = message;
    if (GetStatusBar())
        SetStatusText(message.empty() ? IdleStatus() : message);
}

// A notice comes before the zoom. The zoom is given only in the scaled view, rounded to whole per
// cent: a scale of 1.256 reads 126 %. In other fits without a notice the text is empty.
wxString MainFrame::IdleStatus() const
{
    if (!notice.empty() || canvas->GetViewFit() != VIEW_SCALE)
        return notice;
    return wxString::Format(wxT("Zoom %d %%"), int(std::lround(canvas->GetScale() * 100)));
}

void MainFrame::SetTitle()
{
    if (displayName.empty()) {
        SetTitle(kProgramTitle);
        return;
    }
    const SSpread spread = ShownSpread();
    // Pages count from 0 inside and from 1 in the title: a spread of pages 3 and 4 in a book of 20
    // reads (4-5/20).
    if (spread.count == 2) {
        SetTitle(displayName + wxString::Format(_(" (%d-%d/%d) - %s"), spread.first + 1, spread.Last() + 1, pageCount,
                                                kProgramTitle));
        return;
    }
    SetTitle(displayName + wxString::Format(_(" (%d/%d) - %s"), currentPage + 1, pageCount, kProgramTitle));
}

// Takes targets outside the book and clamps them: with 50 pages, 58 becomes 49. If 48 and 49 form
// a spread, the target then becomes 48, and from there the move ends without drawing anything.
// False means only that there are no pages.
bool MainFrame::MovePage(int target, bool atEnd)
{
    if (pageCount == 0) {
        DIAG_ASSERT();
        return false;
    }
    if (target < 0)
        target = 0;
    if (target > pageCount - 1)
        target = pageCount - 1;
    // Two pages: the spread that holds the page.
    if (TwoPages() && pageCount > 0)
        target = spreads.SpreadOf(target).first;
    if (target == currentPage)
        return true;
    notice.clear();
    currentPage = target;
    // Has to be set before the page is shown, because it tells the canvas where to start on the
    // page that comes next.
    canvas->SetNewPageAtEnd(atEnd);
    ShowCurrentFile();
    return true;
}

bool MainFrame::OnDropFiles(int, int, const wxArrayString& filenames)
{
    // The toolkit hands drops over past the open's hold on input.
    if (opener)
        return false;
    if (filenames.empty()) {
        DIAG_ASSERT();
        return false;
    }
    // Only the first of several dropped files is opened. The drop counts as taken even if the open
    // fails, since the open reports its own failure.
    OpenArhiveFile(filenames[0]);
    return true;
}

bool MyFileDropTraget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames)
{
    return frame->OnDropFiles(x, y, filenames);
}

void MainFrame::OnKeyDown(wxKeyEvent& event)
{
    RunKey(event, false);
}

void MainFrame::RunKey(wxKeyEvent& event, bool onCanvas)
{
    // The find place sees the key first, and one that it takes runs no command.
    if (findPlace->TakeKey())
        return;
    const SKeyContext context = {onCanvas, canvas->ArrowsPage(), IsFullScreen(), rightToLeft};
    const int command = KeyTable::CommandFor(event.GetKeyCode(), event.GetModifiers(), context);
    if (command == 0) {
        // A key without a command goes on to the toolkit's own handling.
        event.Skip();
        return;
    }
    RunCommand(command);
}

// Sends the command as a menu item would, so keys, wheel and menu share one handler. ProcessEvent
// returns only after the handler has run, which OnMouseWheel depends on.
void MainFrame::RunCommand(int id)
{
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(this);
    GetEventHandler()->ProcessEvent(command);
}

void MainFrame::OnMouseWheel(wxMouseEvent& event)
{
    const int rotation = event.GetWheelRotation();
    if (rotation == 0)
        return;
    const int modifiers = event.GetModifiers();
    // The position can anchor a zoom only if it counts from the canvas's corner, so the event has
    // to come from the canvas. The flag holds just while the command runs; a later zoom by key or
    // menu then has no pointer.
    zoomAtPointer = modifiers == wxMOD_CONTROL && event.GetEventObject() == canvas;
    zoomPointer = event.GetPosition();
    RunCommand(KeyTable::WheelCommand(rotation > 0, settings.Get(VIEW_WHEEL_DOWN_NEXT), modifiers));
    zoomAtPointer = false;
}

void MainFrame::OnSize(wxSizeEvent& event)
{
    // wxFrame's own handling still has to see the event: it fits a sole child window to the
    // frame's client area.
    event.Skip();
}

void MainFrame::OnOpen(wxCommandEvent&)
{
    wxFileDialog dialog(this, wxT("Please choose a zk8 file"), wxEmptyString, wxEmptyString, OpenDialogWildcard(),
                        wxFD_OPEN, wxDefaultPosition, wxDefaultSize);
    if (dialog.ShowModal() == wxID_OK)
        OpenArhiveFile(dialog.GetPath());
}

// A folder of pictures is read as a book.
void MainFrame::OnOpenFolder(wxCommandEvent&)
{
    wxDirDialog dialog(this, wxT("Please choose a folder of pictures"));
    if (dialog.ShowModal() == wxID_OK)
        OpenArhiveFile(dialog.GetPath());
}

void MainFrame::OnTest(wxCommandEvent&)
{
    ShowMessage(wxT("Just test"), wxT("Message"));
}

void MainFrame::OnQuit(wxCommandEvent&)
{
    // This also passes through OnCloseWindow, so an open in progress is given up before the window
    // goes.
    Close(true);
}

void MainFrame::OnAbout(wxCommandEvent&)
{
    wxAboutDialogInfo info;
    info.SetName(_("zk8v - ZK8 file viewer for multi platforms"));
    info.SetCopyright(wxT("(C) ZK8 Viewer contributors"));
    info.SetVersion(ProgramVersion());
    info.SetDescription(wxT("Shows the pictures inside ZK8 and ZIP archives, one page at a time.\n") +
                        LicenceLine());
    info.SetLicence(AppResources_Licence());
    wxAboutBox(info);
}

// Steps by what is on screen: past the spread in two-page mode. Fit width
// and height read the page turned to to its end before turning on; a page
// not on show (it failed, or is still coming) is turned at once.
void MainFrame::OnNextPage(wxCommandEvent&)
{
    if (currentPage >= 0 && shownPage == currentPage && canvas->ScrollPage(1))
        return;
    // From a spread of pages 4 and 5 the target is 6, and from a single page 4 it is 5.
    MovePage(ShownSpread().Last() + 1);
}

void MainFrame::OnPrevPage(wxCommandEvent&)
{
    if (currentPage >= 0 && shownPage == currentPage && canvas->ScrollPage(-1))
        return;
    const EViewFit fit = canvas->GetViewFit();
    // One before the current page lies in the previous spread, and MovePage goes to that spread's
    // first page. In fit width and height the page is entered at its end, so reading backwards
    // goes on from where it meets the page just left.
    MovePage(currentPage - 1, canvas->GetFit2Window() != 0 && (fit == VIEW_FIT_WIDTH || fit == VIEW_FIT_HEIGHT));
}

void MainFrame::OnNext10Page(wxCommandEvent&)
{
    // Counts pages and not spreads; MovePage clamps the result and moves it to the start of its
    // spread.
    MovePage(currentPage + 10);
}

void MainFrame::OnPrev10Page(wxCommandEvent&)
{
    MovePage(currentPage - 10);
}

// First and Last step a fixed 10000 entries and rely on the clamping.
void MainFrame::OnFirstPage(wxCommandEvent&)
{
    MovePage(currentPage - 10000);
}

void MainFrame::OnLastPage(wxCommandEvent&)
{
    MovePage(currentPage + 10000);
}

void MainFrame::OnFitSize(wxCommandEvent&)
{
    SetFitMode(FIT_WINDOW);
}

void MainFrame::OnRealSize(wxCommandEvent&)
{
    SetFitMode(FIT_REAL);
}

void MainFrame::OnFitWidth(wxCommandEvent&)
{
    SetFitMode(FIT_WIDTH);
}

void MainFrame::OnFitHeight(wxCommandEvent&)
{
    SetFitMode(FIT_HEIGHT);
}

void MainFrame::SetFitMode(FitMode mode)
{
    switch (mode) {
    case FIT_WIDTH:
        canvas->SetViewFit(VIEW_FIT_WIDTH);
        break;
    case FIT_HEIGHT:
        canvas->SetViewFit(VIEW_FIT_HEIGHT);
        break;
    case FIT_REAL:
        canvas->SetFit2Window(0);
        break;
    default:
        canvas->SetFit2Window(1);
        break;
    }
    // The settings are written only when the mode differs; a zoomed view set back to its saved fit
    // causes no write.
    if (settings.GetFitMode() != mode) {
        settings.SetFitMode(mode);
        ShowSettingsProblem();
    }
    CheckFitItems();
    SetPageMessage(pageMessage);
}

// Compares the saved mode with what the canvas does now and changes the canvas only if they
// differ. A zoomed canvas differs from each saved fit, so loading settings ends the zoom.
void MainFrame::ApplyFitMode()
{
    const FitMode mode = settings.GetFitMode();
    const EViewFit fit = canvas->GetViewFit();
    bool same = false;
    switch (mode) {
    case FIT_WIDTH:
        same = canvas->GetFit2Window() != 0 && fit == VIEW_FIT_WIDTH;
        break;
    case FIT_HEIGHT:
        same = canvas->GetFit2Window() != 0 && fit == VIEW_FIT_HEIGHT;
        break;
    case FIT_REAL:
        same = canvas->GetFit2Window() == 0;
        break;
    default:
        same = canvas->ArrowsPage();
        break;
    }
    if (!same)
        SetFitMode(mode);
    CheckFitItems();
}

void MainFrame::CheckFitItems()
{
    wxMenuBar* bar = GetMenuBar();
    if (!bar)
        return;
    // While zoomed, neither item is ticked, because the saved mode is not the one on show.
    const bool zoomed = canvas->GetFit2Window() != 0 && canvas->GetViewFit() == VIEW_SCALE;
    const FitMode mode = settings.GetFitMode();
    const struct
    {
        int id;
        FitMode mode;
    } items[] = {{ID_FIT_WIDTH, FIT_WIDTH}, {ID_FIT_HEIGHT, FIT_HEIGHT}};
    for (const auto& item : items) {
        // The item may be absent or a plain one, and the toolkit allows Check only on a checkable
        // item.
        if (bar->FindItem(item.id) && bar->FindItem(item.id)->IsCheckable())
            bar->Check(item.id, !zoomed && item.mode == mode);
    }
}

void MainFrame::OnZoomIn(wxCommandEvent&)
{
    Zoom(1);
}

void MainFrame::OnZoomOut(wxCommandEvent&)
{
    Zoom(-1);
}

// Without the wheel no pointer is passed. False from the canvas means the zoom did not change, so
// menu and status can stay. The zoom is not written to the settings.
void MainFrame::Zoom(int steps)
{
    if (!canvas->ZoomBy(steps, zoomAtPointer ? &zoomPointer : nullptr))
        return;
    CheckFitItems();
    SetPageMessage(pageMessage);
}

void MainFrame::OnRotate(wxCommandEvent&)
{
    SetRotation(canvas->GetTurns() + 1);
}

void MainFrame::OnRotateBack(wxCommandEvent&)
{
    // Three turns on equal one turn back in a circle of four, and the number passed stays at or
    // above zero: from 0 it is 3.
    SetRotation(canvas->GetTurns() + 3);
}

void MainFrame::SetRotation(int turns)
{
    canvas->SetTurns(turns);
    // Saves the turn the canvas reports and not the number asked for, which may go past a full
    // circle.
    settings.SetRotation(canvas->GetTurns());
    ShowSettingsProblem();
    SetPageMessage(pageMessage);
}

void MainFrame::ShowMessage(const wxString& text, const wxString& caption)
{
    // A sink, when set, takes the message in place of the dialog, so nothing waits for a click.
    if (messageSink) {
        messageSink(text, caption);
        return;
    }
    // The toolkit's own dialog, which a terminating signal can end (the
    // native box runs a loop of its own that nothing can stop).
    wxGenericMessageDialog box(nullptr, text, caption, wxOK | wxCENTRE);
    box.ShowModal();
}

void MainFrame::ShowStatus(const wxString& text)
{
    if (GetStatusBar())
        SetStatusText(text);
}

// Unlike ShowStatus, this keeps the text: IdleStatus goes on giving it until a page move or the
// closing of the book clears it.
void MainFrame::ShowNotice(const wxString& text)
{
    notice = text;
    ShowStatus(text);
}

// Called after changes to the settings; with no problem to tell, the status bar keeps its text.
void MainFrame::ShowSettingsProblem()
{
    const wxString problem = settings.TakeSaveProblem();
    if (!problem.empty())
        ShowStatus(problem);
}

void MainFrame::LoadSettings(const wxString& path)
{
    const wxString problem = settings.Load(path);
    canvas->SetSmoothShrink(settings.Get(VIEW_SMOOTH_SHRINK));
    spreads.SetFirstAlone(settings.Get(VIEW_FIRST_PAGE_ALONE));
    pageEngine.SetSpreads(TwoPages() ? &spreads : nullptr);
    // Set directly, without SetRightToLeft, as the loop below ticks the menu items for all the
    // switches.
    rightToLeft = settings.Get(VIEW_RIGHT_TO_LEFT);
    canvas->SetRightToLeft(rightToLeft);
    pageViews->SetContinuous(settings.Get(VIEW_CONTINUOUS));
    if (settings.GetRotation() != canvas->GetTurns())
        canvas->SetTurns(settings.GetRotation());
    ApplyFitMode();
    canvas->SetColourManaged(settings.Get(VIEW_COLOUR_MANAGED));
    if (wxMenuBar* bar = GetMenuBar()) {
        // Item ids are ID_SORT_BY_NAME plus the switch's number, here and in OnViewSwitch, so the
        // ids and the ViewSwitch values have to stay in the same order.
        for (int which = 0; which < VIEW_SWITCH_COUNT; ++which) {
            if (bar->FindItem(ID_SORT_BY_NAME + which))
                bar->Check(ID_SORT_BY_NAME + which, settings.Get(static_cast<ViewSwitch>(which)));
        }
    }
    // The history puts each file it is given on top.
    while (recent.GetCount() > 0)
        recent.RemoveFileFromHistory(0);
    const std::vector<wxString>& books = settings.GetRecent();
    // Added from last to first: for the saved list A, B, C the calls run C, B, A, and A ends on
    // top as it was saved.
    for (auto book = books.rbegin(); book != books.rend(); ++book)
        recent.AddFileToHistory(*book);
    findPlace->FillMenu();
    // Shown last, so that the steps above, which may write to the status bar themselves, do not
    // cover it.
    if (!problem.empty())
        ShowStatus(problem);
}

void MainFrame::UseRecentMenu(wxMenu* menu)
{
    recent.UseMenu(menu);
    recent.AddFilesToMenu(menu);
}

void MainFrame::AddRecent(const wxString& book)
{
    recent.AddFileToHistory(book);
    SaveRecent();
}

// Reads the whole list back from the history, newest first, which is the order LoadSettings
// expects.
void MainFrame::SaveRecent()
{
    std::vector<wxString> books;
    for (size_t i = 0; i < recent.GetCount(); ++i)
        books.push_back(recent.GetHistoryFile(i));
    settings.SetRecent(books);
    ShowSettingsProblem();
}

void MainFrame::OnRecent(wxCommandEvent& event)
{
    const size_t index = static_cast<size_t>(event.GetId() - wxID_FILE1);
    // The event table takes all nine ids, while the history may hold fewer books.
    if (index >= recent.GetCount())
        return;
    // A copy, because the history's list changes before the name is used for the last time.
    const wxString book = recent.GetHistoryFile(index);
    if (!wxFileName::FileExists(book)) {
        recent.RemoveFileFromHistory(index);
        SaveRecent();
        ShowStatus(wxString::Format(wxT("%s no longer exists; it is gone from Open Recent."), book));
        return;
    }
    OpenArhiveFile(book);
}

void MainFrame::SetViewSwitch(ViewSwitch which, bool on)
{
    // Stored first: the steps below read the settings again, as ReorderPages does when it builds
    // the page order.
    settings.Set(which, on);
    if (GetMenuBar() && GetMenuBar()->FindItem(ID_SORT_BY_NAME + which))
        GetMenuBar()->Check(ID_SORT_BY_NAME + which, on);
    if (which == VIEW_SORT_BY_NAME || which == VIEW_PICTURES_ONLY)
        ReorderPages();
    if (which == VIEW_SMOOTH_SHRINK) {
        canvas->SetSmoothShrink(on);
        pageViews->StripResized();
    }
    if (which == VIEW_CONTINUOUS)
        pageViews->SetContinuous(on);
    if (which == VIEW_RIGHT_TO_LEFT)
        SetRightToLeft(on);
    if (which == VIEW_FIRST_PAGE_ALONE)
        spreads.SetFirstAlone(on);
    if (which == VIEW_TWO_PAGES)
        pageEngine.SetSpreads(on ? &spreads : nullptr);
    // The first-page rule changes the view only while two pages are shown. The engine already has
    // the new pairing by now, so the page asked for next is made for it.
    if ((which == VIEW_TWO_PAGES || (which == VIEW_FIRST_PAGE_ALONE && TwoPages())) && currentPage >= 0) {
        if (TwoPages() && pageCount > 0)
            currentPage = spreads.SpreadOf(currentPage).first;
        ShowCurrentFile();
    }
    if (which == VIEW_COLOUR_MANAGED)
        canvas->SetColourManaged(on);
    // Off means forgotten, not only no longer kept.
    if (which == VIEW_REMEMBER_PAGE && !on)
        settings.ForgetPages();
    ShowSettingsProblem();
}

void MainFrame::OnViewSwitch(wxCommandEvent& event)
{
    const ViewSwitch which = static_cast<ViewSwitch>(event.GetId() - ID_SORT_BY_NAME);
    // Right to left toggles what is on now, which the book may have chosen.
    const bool on = which == VIEW_RIGHT_TO_LEFT ? rightToLeft : settings.Get(which);
    SetViewSwitch(which, !on);
}

void MainFrame::OnShiftSpreads(wxCommandEvent&)
{
    if (currentPage < 0) {
        ShowStatus(wxT("Open a book first: the pairing of two pages is moved for it."));
        return;
    }
    // The shift can be changed in one-page mode too; it is then seen once two pages are on.
    spreads.SetShift(!spreads.GetShift());
    ShowNotice(spreads.GetShift() ? wxT("The pairing of two pages is moved by one page for this book.")
                                  : wxT("The pairing of two pages is as it was for this book."));
    if (!TwoPages() || pageCount == 0)
        return;
    // Not done through MovePage, which would return early when the first page stays the same
    // although its partner has changed.
    currentPage = spreads.SpreadOf(currentPage).first;
    ShowCurrentFile();
}

// Starts the engine afresh, which is also how pages made ahead are dropped after a new order,
// password or key. The callbacks use this window, and the engine is its member, so they do not
// outlive it.
void MainFrame::OpenPages()
{
    pageEngine.Open(
        pageCount, [this](int page, const SDecodeOrder& order, wxString& why) { return ReadPage(page, order, why); },
        [this](int page) { return NamedKind(page); });
    pageViews->PagesChanged();
}

// Judges by the entry's file name alone, without reading its bytes. A page with no entry or no
// name gives None.
EPictureKind MainFrame::NamedKind(int page)
{
    CKivFileInfoList* list = archive->GetFileList();
    const int index = pageOrder.EntryOf(page);
    SKivFileInfo* entry = list && index >= 0 ? list->GetAt(index) : nullptr;
    return entry && entry->GetFileNameW() ? Kiv_PictureKindOfName(entry->GetFileNameW()) : EPictureKind::None;
}

void MainFrame::BuildPageOrder()
{
    pageOrder.Build(archive->GetFileList(), settings, pictureExtensions);
}

// Entries keep their index while page numbers change, so both pages are carried over by entry: if
// page 2 was entry 7 and the new order has entry 7 at page 5, currentPage becomes 5.
void MainFrame::ReorderPages()
{
    if (currentPage < 0)
        return;
    const int entry = pageOrder.EntryOf(currentPage);
    const int shownEntry = shownPage >= 0 ? pageOrder.EntryOf(shownPage) : -1;
    BuildPageOrder();
    pageCount = pageOrder.GetCount();
    shownPage = shownEntry >= 0 ? pageOrder.PageOf(shownEntry) : -1;
    const int page = entry >= 0 ? pageOrder.PageOf(entry) : -1;
    // An entry that the new order leaves out falls back to page 0. This holds for an empty order
    // too, so that the read finds no entry and says that the book has no pictures to show.
    currentPage = page >= 0 ? page : 0;
    // The sizes known were of the pages by their old numbers.
    ResetSpreads();
    if (TwoPages() && pageCount > 0)
        currentPage = spreads.SpreadOf(currentPage).first;
    // Pages made ahead are known by their old numbers.
    OpenPages();
    ShowCurrentFile();
}

// The entry is saved and not the page number, so the place is still right after the sort order
// changes. With an empty page order no entry maps to a page, and nothing is saved.
void MainFrame::RememberPage()
{
    if (!settings.Get(VIEW_REMEMBER_PAGE) || bookPath.empty() || currentPage < 0)
        return;
    const int entry = pageOrder.EntryOf(currentPage);
    if (pageOrder.PageOf(entry) < 0)
        return;
    settings.SetPage(bookPath, entry);
    ShowSettingsProblem();
}

// Gathers what the failure text needs while on the window's thread, so that ReadFailure can work
// from the copy alone.
MainFrame::SReadHint MainFrame::HintFor(int page, int entry) const
{
    CKivFileInfoList* list = archive->GetFileList();
    const SKivFileInfo* info = list ? list->GetAt(entry) : nullptr;
    SReadHint hint;
    hint.page = page;
    hint.encrypted = info && info->encrypted;
    hint.zk8 = archive->GetKind() == KIV_KIND_ZK8;
    hint.passwordGiven = passwordGiven;
    hint.keyGiven = keyGiven;
    return hint;
}

wxString MainFrame::ReadFailure(const SReadHint& hint, int error)
{
    // Advice about a password or key goes first; an empty hint means that the error is not about
    // either, and its number and name are given.
    const wxString secret = SecretHint(hint, error);
    if (!secret.empty())
        return secret;
    return wxString::Format(wxT("This page cannot be read from the archive (error %d %s)"), error, Kiv_ErrorName(error));
}

// Gives text only for encrypted entries and errors that a password or key can explain. A CRC error
// counts as a wrong secret only if one was given; without one it is left to ReadFailure as an
// ordinary read error. The page number is raised by one to match the title.
wxString MainFrame::SecretHint(const SReadHint& hint, int error)
{
    if (!hint.encrypted)
        return wxString();
    const int page = hint.page;
    wxString text;
    if (hint.zk8) {
        const wxString where = wxString::FromUTF8("File \u25B8 User key file... (") +
                               KeyTable::MenuKeyName(ID_USER_KEY) + ")";
        if (!hint.keyGiven && error == KIV_ERR_BAD_PASSWORD)
            text = wxString::Format(wxT("Page %d needs the book's user key: %s."), page + 1, where);
        else if (hint.keyGiven && (error == KIV_ERR_BAD_PASSWORD || error == KIV_ERR_CRC))
            text = wxString::Format(wxT("The user key does not fit page %d: %s takes another."), page + 1, where);
    } else {
        const wxString where = wxString::FromUTF8("File \u25B8 Password... (") + KeyTable::MenuKeyName(ID_PASSWORD) + ")";
        // A wrong password can pass an archive's own short check and show up only as a CRC error
        // in the unpacked data, so both errors lead to the same advice.
        if (error == KIV_ERR_PASSWORD_NEEDED)
            text = wxString::Format(wxT("Page %d needs a password: %s."), page + 1, where);
        else if (error == KIV_ERR_BAD_PASSWORD || (hint.passwordGiven && error == KIV_ERR_CRC))
            text = wxString::Format(wxT("The password is wrong for page %d: %s takes another."), page + 1, where);
    }
    return text;
}

bool MainFrame::ApplyPassword(const wxString& password)
{
    if (currentPage < 0) {
        ShowStatus(wxT("Open a book first; its password then goes with it."));
        return false;
    }
    // The reader has to have the password before OpenPages, since the pages are read again from
    // there on. True means only that it was handed over; one that does not fit shows in the page's
    // message.
    entryReader.SetPassword(password);
    passwordGiven = true;
    // Pages made ahead without it failed.
    OpenPages();
    ShowCurrentFile();
    return true;
}

bool MainFrame::ApplyUserKeyFile(const wxString& path)
{
    if (currentPage < 0 || archive->GetKind() != KIV_KIND_ZK8) {
        ShowStatus(wxT("A user key file goes with an open ZK8 book."));
        return false;
    }
    SBondEncrUserKey key;
    // The reader gets a key only after an OK, so a file that is refused leaves the key in use and
    // the page on show as they were.
    switch (Bond_ReadKeyFile(path.fn_str(), &key)) {
    case BOND_KEY_FILE_OK:
        break;
    case BOND_KEY_FILE_WRONG_SIZE:
        ShowStatus(wxString::Format(wxT("%s is no user key file: those hold 1024 or 1028 bytes."), path));
        return false;
    case BOND_KEY_FILE_BAD_CRC:
        ShowStatus(wxString::Format(wxT("%s is damaged: its CRC-32 does not match its key."), path));
        return false;
    case BOND_KEY_FILE_UNREADABLE:
        ShowStatus(wxString::Format(wxT("%s cannot be read."), path));
        return false;
    }
    entryReader.SetUserKey(key);
    Bond_WipeKey(&key);
    keyGiven = true;
    // Pages that failed or were made under the earlier key are dropped and read again with this
    // one.
    OpenPages();
    ShowCurrentFile();
    return true;
}

void MainFrame::OnPassword(wxCommandEvent&)
{
    if (currentPage < 0) {
        // With no book open this call only shows the hint to open one; it returns before the empty
        // password reaches the reader.
        ApplyPassword(wxEmptyString);
        return;
    }
    wxPasswordEntryDialog dialog(this, wxString::Format(wxT("Password for %s:"), displayName), wxT("Password"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString password = dialog.GetValue();
    dialog.SetValue(wxEmptyString);
    ApplyPassword(password);
    password.clear();
}

void MainFrame::OnUserKey(wxCommandEvent&)
{
    if (currentPage < 0 || archive->GetKind() != KIV_KIND_ZK8) {
        // As with the password, the empty path serves only to bring up the status text, and no
        // file is read.
        ApplyUserKeyFile(wxEmptyString);
        return;
    }
    wxFileDialog dialog(this, wxString::Format(wxT("User key file for %s"), displayName), wxEmptyString,
                        wxEmptyString, wxT("*"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK)
        ApplyUserKeyFile(dialog.GetPath());
}

void MainFrame::OnFullScreen(wxCommandEvent&)
{
    // Read before the switch, as IsFullScreen changes with it; the same value then sets the tick.
    const bool on = !IsFullScreen();
    ShowFullScreen(on, wxFULLSCREEN_ALL);
    if (GetMenuBar() && GetMenuBar()->FindItem(ID_FULL_SCREEN))
        GetMenuBar()->Check(ID_FULL_SCREEN, on);
}

void MainFrame::OnLeaveFullScreen(wxCommandEvent& event)
{
    // Does nothing in a normal window, so this command cannot turn full screen on, although it
    // shares the toggle.
    if (IsFullScreen())
        OnFullScreen(event);
}

void MainFrame::OnGoToPage(wxCommandEvent&)
{
    findPlace->AskPage();
}

void MainFrame::OnAddBookmark(wxCommandEvent&)
{
    findPlace->AddBookmark();
}

void MainFrame::OnManageBookmarks(wxCommandEvent&)
{
    findPlace->ManageBookmarks();
}

void MainFrame::OnBookInfo(wxCommandEvent&)
{
    findPlace->ShowBookInfo();
}

void MainFrame::OnSlideshow(wxCommandEvent&)
{
    findPlace->ToggleSlideshow();
}

void MainFrame::OnMagnifier(wxCommandEvent&)
{
    // The find place holds whether the magnifier is on; the frame keeps no copy that could differ.
    findPlace->SetMagnifier(!findPlace->GetMagnifier());
}

void MainFrame::OnGallery(wxCommandEvent&)
{
    pageViews->ToggleGallery();
}

void MainFrame::OnKeys(wxCommandEvent&)
{
    // The lines are made each time the dialog opens, because the text for the wheel follows the
    // present setting.
    KeysDialog dialog(this, KeyTable::HelpLines(settings.Get(VIEW_WHEEL_DOWN_NEXT)));
    dialog.ShowModal();
}
