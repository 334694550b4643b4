#pragma once
// The viewer's top-level window. It owns the archive manager and the canvas,
// keeps the page state, and turns menu commands, keys, the wheel and file
// drops into archive opens and page moves.

#include <functional>

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include "KivMan.h"
#include "PageEngine.h"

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
    // Starts the decoder processes; without them (false) every page is
    // decoded in the page turn itself, the reference the decoders must match.
    bool StartDecoders();
    // The canvas lost what its mode or area needs of the picture on show: the
    // decoders make it again.
    void PictureNeeded();
    // The page asked for is shown or has failed, and nothing is on its way.
    bool IsSettled() const;
    PageEngine& GetPageEngine() { return pageEngine; }
    // Why the page turned to cannot be shown; empty while it is shown. Also
    // in the status bar.
    const wxString& GetPageMessage() const { return pageMessage; }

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
    bool ExtractPage(int page, CKivMemIO& memory, wxString& why);
    void OnPageAnswer(wxThreadEvent& event);
    void OnIdle(wxIdleEvent& event);
    void ShowAnswers();
    void SetPageMessage(const wxString& message);

    CanvasWnd* canvas;
    CKivMan archive;
    wxString displayName;
    int pageCount;
    int currentPage;
    // The page whose picture the canvas shows; -1 for none of this archive.
    int shownPage;
    PageEngine pageEngine;
    wxString pageMessage;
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
