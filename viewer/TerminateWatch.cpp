#include "TerminateWatch.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/modalhook.h>

namespace
{

// The signal only writes a byte to a pipe; the event loop reads it.
int g_terminatePipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char byte = 0;
    const ssize_t ignored = write(g_terminatePipe[1], &byte, 1);
    (void)ignored;
}

// The modal dialogs open now, outermost first. Once a signal came, each one
// that returns hands on to the next, and the last to the window.
class OpenDialogs : public wxModalDialogHook
{
public:
    void Terminate()
    {
        terminating = true;
        Continue();
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (*it == dialog) {
                open.erase(it);
                break;
            }
        }
        // The dialog's loop has ended but its ShowModal has not returned yet.
        if (terminating)
            wxTheApp->CallAfter([this] { Continue(); });
    }

private:
    void Continue()
    {
        if (!open.empty()) {
            // A dialog already ending has its Exit still to come.
            if (open.back()->IsModal())
                open.back()->EndModal(wxID_CANCEL);
            return;
        }
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->Close(true);
        // The window goes in idle time, which nothing else may bring now.
        wxWakeUpIdle();
    }

    std::vector<wxDialog*> open;
    bool terminating = false;
};

// Made once and kept for the life of the process: the toolkit's list of
// hooks may go before a static of ours would.
OpenDialogs* g_openDialogs = nullptr;

class TerminateHandler : public wxEventLoopSourceHandler
{
public:
    void OnReadWaiting() override
    {
        char bytes[16];
        while (read(g_terminatePipe[0], bytes, sizeof bytes) > 0) {
        }
        g_openDialogs->Terminate();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

} // namespace

wxEventLoopSource* CloseOnTerminate()
{
    if (g_terminatePipe[0] >= 0 || pipe2(g_terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    static TerminateHandler handler;
    wxEventLoopSource* source = wxEventLoopBase::AddSourceForFD(g_terminatePipe[0], &handler, wxEVENT_SOURCE_INPUT);
    if (!source)
        return nullptr;
    g_openDialogs = new OpenDialogs;
    g_openDialogs->Register();
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    return source;
}
