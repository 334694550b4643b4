#pragma once
// The viewer's top-level window. It owns the archive manager and the canvas,
// keeps the page state, and turns menu commands, keys, the wheel and file
// drops into archive opens and page moves.

#include <functional>
#include <memory>

#include <wx/dnd.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include "CanvasHost.h"
#include "EntryReader.h"
#include "KeyTable.h"
#include "RemoteArchive.h"
#include "PageEngine.h"
#include "PageOrder.h"
#include "Settings.h"
#include "Spreads.h"

class BookOpener;
class CanvasWnd;
class FindPlace;
class PageViews;

class MainFrame : public wxFrame, public CanvasHost
{
public:
    MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
              const wxSize& size, long style = wxDEFAULT_FRAME_STYLE);
    ~MainFrame() override;

    // entry: the entry to open at, when it is a page; -1: the start page.
    // The book is read on a thread while the events run: the user's input
    // is held but for Escape, which gives the open up (false, no book), as
    // does closing the window, which then closes it.
    bool OpenArhiveFile(wxString path, int entry = -1);
    void CloseFile();
    void ShowCurrentFile();
    using wxFrame::SetTitle;
    void SetTitle();
    // atEnd: a scrolling view shows the page turned to from its end.
    bool MovePage(int target, bool atEnd = false);

    bool OnDropFiles(int x, int y, const wxArrayString& filenames);

    // Also called by the canvas with its own events.
    void OnKeyDown(wxKeyEvent& event);
    void OnMouseWheel(wxMouseEvent& event) override;
    // Runs the key table's command for a key that reached the canvas
    // (onCanvas) or the frame; skips the event when the table has none.
    void RunKey(wxKeyEvent& event, bool onCanvas) override;

    void OnSize(wxSizeEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnOpenFolder(wxCommandEvent& event);
    void OnTest(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnNextPage(wxCommandEvent& event);
    void OnPrevPage(wxCommandEvent& event);
    void OnNext10Page(wxCommandEvent& event);
    void OnPrev10Page(wxCommandEvent& event);
    void OnFirstPage(wxCommandEvent& event);
    void OnLastPage(wxCommandEvent& event);
    void OnFitSize(wxCommandEvent& event);
    void OnRealSize(wxCommandEvent& event);
    void OnFitWidth(wxCommandEvent& event);
    void OnFitHeight(wxCommandEvent& event);
    void OnZoomIn(wxCommandEvent& event);
    void OnZoomOut(wxCommandEvent& event);
    void OnRotate(wxCommandEvent& event);
    void OnRotateBack(wxCommandEvent& event);
    // Sizes pages as mode says, writes it and checks its menu item.
    void SetFitMode(FitMode mode);
    // Starts the decoder processes; without them (false) every page is
    // decoded in the page turn itself, the reference the decoders must match.
    bool StartDecoders();
    // The canvas lost what its mode or area needs of the picture on show: the
    // decoders make it again.
    void PictureNeeded() override;
    CDecoderEngine& Decoders() override { return pageEngine.Decoders(); }
    // The page asked for is shown or has failed, and nothing is on its way,
    // the book's ComicInfo.xml neither.
    bool IsSettled() const;
    PageEngine& GetPageEngine() { return pageEngine; }
    EntryReader& GetEntryReader() { return entryReader; }
    // Why the page turned to cannot be shown; empty while it is shown. Also
    // in the status bar.
    const wxString& GetPageMessage() const { return pageMessage; }
    void OnViewSwitch(wxCommandEvent& event);
    void OnFullScreen(wxCommandEvent& event);
    void OnLeaveFullScreen(wxCommandEvent& event);
    void OnPassword(wxCommandEvent& event);
    void OnUserKey(wxCommandEvent& event);
    void OnKeys(wxCommandEvent& event);
    void OnGoToPage(wxCommandEvent& event);
    void OnAddBookmark(wxCommandEvent& event);
    void OnManageBookmarks(wxCommandEvent& event);
    void OnBookInfo(wxCommandEvent& event);
    void OnSlideshow(wxCommandEvent& event);
    void OnMagnifier(wxCommandEvent& event);
    void OnGallery(wxCommandEvent& event);
    void OnRecent(wxCommandEvent& event);
    void OnShiftSpreads(wxCommandEvent& event);

    // The file name shown in the title: the text after the last '/', else
    // after the last '\\', else the whole path.
    static wxString DisplayNameOf(const wxString& path);
    // The Open dialog's filters: books and pictures, books, pictures; the
    // pictures are every kind of the library's table.
    static wxString OpenDialogWildcard();

    // Reads the settings file and applies it; problems go to the status bar.
    void LoadSettings(const wxString& path);
    Settings& GetSettings() { return settings; }
    // Turns a View switch on or off, writes it and applies it at once.
    void SetViewSwitch(ViewSwitch which, bool on);
    // The submenu that lists the recent books.
    void UseRecentMenu(wxMenu* menu);
    // Hands the open book a password or a user key file and shows the page
    // again; false (with a status-bar message) when it cannot.
    bool ApplyPassword(const wxString& password);
    bool ApplyUserKeyFile(const wxString& path);
    void ShowStatus(const wxString& text);
    // A status message that stays until the page turns, also when the page
    // on show arrives after it.
    void ShowNotice(const wxString& text);
    FindPlace& GetFindPlace() { return *findPlace; }
    PageViews& GetPageViews() { return *pageViews; }

    int GetPageCount() const { return pageCount; }
    // The archive entry the current page shows; -1 for none.
    int GetCurrentEntry() const { return currentPage < 0 ? -1 : pageOrder.EntryOf(currentPage); }
    const PageOrder& GetPageOrder() const { return pageOrder; }
    const wxFileHistory& GetRecent() const { return recent; }
    int GetCurrentPage() const { return currentPage; }
    // The last page on screen: the current one, or the later page of its
    // spread in two-page mode.
    int GetLastShownPage() const { return ShownSpread().Last(); }
    const Spreads& GetSpreads() const { return spreads; }
    // Read right to left now: the setting, or the book's ComicInfo.xml.
    bool IsRightToLeft() const { return rightToLeft; }
    const wxString& GetDisplayName() const { return displayName; }
    CanvasWnd* GetCanvas() const { return canvas; }

    // Receives the text and caption of the frame's message boxes instead of a
    // modal box, so a harness can read them. Empty: show the box.
    using MessageSink = std::function<void(const wxString& text, const wxString& caption)>;
    void SetMessageSink(MessageSink sink) { messageSink = std::move(sink); }

private:
    friend class FindPlace;
    friend class PageViews;

    void ShowMessage(const wxString& text, const wxString& caption);
    // While a book opens the window stays until the open has given up.
    void OnCloseWindow(wxCloseEvent& event);
    // The open book's entry of that name; -1 when it has none.
    int EntryNamed(const wxString& name);
    // A page's entry read now, waiting for the reading thread.
    bool ExtractPage(int page, CKivMemIO& memory, wxString& why);
    // A page's order handed to the reading thread (PageEngine::Reader).
    bool ReadPage(int page, const SDecodeOrder& order, wxString& why);
    // The picture kind the name of a page's entry gives.
    EPictureKind NamedKind(int page);
    void OnPageAnswer(wxThreadEvent& event);
    void ShowAnswers();
    // Orders the pages beside the current one in events of their own.
    void FeedLater();
    void FeedPages();
    void SetPageMessage(const wxString& message);
    PageKey EngineKey() const;
    void RunCommand(int id);
    // Hands the page engine the open book's pages.
    void OpenPages();
    // Rebuilds the pages after a View switch, keeping the entry on show.
    void ReorderPages();
    void BuildPageOrder();
    // Keeps the entry on show for the open book (Remember page).
    void RememberPage();
    // What a page's failure to be read says, as it stood when the page was
    // ordered: the failure is told on the reading thread.
    struct SReadHint
    {
        int page = -1;
        bool encrypted = false;
        bool zk8 = false;
        bool passwordGiven = false;
        bool keyGiven = false;
    };
    SReadHint HintFor(int page, int entry) const;
    static wxString ReadFailure(const SReadHint& hint, int error);
    // Why a page needs a password or a key, naming the menu item; empty
    // when that is not why it failed.
    static wxString SecretHint(const SReadHint& hint, int error);
    void AddRecent(const wxString& book);
    void SaveRecent();
    void ShowSettingsProblem();
    bool TwoPages() const { return settings.Get(VIEW_TWO_PAGES); }
    // What the current page stands for: itself, or its spread.
    SSpread ShownSpread() const;
    // The open book's pages for two-page mode, with its ComicInfo.xml hints.
    void ResetSpreads();
    void ComicInfoCame();
    // The pairing changed: the spread that holds the current page is shown.
    void Repaired();
    // The reference in two-page mode: the spread decoded in the turn.
    void ShowSpreadNow();
    void SetRightToLeft(bool on);
    void Zoom(int steps);
    void SetRotation(int turns);
    // Fit width and Fit height checked while in effect (not while zoomed);
    // Fit size and Original size have always been plain items.
    void CheckFitItems();
    // The canvas sized as the settings say.
    void ApplyFitMode();
    // What the status bar says when no page message or notice is due.
    wxString IdleStatus() const;

    CanvasWnd* canvas;
    // Shared with the reading thread, which may outlive it with a read in
    // progress.
    std::shared_ptr<CRemoteArchive> archive;
    wxString displayName;
    int pageCount;
    int currentPage;
    // The page whose picture the canvas shows; -1 for none of this archive.
    int shownPage;
    PageEngine pageEngine;
    // After the page engine: the orders it reads go to its decoders.
    EntryReader entryReader;
    wxString pageMessage;
    MessageSink messageSink;
    PageOrder pageOrder;
    Settings settings;
    std::vector<std::wstring> pictureExtensions;
    wxFileHistory recent;
    // The open book's full path (the settings' key for its page).
    wxString bookPath;
    // The open under way, in OpenArhiveFile; null when none is.
    BookOpener* opener;
    // The window was closed while a book opened: it closes once the open
    // has returned.
    bool closeDue;
    // Given for the open book (cleared on close), for the failure messages.
    bool passwordGiven;
    bool keyGiven;
    // A FeedPages call is queued.
    bool feedDue;
    wxString notice;
    // A Control+wheel zoom keeps the point under the pointer (canvas
    // pixels) in place; the zoom keys keep the centre.
    bool zoomAtPointer;
    wxPoint zoomPointer;
    std::unique_ptr<FindPlace> findPlace;
    // The open book's pairing in two-page mode, with the page sizes known.
    Spreads spreads;
    bool rightToLeft;
    // Last, so that it goes first: its engines use the page engine's decoders.
    std::unique_ptr<PageViews> pageViews;

    wxDECLARE_EVENT_TABLE();
};

// Hands files dropped on the window it is attached to over to the frame.
class MyFileDropTraget : public wxFileDropTarget
{
public:
    explicit MyFileDropTraget(MainFrame* frame) : frame(frame) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    MainFrame* frame;
};
