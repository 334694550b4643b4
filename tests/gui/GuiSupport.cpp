/*
 * Brings the toolkit up once for the whole test run and gives the tests what they build on:
 * pictures and books written to one temporary folder, an event loop pumped by hand because no main
 * loop runs, and frames held for a scope. StartApp prepares the environment before the toolkit
 * starts and sets the shared application pointer only at its end, so App() stays null when the
 * start fails. TempDir makes the folder on first use, and StopApp, which must come last, destroys
 * the frame, the toolkit and that folder.
 */
#include "GuiSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "CanvasWnd.h"
#include "MainFrame.h"
#include "MyApp.h"

namespace gui
{
namespace
{
MyApp* g_app = nullptr;
std::string g_startOutput;
std::string g_tempDir;

// A toolkit assertion is a fault of ours (wrong use of an API), never noise.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    // This records a non-fatal failure, so the running test goes on and its later checks still
    // report.
    ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " "
                  << msg;
}

std::string Quote(const std::string& text)
{
    // Within single quotes the shell takes everything literally except the quote itself. Each one
    // therefore closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}
} // namespace

MyApp* App()
{
    return g_app;
}

const std::string& StartOutput()
{
    return g_startOutput;
}

bool StartApp(const char* argv0)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "gui_tests: DISPLAY is not set; every GUI test is skipped "
                             "(run them under xvfb-run, as scripts/test does)\n");
        return false;
    }
    // No accessibility bridge: it talks to a session bus that a test display
    // lacks and leaves allocations the leak checker would report.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Settings and data folders of this run's own: nobody's settings reach
    // the tests, and the toolkit's list of files used lately (which it reads
    // again after every book opened) is not the user's.
    setenv("XDG_CONFIG_HOME", (TempDir() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (TempDir() + "/data").c_str(), 1);
    MyApp* app = new MyApp;
    // wxEntryStart uses an instance that is already set instead of creating one, so it has to be
    // set first.
    wxApp::SetInstance(app);
    // Static, because the toolkit goes on using the count and the argument vector after this
    // function returns.
    static int wxArgc = 1;
    static char* wxArgv[] = {const_cast<char*>(argv0), nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "gui_tests: cannot open the display %s; every GUI test is skipped\n", display);
        return false;
    }
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget hands the previous target back to the caller, who must delete it. Logging to
    // stderr avoids message boxes nobody would close and stays out of the stdout capture below.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    testing::internal::CaptureStdout();
    // wxEntryStart does not call OnInit, and no main loop is entered that would, so it is called
    // here, with only its own output captured.
    app->OnInit();
    g_startOutput = testing::internal::GetCapturedStdout();
    g_app = app;
    return true;
}

void StopApp()
{
    if (g_app) {
        if (MainFrame* frame = g_app->GetFrame())
            frame->Destroy();
        // Destroy only schedules the frame for deletion; the idle processing in Pump carries it
        // out while the toolkit still exists.
        Pump(20);
        wxEntryCleanup();
        g_app = nullptr;
    }
    if (!g_tempDir.empty()) {
        std::error_code ignored;
        // The error_code overload does not throw, so a folder that cannot be removed does not end
        // the run.
        std::filesystem::remove_all(g_tempDir, ignored);
    }
}

std::string TempDir()
{
    if (g_tempDir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk8v-gui-XXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable buffer. On failure g_tempDir
        // stays empty and the next call tries again.
        if (char* made = mkdtemp(pattern.data()))
            g_tempDir = made;
    }
    return g_tempDir;
}

std::string WritePicture(const std::string& name, int width, int height, const wxColour& colour,
                         wxBitmapType type)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    const std::string path = TempDir() + "/" + name;
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), type)) << path;
    return path;
}

std::string WriteQuadrants(const std::string& name, const wxColour (&colours)[4], const wxSize& size)
{
    wxImage image(size.x, size.y, false);
    const int w = size.x / 2;
    const int h = size.y / 2;
    // i % 2 picks the column and i / 2 the row. The right and bottom parts take the remainder of
    // an odd size: a width of 5 gives 2 and 3. The image was created uncleared, so the four must
    // cover it fully.
    for (int i = 0; i < 4; ++i)
        image.SetRGB(wxRect(i % 2 ? w : 0, i / 2 ? h : 0, i % 2 ? size.x - w : w, i / 2 ? size.y - h : h),
                     colours[i].Red(), colours[i].Green(), colours[i].Blue());
    const std::string path = TempDir() + "/" + name;
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
    return path;
}

std::string WriteBytes(const std::string& name, const std::string& bytes)
{
    const std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string MakeBook(const std::string& name, const std::vector<BookEntry>& entries, int repeat, int corrupt)
{
    const std::string path = TempDir() + "/" + name;
    std::string command = "python3 " + Quote(GUI_TEST_SOURCE_DIR "/make_book.py") + " " + Quote(path);
    if (repeat > 0)
        command += " --repeat " + std::to_string(repeat);
    // Entry 0 can be the corrupt one, so only a negative number leaves the option out, unlike
    // repeat, where 0 does.
    if (corrupt >= 0)
        command += " --corrupt " + std::to_string(corrupt);
    for (const BookEntry& entry : entries)
        command += " " + Quote(entry.name + "=" + entry.path);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

void Pump(int ms)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    // At least one round runs, even for 0 ms. Yield(true) returns quietly when a yield is already
    // under way, and ProcessIdle is needed because Yield alone does not give the windows their
    // idle time.
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    } while (wxGetLocalTimeMillis() < end);
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    const wxLongLong end = wxGetLocalTimeMillis() + timeoutMs;
    // The condition is tested before the clock, so one that already holds returns without pumping,
    // and one that came true in the last slice still counts.
    while (!cond()) {
        if (wxGetLocalTimeMillis() >= end)
            return false;
        Pump(10);
    }
    return true;
}

FrameHolder::FrameHolder()
    : frame(new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(800, 600)))
{
    frame->SetMessageSink([this](const wxString& text, const wxString& caption) {
        messages.emplace_back(text, caption);
    });
    frame->Show(true);
    WaitFor([this] { return frame->GetCanvas()->GetLastSize().y > 10; });
}

FrameHolder::~FrameHolder()
{
    // The message sink points into this holder, so the frame is pumped away here, before the
    // members are destroyed.
    frame->Destroy();
    Pump(10);
}

bool FrameHolder::SetCanvasClientSize(int w, int h)
{
    CanvasWnd* canvas = frame->GetCanvas();
    // What the canvas's border and scroll bars take is added to the wanted size. The wait then
    // also needs the canvas's recorded size to catch up, not just the window's.
    const wxSize border = canvas->GetSize() - canvas->GetClientSize();
    frame->SetClientSize(w + border.x, h + border.y);
    return WaitFor([&] {
        return canvas->GetClientSize() == wxSize(w, h) && canvas->GetLastSize() == canvas->GetSize();
    });
}

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

testing::AssertionResult ColourNear(const char* gotText, const char* wantText, const wxColour& got,
                                    const wxColour& want)
{
    // The channels are widened to int so that a difference may be negative. Against 200, a level
    // of 198 passes and 197 fails.
    const int levels[][2] = {{got.Red(), want.Red()}, {got.Green(), want.Green()}, {got.Blue(), want.Blue()}};
    for (const auto& level : levels) {
        if (std::abs(level[0] - level[1]) > 2)
            return testing::AssertionFailure()
                   << gotText << " is " << testing::PrintToString(got) << ", " << wantText << " is "
                   << testing::PrintToString(want);
    }
    return testing::AssertionSuccess();
}

} // namespace gui
