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

    // The menus, their keys and their handlers come from the command table.
    wxMenu* recentMenu = nullptr;
    wxMenuBar* menuBar = KeyTable::MakeMenuBar(recentMenu);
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
