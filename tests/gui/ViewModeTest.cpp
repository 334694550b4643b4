// Fit width and height, zoom and rotation, driven by their keys on a frame
// that decodes each page in the turn: the copies made and their pixels, where
// they are drawn and how they scroll, the settings they leave, and books that
// are empty, of one page or of wildly different pages.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include "CanvasWnd.h"
#include "FitSize.h"
#include "GuiSupport.h"
#include "KeyTable.h"
#include "MainFrame.h"

using gui::FrameHolder;

namespace
{
const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 255, 0);
const wxColour kBlue(0, 0, 255);
const wxColour kYellow(255, 255, 0);
const wxColour kBlack(0, 0, 0);

// Four quadrants: red, green above; blue, yellow below.
std::string WriteQuadrants(const std::string& name, int width, int height)
{
    const wxColour colours[4] = {kRed, kGreen, kBlue, kYellow};
    return gui::WriteQuadrants(name, colours, wxSize(width, height));
}

// The colour of a fraction of the copy on show.
wxColour CopyAt(CanvasWnd* canvas, double fx, double fy)
{
    const wxImage& copy = canvas->GetFitImage();
    return gui::PixelAt(copy, int(fx * (copy.GetWidth() - 1)), int(fy * (copy.GetHeight() - 1)));
}

// Where the view is drawn in the window: its size and its top-left corner
// less the scroll position.
wxRect ViewInWindow(CanvasWnd* canvas)
{
    wxSize view;
    wxPoint origin;
    wxPoint scroll;
    if (!canvas->GetView(&view, &origin, &scroll))
        return wxRect();
    return wxRect(origin - scroll, view);
}

class ViewModeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame = std::make_unique<FrameHolder>();
        (*frame)->CreateStatusBar();
        canvas = (*frame)->GetCanvas();
        ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
    }

    MainFrame* Frame() { return frame->get(); }
    void Press(int key, int modifiers = wxMOD_NONE)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        canvas->GetEventHandler()->ProcessEvent(event);
    }
    void Wheel(int rotation, const wxPoint& at, bool control)
    {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_x = at.x;
        wheel.m_y = at.y;
        wheel.SetControlDown(control);
        wheel.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(wheel);
    }
    wxPoint ViewStart()
    {
        int x = 0;
        int y = 0;
        canvas->GetViewStart(&x, &y);
        return wxPoint(x, y);
    }

    std::unique_ptr<FrameHolder> frame;
    CanvasWnd* canvas = nullptr;
};

// Each fit on a wide and a tall page: the copy's size, its pixels, what
// scrolls, and where it is on screen.
TEST_F(ViewModeTest, FitWidthAndHeightSizeTheCopyAndScroll)
{
    const std::string book = gui::MakeBook("fits.zip", {{"wide.png", WriteQuadrants("wide.png", 200, 100)},
                                                         {"tall.png", WriteQuadrants("tall.png", 100, 400)}});
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    struct Case
    {
        int key;
        int page;
        wxSize copy; // 0 along the fitted side: the window's
        bool scrolls;
    } const cases[] = {
        // 200 x 100 in 400 x 300: as wide as the window, centred down it.
        {'W', 0, {400, 200}, false},
        // 100 x 400: as wide as the window, scrolling down.
        {'W', 1, {0, 4}, true},
        // Fit height: the wide page scrolls across.
        {'H', 0, {2, 0}, true},
        {'H', 1, {75, 300}, false},
    };
    for (const Case& cs : cases) {
        ASSERT_TRUE(Frame()->MovePage(cs.page));
        Press(cs.key);
        Case c = cs;
        const wxSize client = canvas->FitArea();
        if (c.copy.x == 0)
            c.copy = wxSize(client.x, client.x * c.copy.y);
        else if (c.copy.y == 0)
            c.copy = wxSize(client.y * c.copy.x, client.y);
        const std::string what = std::string(1, char(c.key)) + " on page " + std::to_string(c.page);
        EXPECT_EQ(canvas->GetFitImage().GetSize(), c.copy) << what;
        const wxRect drawn = ViewInWindow(canvas);
        EXPECT_EQ(drawn.GetSize(), c.copy) << what;
        if (c.scrolls) {
            EXPECT_EQ(canvas->GetVirtualSize(), c.copy) << what;
            EXPECT_EQ(drawn.GetPosition(), wxPoint(0, 0)) << what;
        } else {
            // Centred across the window where it is smaller.
            EXPECT_EQ(drawn.GetPosition(),
                      wxPoint((canvas->GetClientSize().x - c.copy.x) / 2, (canvas->GetClientSize().y - c.copy.y) / 2))
                << what;
        }
        EXPECT_FALSE(canvas->ArrowsPage()) << what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.1, 0.1), kRed) << what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.9, 0.1), kGreen) << what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.1, 0.9), kBlue) << what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.9, 0.9), kYellow) << what;
    }
    EXPECT_TRUE(Frame()->GetMenuBar() == nullptr || Frame()->GetMenuBar()->IsChecked(ID_FIT_HEIGHT));
    ASSERT_TRUE(Frame()->MovePage(0));
    Press('0');
    EXPECT_TRUE(canvas->ArrowsPage());
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(400, 200));
}

// Page Down reads a fitted width down to its end, then turns to the next
// page at its top; Page Up reads back up and turns to the previous page at
// its end. Fit height does the same across.
TEST_F(ViewModeTest, PageDownReadsToTheEndBeforeTurning)
{
    const std::string tall = WriteQuadrants("long.png", 100, 400);
    const std::string wide = WriteQuadrants("broad.png", 400, 100);
    for (const int key : {'W', 'H'}) {
        const bool down = key == 'W';
        const std::string book = gui::MakeBook(down ? "tall3.zip" : "wide3.zip",
                                               {{"a.png", down ? tall : wide},
                                                {"b.png", down ? tall : wide},
                                                {"c.png", down ? tall : wide}});
        ASSERT_TRUE(Frame()->OpenArhiveFile(book));
        Press(key);
        auto along = [&] { return down ? ViewStart().y : ViewStart().x; };
        const wxSize full = canvas->GetVirtualSize();
        const wxSize client = canvas->GetClientSize();
        const int last = down ? full.y - client.y : full.x - client.x;
        ASSERT_GT(last, 0);
        int steps = 0;
        while (Frame()->GetCurrentPage() == 0 && steps < 20) {
            const int before = along();
            Press(WXK_PAGEDOWN);
            ++steps;
            if (Frame()->GetCurrentPage() == 0) {
                EXPECT_GT(along(), before);
                EXPECT_LE(along(), last);
            } else {
                EXPECT_EQ(before, last) << "turned before the end";
            }
        }
        EXPECT_EQ(Frame()->GetCurrentPage(), 1);
        EXPECT_EQ(along(), 0) << "the next page starts at its top";
        EXPECT_EQ(steps, (last + (down ? client.y : client.x) * 9 / 10 - 1) / ((down ? client.y : client.x) * 9 / 10) + 1);
        // Space is Page Down too; Page Up at the top turns back to the end.
        Press(WXK_SPACE);
        EXPECT_EQ(Frame()->GetCurrentPage(), 1);
        EXPECT_GT(along(), 0);
        Press(WXK_HOME);
        EXPECT_EQ(Frame()->GetCurrentPage(), 0);
        Press(WXK_END);
        EXPECT_EQ(Frame()->GetCurrentPage(), 2);
        EXPECT_EQ(along(), 0);
        Press(WXK_PAGEUP);
        EXPECT_EQ(Frame()->GetCurrentPage(), 1);
        EXPECT_EQ(along(), last) << "the page turned back to shows its end";
        // The arrows scroll, they do not turn.
        Press(down ? WXK_UP : WXK_LEFT);
        EXPECT_EQ(along(), last - 30);
        Press(down ? WXK_DOWN : WXK_RIGHT);
        EXPECT_EQ(along(), last);
        EXPECT_EQ(Frame()->GetCurrentPage(), 1);
    }
}

// R turns every page a quarter clockwise, Shift+R back; fitting uses the
// turned size, and real size shows the turned picture.
TEST_F(ViewModeTest, RotationTurnsEveryPage)
{
    const std::string book = gui::MakeBook("turns.zip", {{"a.png", WriteQuadrants("turn-a.png", 200, 100)},
                                                          {"b.png", WriteQuadrants("turn-b.png", 200, 100)}});
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    // The corner each colour is in after n quarter turns clockwise, read
    // top-left, top-right, bottom-left, bottom-right.
    const wxColour corners[4][4] = {
        {kRed, kGreen, kBlue, kYellow},
        {kBlue, kRed, kYellow, kGreen},
        {kYellow, kBlue, kGreen, kRed},
        {kGreen, kYellow, kRed, kBlue},
    };
    const wxSize fitted[2] = {{400, 200}, {150, 300}};
    for (int turn = 1; turn <= 5; ++turn) {
        Press('R');
        const int t = turn % 4;
        EXPECT_EQ(canvas->GetTurns(), t);
        EXPECT_EQ(canvas->GetPictureSize(), t % 2 ? wxSize(100, 200) : wxSize(200, 100)) << t;
        EXPECT_EQ(canvas->GetFitImage().GetSize(), fitted[t % 2]) << t;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.1, 0.1), corners[t][0]) << t;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.9, 0.1), corners[t][1]) << t;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.1, 0.9), corners[t][2]) << t;
        EXPECT_PRED_FORMAT2(gui::ColourNear, CopyAt(canvas, 0.9, 0.9), corners[t][3]) << t;
    }
    // One turn on, it holds for the next page, at real size too.
    Press(WXK_PAGEDOWN);
    EXPECT_EQ(canvas->GetFitImage().GetSize(), fitted[1]);
    Press('1');
    const wxImage& real = canvas->GetImage();
    ASSERT_EQ(real.GetSize(), wxSize(100, 200));
    EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(real, 0, 0), kBlue);
    EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(real, 99, 199), kGreen);
    EXPECT_EQ(ViewInWindow(canvas), wxRect(0, 0, 100, 200));
    Press('R', wxMOD_SHIFT);
    EXPECT_EQ(canvas->GetTurns(), 0);
    EXPECT_EQ(canvas->GetImage().GetSize(), wxSize(200, 100));
    EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetImage(), 0, 0), kRed);
    Press('0');
}

// + and - step by 1.25 from the scale on show and keep the centre in place;
// the wheel with Control keeps the point under the pointer; the scale stays
// within 5 % and 1600 % and the status bar shows it.
TEST_F(ViewModeTest, ZoomStepsFromTheScaleOnShow)
{
    const std::string book = gui::MakeBook("zoom.zip", {{"a.png", WriteQuadrants("zoom-a.png", 200, 100)}});
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    ASSERT_DOUBLE_EQ(canvas->GetScale(), 2.0);
    Press('+');
    EXPECT_EQ(canvas->GetViewFit(), VIEW_SCALE);
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 2.5);
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(500, 250));
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(), "Zoom 250 %");
    // The centre of the picture stays at the window's centre.
    const wxSize client = canvas->FitArea();
    EXPECT_EQ(ViewStart(), wxPoint((500 - client.x) / 2, 0));
    const wxRect drawn = ViewInWindow(canvas);
    EXPECT_EQ(drawn.GetSize(), wxSize(500, 250));
    EXPECT_NEAR(drawn.x + drawn.width / 2, client.x / 2, 1);
    EXPECT_NEAR(drawn.y + drawn.height / 2, client.y / 2, 1);
    Press(WXK_NUMPAD_SUBTRACT);
    Press('-');
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 1.6);
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(320, 160));
    Press('=', wxMOD_SHIFT);
    Press(WXK_NUMPAD_ADD);
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 2.5);

    // Control and the wheel: the picture point under the pointer stays.
    const wxPoint pointer(60, 100);
    const wxPoint before = ViewStart();
    const double px = (before.x + pointer.x) / 2.5;
    Wheel(120, pointer, true);
    EXPECT_NEAR(canvas->GetScale(), 3.125, 0.001);
    EXPECT_NEAR((ViewStart().x + pointer.x) / 3.125, px, 1.0);
    EXPECT_EQ(Frame()->GetCurrentPage(), 0) << "Control and the wheel zoom, they do not turn";

    // The limits: 1600 % and 5 %, with the copy within its bound.
    for (int i = 0; i < 40; ++i)
        Press('+');
    EXPECT_DOUBLE_EQ(canvas->GetScale(), kMaxViewScale);
    EXPECT_EQ(canvas->GetVirtualSize(), wxSize(3200, 1600));
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(), "Zoom 1600 %");
    for (int i = 0; i < 60; ++i)
        Wheel(-120, pointer, true);
    EXPECT_DOUBLE_EQ(canvas->GetScale(), kMinViewScale);
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(10, 5));
    // Fit to the window ends the zoom.
    Press('0');
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 2.0);
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(), "");
}

// A 100 x 10,000 strip beside a 4000 x 3000 photo, a book of one page and a
// book without pages, in every mode: nothing larger than the copy's bound is
// made, and the pictures are right.
TEST_F(ViewModeTest, WildlyDifferentPagesAndEmptyBooksInEveryMode)
{
    const std::string strip = WriteQuadrants("strip.png", 100, 10000);
    const std::string photo = WriteQuadrants("photo.png", 4000, 3000);
    const std::string mixed = gui::MakeBook("mixed.zip", {{"strip.png", strip}, {"photo.png", photo}});
    const std::string single = gui::MakeBook("single.zip", {{"only.png", strip}});
    const std::string none = gui::MakeBook("none.zip", {{"notes.txt", gui::WriteBytes("none.txt", "text")}});
    struct Mode
    {
        const char* what;
        std::vector<std::pair<int, int>> keys;
    } const modes[] = {
        {"fit", {{'0', 0}}},
        {"width", {{'W', 0}}},
        {"height", {{'H', 0}}},
        {"real size", {{'1', 0}}},
        {"1600 %", std::vector<std::pair<int, int>>(30, {'+', 0})},
        {"5 %", std::vector<std::pair<int, int>>(30, {'-', 0})},
        {"turned, width", {{'R', 0}, {'W', 0}}},
        {"turned, zoomed", {{'+', 0}, {'+', 0}, {'R', wxMOD_SHIFT}}},
    };
    for (const Mode& mode : modes) {
        // Books of one page and of none in the first modes only: each turn
        // of the photo decodes 12 megapixels.
        const bool all = &mode - modes < 3;
        for (const std::string& book : all ? std::vector<std::string>{mixed, single, none}
                                           : std::vector<std::string>{mixed}) {
            ASSERT_TRUE(Frame()->OpenArhiveFile(book));
            for (const auto& key : mode.keys)
                Press(key.first, key.second);
            for (int page = 0; page < Frame()->GetPageCount(); ++page) {
                ASSERT_TRUE(Frame()->MovePage(page));
                const std::string what = std::string(mode.what) + ", " + book + ", page " + std::to_string(page);
                const wxImage& shown = canvas->GetFit2Window() ? canvas->GetFitImage() : canvas->GetImage();
                ASSERT_TRUE(shown.IsOk()) << what;
                if (canvas->GetFit2Window()) {
                    EXPECT_LE(int64_t(shown.GetWidth()) * shown.GetHeight(), kMaxViewCopyPixels) << what;
                    EXPECT_LE(std::max(shown.GetWidth(), shown.GetHeight()), kMaxViewCopySide) << what;
                }
                const wxColour topLeft[4] = {kRed, kBlue, kYellow, kGreen};
                EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(shown, 0, 0), topLeft[canvas->GetTurns()])
                    << what;
                canvas->Update();
            }
            // Turning past either end of the book does nothing.
            if (Frame()->GetPageCount() > 0) {
                Press(WXK_END);
                Press(WXK_PAGEDOWN);
                Press(WXK_HOME);
                Press(WXK_PAGEUP);
                EXPECT_EQ(Frame()->GetCurrentPage(), 0) << mode.what;
            }
        }
        Press('R', wxMOD_SHIFT);
        while (canvas->GetTurns() != 0)
            Press('R');
        Press('0');
    }
}

// The fit mode and the rotation are written as they change and read back
// by the next start; out-of-range values leave the defaults, told once.
TEST_F(ViewModeTest, SettingsRoundTripAndOutOfRangeValues)
{
    const std::string folder = gui::TempDir() + "/views/zk8v";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string conf = folder + "/zk8v.conf";
    std::remove(conf.c_str());
    const std::string book = gui::MakeBook("kept.zip", {{"a.png", WriteQuadrants("kept.png", 200, 100)}});
    struct Case
    {
        std::vector<std::pair<int, int>> keys;
        FitMode mode;
        int turns;
        const char* written;
    } const cases[] = {
        {{{'W', 0}, {'R', 0}}, FIT_WIDTH, 1, "FitMode=width\nRotation=90\n"},
        {{{'H', 0}, {'R', 0}, {'R', 0}}, FIT_HEIGHT, 3, "FitMode=height\nRotation=270\n"},
        {{{'1', 0}, {'R', wxMOD_SHIFT}, {'+', 0}}, FIT_REAL, 2, "FitMode=real\nRotation=180\n"},
        {{{'0', 0}, {'R', 0}, {'R', 0}}, FIT_WINDOW, 0, "FitMode=window\nRotation=0\n"},
    };
    for (const Case& c : cases) {
        Frame()->LoadSettings(conf);
        ASSERT_TRUE(Frame()->OpenArhiveFile(book));
        for (const auto& key : c.keys)
            Press(key.first, key.second);
        std::stringstream text;
        text << std::ifstream(conf).rdbuf();
        EXPECT_NE(text.str().find(c.written), std::string::npos) << text.str();

        // The next start.
        frame = std::make_unique<FrameHolder>();
        (*frame)->CreateStatusBar();
        canvas = (*frame)->GetCanvas();
        ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
        Frame()->LoadSettings(conf);
        EXPECT_EQ(Frame()->GetSettings().GetFitMode(), c.mode) << c.written;
        EXPECT_EQ(canvas->GetTurns(), c.turns) << c.written;
        ASSERT_TRUE(Frame()->OpenArhiveFile(book));
        EXPECT_EQ(canvas->GetFit2Window() == 0, c.mode == FIT_REAL) << c.written;
        EXPECT_EQ(canvas->ArrowsPage(), c.mode == FIT_WINDOW) << c.written;
        EXPECT_EQ(canvas->GetPictureSize(), c.turns % 2 ? wxSize(100, 200) : wxSize(200, 100)) << c.written;
        EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(), "") << c.written;
    }

    const char* const bad[] = {
        "[View]\nFitMode=diagonal\nRotation=90\n",
        "[View]\nFitMode=width\nRotation=45\n",
        "[View]\nFitMode=\nRotation=360\n",
        "[View]\nFitMode=WIDTH\nRotation=-90\n",
    };
    for (const char* text : bad) {
        std::ofstream(conf) << text;
        Frame()->SetStatusText("");
        Frame()->LoadSettings(conf);
        const bool widthKept = std::string(text).find("FitMode=width\n") != std::string::npos;
        const bool turnKept = std::string(text).find("Rotation=90\n") != std::string::npos;
        EXPECT_EQ(Frame()->GetSettings().GetFitMode(), widthKept ? FIT_WIDTH : FIT_WINDOW) << text;
        EXPECT_EQ(Frame()->GetSettings().GetRotation(), turnKept ? 1 : 0) << text;
        EXPECT_NE(Frame()->GetStatusBar()->GetStatusText(), "") << text;
    }
    Frame()->LoadSettings(gui::TempDir() + "/views/none.conf");
    EXPECT_EQ(canvas->GetTurns(), 0);
    EXPECT_TRUE(canvas->ArrowsPage());
}

} // namespace
