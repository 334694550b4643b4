#pragma once
// The viewer's top-level window. It owns the archive manager and the canvas,
// keeps the page state, and turns menu commands, keys, the wheel and file
// drops into archive opens and page moves.

#include <functional>

#include <wx/dnd.h>
#include <wx/frame.h>

#include "KivMan.h"
#include "PageCache.h"

class CanvasWnd;

// The numbers are fixed: the event table and the menus use them.
enum
{
    ID_TEST = 6,
    ID_NEXT_PAGE = 7,
    ID_PREV_PAGE = 8,
    ID_NEXT10_PAGE = 9,
    ID_PREV10_PAGE = 10,
    ID_FIRST_PAGE = 11,
    ID_LAST_PAGE = 12,
    ID_FIT_SIZE = 13,
    ID_REAL_SIZE = 14,
    ID_OPEN_FOLDER = 15,
};

class MainFrame : public wxFrame
{
public:
    MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
              const wxSize& size, long style = wxDEFAULT_FRAME_STYLE);

    bool OpenArhiveFile(wxString path);
    void CloseFile();
    void ShowCurrentFile();
    using wxFrame::SetTitle;
    void SetTitle();
    bool MovePage(int target);

    bool OnDropFiles(int x, int y, const wxArrayString& filenames);

    // Also called by the canvas with its own events.
    void OnKeyDown(wxKeyEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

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
    // Prepares the pages beside the current one while nothing else happens.
    void OnIdle(wxIdleEvent& event);
    // Forgets the pages prepared ahead (the canvas calls it on a resize).
    void DropPreparedPages();
    PageCache& GetPageCache() { return pageCache; }

    // The file name shown in the title: the text after the last '/', else
    // after the last '\\', else the whole path.
    static wxString DisplayNameOf(const wxString& path);

    int GetPageCount() const { return pageCount; }
    int GetCurrentPage() const { return currentPage; }
    const wxString& GetDisplayName() const { return displayName; }
    CanvasWnd* GetCanvas() const { return canvas; }

    // Receives the text and caption of the frame's message boxes instead of a
    // modal box, so a harness can read them. Empty: show the box.
    using MessageSink = std::function<void(const wxString& text, const wxString& caption)>;
    void SetMessageSink(MessageSink sink) { messageSink = std::move(sink); }

private:
    void ShowMessage(const wxString& text, const wxString& caption);

    CanvasWnd* canvas;
    CKivMan archive;
    wxString displayName;
    int pageCount;
    int currentPage;
    // The page whose picture the canvas shows; -1 for none of this archive.
    int shownPage;
    PageCache pageCache;
    MessageSink messageSink;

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
