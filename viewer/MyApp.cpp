#include "MyApp.h"

#include <cstdio>

#include <wx/evtloopsrc.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "AppResources.h"
#include "CommandLine.h"
#include "EarlyStart.h"
#include "FindPlace.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "Settings.h"
#include "TerminateWatch.h"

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
    frame->GetFindPlace().UseMenu(menuBar->GetMenu(menuBar->FindMenu(wxT("Bookmarks"))));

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
