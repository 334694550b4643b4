#include "MyApp.h"

#include <cstdio>

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "AppResources.h"
#include "MainFrame.h"

namespace
{
const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_PARAM, nullptr, nullptr, "input files", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};
}

bool MyApp::OnInit()
{
    wxInitAllImageHandlers();

    std::printf("Start :%ls\n", L"Program");
    std::fflush(stdout);

    frame = new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(800, 600));
    frame->SetIcons(AppResources_Icons());
    // The decoders start while the window is built, so the first page does
    // not wait for them.
    frame->StartDecoders();
    frame->Centre(wxBOTH);

    wxMenu* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, wxT("&Open File...\tCtrl+O"), wxT("Loads a zk8 file"));
    fileMenu->Append(ID_OPEN_FOLDER, wxT("Open &Folder...\tCtrl+Shift+O"), wxT("Shows the pictures in a folder"));
    fileMenu->Append(ID_TEST, wxT("&Test...\tCtrl+T"), wxT("Test"));
    fileMenu->Append(wxID_EXIT, wxEmptyString, wxEmptyString);

    wxMenu* actionMenu = new wxMenu;
    actionMenu->Append(ID_NEXT_PAGE, wxT("Next image\tPGDN"), wxT("Move to next image"));
    actionMenu->Append(ID_PREV_PAGE, wxT("Previous image\tPGUP"), wxT("Move to previous image"));
    actionMenu->Append(ID_NEXT10_PAGE, wxT("Next 10 image\tCtrl+PGDN"), wxT("Move to next 10 image"));
    actionMenu->Append(ID_PREV10_PAGE, wxT("Previous 10 image\tCtrl+PGUP"), wxT("Move to previous 10 image"));
    actionMenu->Append(ID_FIRST_PAGE, wxT("First image\tHOME"), wxT("Move to first image"));
    actionMenu->Append(ID_LAST_PAGE, wxT("Last image\tEND"), wxT("Move to last image"));

    wxMenu* viewMenu = new wxMenu;
    viewMenu->Append(ID_FIT_SIZE, wxT("Fit size\t0"), wxT("Stretch or shirink image to fit size"));
    viewMenu->Append(ID_REAL_SIZE, wxT("Original size\t1"), wxT("1:1 Real size"));

    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, wxEmptyString, wxEmptyString);

    wxMenuBar* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, wxT("&File"));
    menuBar->Append(actionMenu, wxT("&Action"));
    menuBar->Append(viewMenu, wxT("&View"));
    menuBar->Append(helpMenu, wxT("&Help"));
    frame->SetMenuBar(menuBar);

    frame->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0);

    frame->Show(true);
    SetTopWindow(frame);

    wxCmdLineParser parser(kCommandLine, argc, argv);
    if (parser.Parse(true) == 0 && parser.GetParamCount() > 0)
        frame->OpenArhiveFile(parser.GetParam(0));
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
