// A book whose reader hangs while it opens: the window keeps running its
// events, Escape gives the open up, closing the window closes it.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "MainFrame.h"

using gui::BookEntry;
using gui::FrameHolder;

namespace
{
// An open that is not given up waits for the reader's time limit (60 s).
constexpr auto kGivenUpWithin = std::chrono::seconds(10);

// A reader that never says it is ready.
std::string HangingReader()
{
    // exec puts sleep in the shell's place, so ending the reader's process leaves no child behind.
    // The 600 s outlast both the reader's time limit and kGivenUpWithin.
    const std::string path = gui::WriteBytes("hanging-reader.sh", "#!/bin/sh\nexec sleep 600\n");
    // WriteBytes creates a plain file, which could not be started without the execute bits.
    chmod(path.c_str(), 0755);
    return path;
}

// Books opened meanwhile get the hanging reader; the variable is set while
// no other reader starts.
class HangingReaders
{
public:
    HangingReaders() { setenv("ZK8_READER", HangingReader().c_str(), 1); }
    ~HangingReaders() { unsetenv("ZK8_READER"); }
    // A copy's destructor would unset the variable while the first object still relies on it.
    HangingReaders(const HangingReaders&) = delete;
    HangingReaders& operator=(const HangingReaders&) = delete;
};

// Runs what on the GUI thread after ms, from inside the open's loop.
class Later
{
public:
    Later(int ms, std::function<void()> what)
    {
        // The handler keeps its own copy of what, but whatever that captures by reference must
        // outlive this object. Destroying the timer stops it, so nothing runs after the scope
        // ends.
        timer.Bind(wxEVT_TIMER, [what](wxTimerEvent&) { what(); });
        timer.StartOnce(ms);
    }

private:
    wxTimer timer;
};

void PressEscape(MainFrame* frame)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = WXK_ESCAPE;
    // The event is handled synchronously, without needing the keyboard focus, so its effect is
    // there on return.
    frame->GetCanvas()->GetEventHandler()->ProcessEvent(event);
}

class OpeningTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the application each test skips itself, so no files are needed.
        if (!gui::App())
            return;
        const std::string red = gui::WritePicture("opening-red.png", 64, 48, wxColour(255, 0, 0));
        const std::string green = gui::WritePicture("opening-green.png", 64, 48, wxColour(0, 160, 0));
        good = gui::MakeBook("opening-good.zip", {{"a.png", red}, {"b.png", green}});
        picture = green;
    }

    static std::string good, picture;
};

std::string OpeningTest::good, OpeningTest::picture;

TEST_F(OpeningTest, AHungOpenKeepsTheWindowRunningAndEscapeGivesItUp)
{
    SKIP_WITHOUT_DISPLAY();
    // A book is listed by its reader; a picture's kind is asked of one first.
    for (const std::string& path : {good, picture}) {
        SCOPED_TRACE(path);
        FrameHolder frame;
        frame->CreateStatusBar();
        int ticks = 0;
        int paints = 0;
        // Skip passes the event on, so the canvas's own paint handler still draws.
        frame->GetCanvas()->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
        wxTimer ticker;
        ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++ticks;
            frame->GetCanvas()->Refresh();
        });
        ticker.Start(50);

        // These start values, like those of dropTaken and opened below, fail the checks if the
        // callback never runs.
        int ticksBefore = -1;
        int paintsBefore = -1;
        wxString status;
        bool dropTaken = true;
        std::chrono::steady_clock::time_point pressed;
        // OpenArhiveFile blocks until the open ends, so the state during it can only be sampled
        // from a timer its loop serves. At 50 ms a tick, 800 ms leave room for about 16 ticks,
        // well above the 5 demanded.
        Later escape(800, [&] {
            ticksBefore = ticks;
            paintsBefore = paints;
            status = frame->GetStatusBar()->GetStatusText();
            wxArrayString dropped;
            dropped.Add(good);
            dropTaken = frame->OnDropFiles(0, 0, dropped);
            // Stamped just before the key, so that took covers only the time from Escape to the
            // return of the open.
            pressed = std::chrono::steady_clock::now();
            PressEscape(frame.get());
        });
        bool opened = true;
        {
            // The scope ends before the good book is opened below, which must get the ordinary
            // reader.
            HangingReaders hanging;
            opened = frame->OpenArhiveFile(path);
        }
        const auto took = std::chrono::steady_clock::now() - pressed;
        ticker.Stop();

        EXPECT_FALSE(opened);
        EXPECT_LT(took, kGivenUpWithin);
        EXPECT_GE(ticksBefore, 5) << "the timer stood still during the open";
        EXPECT_GE(paintsBefore, 1) << "the window did not repaint during the open";
        EXPECT_EQ(status, wxString::Format(wxT("Opening %s\u2026"), MainFrame::DisplayNameOf(path)));
        EXPECT_FALSE(dropTaken) << "a drop started an open within the open";
        EXPECT_TRUE(frame.messages.empty()) << "giving up is no failure to tell";
        EXPECT_EQ(frame->GetPageCount(), 0);
        EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText().Find(wxT("Opening")), wxNOT_FOUND);

        // The same frame must still open a book normally after giving one up.
        ASSERT_TRUE(frame->OpenArhiveFile(good));
        EXPECT_EQ(frame->GetPageCount(), 2);
        EXPECT_EQ(frame->GetTitle(), "opening-good.zip (1/2) - ZK8 Viewer");
    }
}

TEST_F(OpeningTest, ClosingTheWindowDuringAHungOpenClosesIt)
{
    SKIP_WITHOUT_DISPLAY();
    // A bare frame instead of a FrameHolder, whose destructor would call Destroy on a window this
    // test has already closed.
    MainFrame* frame = new MainFrame(nullptr, wxID_ANY, wxT("ZK8 Viewer"), wxDefaultPosition, wxSize(400, 300));
    frame->SetMessageSink([](const wxString&, const wxString&) {});
    frame->Show(true);
    // The weak reference turns null when the frame is deleted, whereas the plain pointer would
    // dangle.
    wxWeakRef<MainFrame> alive(frame);
    std::chrono::steady_clock::time_point closed;
    Later close(300, [&] {
        closed = std::chrono::steady_clock::now();
        // With true, a close handler cannot veto the closing.
        frame->Close(true);
    });
    bool opened = true;
    {
        HangingReaders hanging;
        opened = frame->OpenArhiveFile(good);
    }
    EXPECT_FALSE(opened);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, kGivenUpWithin);
    // The frame may be deleted only in idle time after the open has returned, so the events are
    // pumped until it is gone.
    EXPECT_TRUE(gui::WaitFor([&] { return !alive; })) << "the window stayed";
    // On failure the window is destroyed here so that it does not linger into later tests.
    if (alive)
        alive->Destroy();
}

} // namespace
