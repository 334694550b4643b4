#pragma once
// The application object: registers the image decoders, builds and shows the
// main window with its menus and status bar, and opens the archive named on
// the command line or by the desktop.

#include <memory>

#include <wx/app.h>
#include <wx/evtloopsrc.h>

class MainFrame;

class MyApp : public wxApp
{
public:
    bool OnInit() override;
    int OnRun() override;
    // The toolkit calls this only on macOS; elsewhere the desktop passes the
    // document as the first command-line parameter.
    void MacOpenFile(const wxString& fileName);

    MainFrame* GetFrame() const { return frame; }

private:
    MainFrame* frame = nullptr;
    // Watches for SIGTERM, SIGINT and SIGHUP, which close the window.
    std::unique_ptr<wxEventLoopSource> terminateWatch;
};
