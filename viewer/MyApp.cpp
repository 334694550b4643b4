#include "MyApp.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "AppResources.h"
#include "CommandLine.h"
#include "EarlyStart.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "Settings.h"

namespace
{

// The desktop ends a session with SIGTERM. The signal only writes a byte to a
// pipe; the event loop reads it and closes the window as the Exit command
// does, so that the page on show is remembered.
int g_terminatePipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char byte = 0;
    const ssize_t ignored = write(g_terminatePipe[1], &byte, 1);
    (void)ignored;
}

class TerminateHandler : public wxEventLoopSourceHandler
{
public:
    void OnReadWaiting() override
    {
        char byte;
        const ssize_t ignored = read(g_terminatePipe[0], &byte, 1);
        (void)ignored;
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->Close(true);
        // The window goes in idle time, which nothing else may bring now.
        wxWakeUpIdle();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

// The event loop's watch on the pipe; null when it could not be set up.
wxEventLoopSource* CloseOnTerminate()
{
    if (g_terminatePipe[0] >= 0 || pipe2(g_terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    static TerminateHandler handler;
    wxEventLoopSource* source = wxEventLoopBase::AddSourceForFD(g_terminatePipe[0], &handler, wxEVENT_SOURCE_INPUT);
    if (!source)
        return nullptr;
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    return source;
}

} // namespace

bool MyApp::OnInit()
{
    wxInitAllImageHandlers();

    std::printf("Start :%ls\n", L"Program");
    std::fflush(stdout);

    // main() has refused what is wrong and answered help and version.
    const SCommandLine line = ParseCommandLine(argv.GetArguments(), stdout, stderr);
    const bool openBook = line.run && !line.book.empty();
    // Building the window takes longer than decoding a page.
    if (openBook)
        EarlyStart::OrderFirstPage(line.book);

    frame = new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(800, 600));
    frame->SetIcons(AppResources_Icons());
    // The decoders started in main() are taken over; started here when
    // they could not start there.
    frame->StartDecoders();
    frame->Centre(wxBOTH);

    // New items follow the long-standing ones of each menu; keys come from
    // the key table.
    wxMenu* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, KeyTable::MenuLabel(wxT("&Open File..."), wxID_OPEN), wxT("Loads a zk8 file"));
    fileMenu->Append(ID_OPEN_FOLDER, KeyTable::MenuLabel(wxT("Open &Folder..."), ID_OPEN_FOLDER),
                     wxT("Shows the pictures in a folder"));
    wxMenu* recentMenu = new wxMenu;
    fileMenu->AppendSubMenu(recentMenu, wxT("Open &Recent"), wxT("Opens a book read lately"));
    fileMenu->Append(ID_PASSWORD, KeyTable::MenuLabel(wxT("&Password..."), ID_PASSWORD),
                     wxT("Gives the password of the open book"));
    fileMenu->Append(ID_USER_KEY, KeyTable::MenuLabel(wxT("User &key file..."), ID_USER_KEY),
                     wxT("Gives the user key file of the open ZK8 book"));
    fileMenu->Append(ID_TEST, KeyTable::MenuLabel(wxT("&Test..."), ID_TEST), wxT("Test"));
    fileMenu->Append(wxID_EXIT, wxEmptyString, wxEmptyString);

    wxMenu* actionMenu = new wxMenu;
    actionMenu->Append(ID_NEXT_PAGE, KeyTable::MenuLabel(wxT("Next image"), ID_NEXT_PAGE), wxT("Move to next image"));
    actionMenu->Append(ID_PREV_PAGE, KeyTable::MenuLabel(wxT("Previous image"), ID_PREV_PAGE),
                       wxT("Move to previous image"));
    actionMenu->Append(ID_NEXT10_PAGE, KeyTable::MenuLabel(wxT("Next 10 image"), ID_NEXT10_PAGE),
                       wxT("Move to next 10 image"));
    actionMenu->Append(ID_PREV10_PAGE, KeyTable::MenuLabel(wxT("Previous 10 image"), ID_PREV10_PAGE),
                       wxT("Move to previous 10 image"));
    actionMenu->Append(ID_FIRST_PAGE, KeyTable::MenuLabel(wxT("First image"), ID_FIRST_PAGE),
                       wxT("Move to first image"));
    actionMenu->Append(ID_LAST_PAGE, KeyTable::MenuLabel(wxT("Last image"), ID_LAST_PAGE), wxT("Move to last image"));

    wxMenu* viewMenu = new wxMenu;
    viewMenu->Append(ID_FIT_SIZE, KeyTable::MenuLabel(wxT("Fit size"), ID_FIT_SIZE),
                     wxT("Stretch or shirink image to fit size"));
    viewMenu->Append(ID_REAL_SIZE, KeyTable::MenuLabel(wxT("Original size"), ID_REAL_SIZE), wxT("1:1 Real size"));
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(ID_SORT_BY_NAME, KeyTable::MenuLabel(wxT("Sort pages by name"), ID_SORT_BY_NAME),
                              wxT("Pages in natural order of the entry names instead of the archive's order"));
    viewMenu->AppendCheckItem(ID_PICTURES_ONLY, KeyTable::MenuLabel(wxT("Pictures only"), ID_PICTURES_ONLY),
                              wxT("Only entries with a picture's extension are pages"));
    viewMenu->AppendCheckItem(ID_REMEMBER_PAGE, KeyTable::MenuLabel(wxT("Remember page"), ID_REMEMBER_PAGE),
                              wxT("Reopening a book shows the page it was left at"));
    viewMenu->AppendCheckItem(ID_WHEEL_DOWN_NEXT,
                              KeyTable::MenuLabel(wxT("Wheel down turns forward"), ID_WHEEL_DOWN_NEXT),
                              wxT("Turning the wheel down shows the next page"));
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(ID_FULL_SCREEN, KeyTable::MenuLabel(wxT("Full screen"), ID_FULL_SCREEN),
                              wxT("The picture on the whole screen (Escape leaves)"));

    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(ID_KEYS, KeyTable::MenuLabel(wxT("Keys"), ID_KEYS), wxT("Lists every key and mouse action"));
    helpMenu->Append(wxID_ABOUT, wxEmptyString, wxEmptyString);

    wxMenuBar* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, wxT("&File"));
    menuBar->Append(actionMenu, wxT("&Action"));
    menuBar->Append(viewMenu, wxT("&View"));
    menuBar->Append(helpMenu, wxT("&Help"));
    frame->SetMenuBar(menuBar);

    frame->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0);
    frame->UseRecentMenu(recentMenu);
    frame->LoadSettings(Settings::DefaultPath());

    frame->Show(true);
    SetTopWindow(frame);
    terminateWatch.reset(CloseOnTerminate());

    if (openBook)
        frame->OpenArhiveFile(line.book);
    return true;
}

int MyApp::OnRun()
{
    return wxApp::OnRun();
}

void MyApp::MacOpenFile(const wxString& fileName)
{
    frame->OpenArhiveFile(wxString(fileName));
}
