#include "MainFrame.h"

#include <wx/aboutdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppResources.h"
#include "BondAssert.h"
#include "CanvasWnd.h"
#include "KivIO.h"

namespace
{
const wxString kProgramTitle = wxT("ZK8 Viewer");
// The decoders' answers arrive as thread events with this id.
const int kPageAnswerId = wxID_HIGHEST + 1;

// The status bar's text for a page that did not decode when the decoder gave
// no reason of its own.
wxString PageFailureMessage(const wxString& reason)
{
    return reason.empty() ? wxString(wxT("This page cannot be shown: it is not a picture or it is damaged")) : reason;
}

} // namespace

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(wxID_OPEN, MainFrame::OnOpen)
    EVT_MENU(ID_OPEN_FOLDER, MainFrame::OnOpenFolder)
    EVT_MENU(ID_TEST, MainFrame::OnTest)
    EVT_MENU(wxID_EXIT, MainFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_NEXT_PAGE, MainFrame::OnNextPage)
    EVT_MENU(ID_PREV_PAGE, MainFrame::OnPrevPage)
    EVT_MENU(ID_NEXT10_PAGE, MainFrame::OnNext10Page)
    EVT_MENU(ID_PREV10_PAGE, MainFrame::OnPrev10Page)
    EVT_MENU(ID_FIRST_PAGE, MainFrame::OnFirstPage)
    EVT_MENU(ID_LAST_PAGE, MainFrame::OnLastPage)
    EVT_MENU(ID_FIT_SIZE, MainFrame::OnFitSize)
    EVT_MENU(ID_REAL_SIZE, MainFrame::OnRealSize)
    EVT_KEY_DOWN(MainFrame::OnKeyDown)
    EVT_SIZE(MainFrame::OnSize)
    EVT_THREAD(kPageAnswerId, MainFrame::OnPageAnswer)
    EVT_IDLE(MainFrame::OnIdle)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                     const wxSize& size, long style)
    : wxFrame(parent, id, title, position, size, style),
      canvas(nullptr),
      pageCount(0),
      currentPage(-1),
      shownPage(-1)
{
    canvas = new CanvasWnd(this, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    canvas->SetParent(this);
    SetDropTarget(new MyFileDropTraget(this));
    canvas->SetDropTarget(new MyFileDropTraget(this));
}

wxString MainFrame::DisplayNameOf(const wxString& path)
{
    size_t cut = path.find_last_of(wxT('/'));
    if (cut == wxString::npos)
        cut = path.find_last_of(wxT('\\'));
    if (cut == wxString::npos)
        return path;
    return path.Mid(cut + 1);
}

bool MainFrame::OpenArhiveFile(wxString path)
{
    CloseFile();
    if (!archive.Open(path.wc_str(), nullptr)) {
        ShowMessage(wxString::Format(wxT("Can't open file:%s\nErr:%d"), path, archive.GetLastError()),
                    wxT("Message"));
        return false;
    }
    CKivFileInfoList* list = archive.GetFileList();
    pageCount = list ? list->GetCount() : 0;
    currentPage = 0;
    displayName = DisplayNameOf(path);
    pageEngine.Open(pageCount, [this](int page, CKivMemIO& memory, wxString& why) {
        return ExtractPage(page, memory, why);
    });
    ShowCurrentFile();
    return true;
}

void MainFrame::CloseFile()
{
    pageEngine.Open(0, nullptr);
    shownPage = -1;
    archive.Close();
    pageCount = 0;
    currentPage = -1;
    displayName.clear();
    SetTitle();
}

void MainFrame::ShowCurrentFile()
{
    if (currentPage < 0)
        return;
    IKivExtractor* extractor = archive.GetExtractor();
    if (!extractor) {
        DIAG_ASSERT();
        SetTitle();
        return;
    }
    extractor->SetCurrentFile(currentPage);
    if (pageEngine.IsRunning()) {
        // The title moves at once; the picture comes when the decoders have made it.
        SetTitle();
        pageEngine.Ask(currentPage, canvas->Key());
        ShowAnswers();
        return;
    }
    // The reference: the turn waits for the decoders.
    const unsigned serial = canvas->GetPictureSerial();
    CKivMemIO memory;
    wxString why;
    if (ExtractPage(currentPage, memory, why)) {
        canvas->LoadImage(reinterpret_cast<unsigned char*>(memory.GetMemBuf()), static_cast<int>(memory.GetSize()),
                          &why);
        if (canvas->GetPictureSerial() == serial)
            why = PageFailureMessage(why);
    }
    if (canvas->GetPictureSerial() != serial)
        shownPage = currentPage;
    SetPageMessage(why);
    SetTitle();
}

bool MainFrame::ExtractPage(int page, CKivMemIO& memory, wxString& why)
{
    IKivExtractor* extractor = archive.GetExtractor();
    if (!extractor) {
        DIAG_ASSERT();
        return false;
    }
    extractor->SetCurrentFile(page);
    const bool extracted = extractor->ExtractCurrentFileTo(&memory) != 0;
    const int error = extractor->GetLastErr();
    // The page on show stays the reader's selection while pages beside it are read.
    extractor->SetCurrentFile(currentPage);
    if (!extracted)
        why = wxString::Format(wxT("This page cannot be read from the archive (error %d %s)"), error,
                               Kiv_ErrorName(error));
    return extracted;
}

bool MainFrame::StartDecoders()
{
    return pageEngine.Start([this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kPageAnswerId)); });
}

// One answer per event, and its picture shown in an event of its own, so the
// window waits for one bitmap or one paint at a time.
void MainFrame::OnPageAnswer(wxThreadEvent&)
{
    if (!pageEngine.TakeAnswer())
        return;
    if (pageEngine.HasOutcome())
        CallAfter(&MainFrame::ShowAnswers);
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kPageAnswerId));
}

// Pages made ahead get ready to paint while nothing else happens.
void MainFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (pageEngine.WarmOne())
        event.RequestMore();
}

void MainFrame::ShowAnswers()
{
    PageEngine::Outcome outcome;
    while (pageEngine.NextOutcome(outcome)) {
        if (outcome.kind == PageEngine::Outcome::Fail) {
            SetPageMessage(PageFailureMessage(outcome.message));
            continue;
        }
        canvas->ShowPicture(outcome.picture);
        shownPage = outcome.page;
        // A page shown in place of one that failed leaves that failure's message.
        if (outcome.page == currentPage)
            SetPageMessage(outcome.picture.message);
    }
}

void MainFrame::PictureNeeded()
{
    if (!pageEngine.IsRunning() || currentPage < 0)
        return;
    pageEngine.Refit(canvas->Key());
    // The canvas is in the middle of its own size or mode change.
    if (pageEngine.HasOutcome())
        CallAfter(&MainFrame::ShowAnswers);
}

bool MainFrame::IsSettled() const
{
    return !pageEngine.IsRunning() || pageEngine.IsSettled();
}

void MainFrame::SetPageMessage(const wxString& message)
{
    pageMessage = message;
    if (GetStatusBar())
        SetStatusText(message);
}

void MainFrame::SetTitle()
{
    if (displayName.empty()) {
        SetTitle(kProgramTitle);
        return;
    }
    SetTitle(displayName + wxString::Format(_(" (%d/%d) - %s"), currentPage + 1, pageCount, kProgramTitle));
}

bool MainFrame::MovePage(int target)
{
    if (pageCount == 0) {
        DIAG_ASSERT();
        return false;
    }
    if (target < 0)
        target = 0;
    if (target > pageCount - 1)
        target = pageCount - 1;
    if (target == currentPage)
        return true;
    currentPage = target;
    ShowCurrentFile();
    return true;
}

bool MainFrame::OnDropFiles(int, int, const wxArrayString& filenames)
{
    if (filenames.empty()) {
        DIAG_ASSERT();
        return false;
    }
    OpenArhiveFile(filenames[0]);
    return true;
}

bool MyFileDropTraget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames)
{
    return frame->OnDropFiles(x, y, filenames);
}

void MainFrame::OnKeyDown(wxKeyEvent& event)
{
    wxCommandEvent blank;
    switch (event.GetKeyCode()) {
    case WXK_UP:
    case WXK_F9:
    case WXK_PAGEUP:
        if (event.ControlDown())
            OnPrev10Page(blank);
        else
            OnPrevPage(blank);
        break;
    case WXK_DOWN:
    case WXK_F10:
    case WXK_PAGEDOWN:
        if (event.ControlDown())
            OnNext10Page(blank);
        else
            OnNextPage(blank);
        break;
    default:
        event.Skip();
        break;
    }
}

void MainFrame::OnMouseWheel(wxMouseEvent& event)
{
    wxCommandEvent blank;
    const int rotation = event.GetWheelRotation();
    if (rotation > 0)
        OnNextPage(blank);
    else if (rotation < 0)
        OnPrevPage(blank);
}

void MainFrame::OnSize(wxSizeEvent& event)
{
    event.Skip();
}

void MainFrame::OnOpen(wxCommandEvent&)
{
    wxFileDialog dialog(this, wxT("Please choose a zk8 file"), wxEmptyString, wxEmptyString,
                        wxT("*.zk8;*.ZK8;*.zip;*.ZIP;*.cb?;*.CB?;*.7z;*.rar;*.tar*;*.tgz;*.lzh;*.cab;*.iso;*.001;*.exe"),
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
    Close(true);
}

void MainFrame::OnAbout(wxCommandEvent&)
{
    wxAboutDialogInfo info;
    info.SetName(_("zk8v - ZK8 file viewer for multi platforms"));
    info.SetCopyright(wxT("(C) ZK8 Viewer contributors"));
    info.SetDescription(wxT("Shows the pictures inside ZK8 and ZIP archives, one page at a time."));
    info.SetLicence(AppResources_Licence());
    wxAboutBox(info);
}

void MainFrame::OnNextPage(wxCommandEvent&)
{
    MovePage(currentPage + 1);
}

void MainFrame::OnPrevPage(wxCommandEvent&)
{
    MovePage(currentPage - 1);
}

void MainFrame::OnNext10Page(wxCommandEvent&)
{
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
    canvas->SetFit2Window(1);
}

void MainFrame::OnRealSize(wxCommandEvent&)
{
    canvas->SetFit2Window(0);
}

void MainFrame::ShowMessage(const wxString& text, const wxString& caption)
{
    if (messageSink) {
        messageSink(text, caption);
        return;
    }
    wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
}
