#pragma once
// Shared pieces of the GUI tests: the application started by main(), books
// built at test time, frames shown on the (virtual) display, event pumping.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <ostream>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

class MainFrame;
class MyApp;

namespace gui
{

// Starts the toolkit and runs MyApp::OnInit; false (tests skip) without a
// display. StopApp tears it down and removes the temporary folder.
bool StartApp(const char* argv0);
void StopApp();
// The application, or null when there is no display (the tests then skip).
MyApp* App();
// What OnInit wrote to standard output.
const std::string& StartOutput();

// A folder of its own for this run, removed at exit.
std::string TempDir();
// Writes a solid picture in the given toolkit format ("png", "bmp", ...).
std::string WritePicture(const std::string& name, int width, int height, const wxColour& colour,
                         wxBitmapType type = wxBITMAP_TYPE_PNG);
// A picture of four solid quadrants: colours top left, top right, bottom
// left, bottom right.
std::string WriteQuadrants(const std::string& name, const wxColour (&colours)[4], const wxSize& size);
std::string WriteBytes(const std::string& name, const std::string& bytes);

struct BookEntry
{
    std::string name;
    std::string path;
};
// A stored ZIP written by Python's zipfile; repeat > 0 cycles the entries up
// to that many, corrupt >= 0 breaks the CRC of that entry.
std::string MakeBook(const std::string& name, const std::vector<BookEntry>& entries, int repeat = 0,
                     int corrupt = -1);

// Runs the event loop until cond holds or timeoutMs passes; returns cond.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 4000);
void Pump(int ms = 50);

// A shown frame like the program's, with its message boxes captured.
class FrameHolder
{
public:
    FrameHolder();
    ~FrameHolder();
    MainFrame* operator->() const { return frame; }
    MainFrame* get() const { return frame; }
    // Sizes the frame so that the canvas's client area is exactly w x h.
    bool SetCanvasClientSize(int w, int h);

    std::vector<std::pair<wxString, wxString>> messages;

private:
    MainFrame* frame;
};

// The colour of the canvas's fitted copy or picture at a point.
wxColour PixelAt(const wxImage& image, int x, int y);
// Equal within two levels per channel: the fitted copy's filter truncates
// its weights and may land a level or two below the source.
testing::AssertionResult ColourNear(const char* gotText, const char* wantText, const wxColour& got,
                                    const wxColour& want);

} // namespace gui

#define SKIP_WITHOUT_DISPLAY()                                                                     \
    do {                                                                                           \
        if (!gui::App())                                                                           \
            GTEST_SKIP() << "no X display (DISPLAY unset): GUI tests need Xvfb, see scripts/test"; \
    } while (0)

// Readable failure messages for the toolkit's value types.
inline void PrintTo(const wxSize& size, std::ostream* os)
{
    *os << size.x << "x" << size.y;
}
inline void PrintTo(const wxPoint& point, std::ostream* os)
{
    *os << "(" << point.x << ", " << point.y << ")";
}
inline void PrintTo(const wxColour& colour, std::ostream* os)
{
    *os << "rgb(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue()) << ")";
}
