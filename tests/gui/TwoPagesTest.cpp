// Two-page mode and right to left, through the keys on a frame that turns
// its pages with the decoders: what is on screen (which pages, in which
// order, where), the title, damaged pages in a spread, the ComicInfo.xml
// hints, awkward books, and the settings.
#include <fstream>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/statusbr.h>

#include "CanvasWnd.h"
#include "FitSize.h"
#include "FindPlace.h"
#include "GuiSupport.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "Settings.h"

using gui::FrameHolder;

namespace
{

const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 160, 0);
const wxColour kBlue(0, 0, 255);
const wxColour kYellow(255, 255, 0);
const wxColour kCyan(0, 255, 255);
const wxColour kMagenta(255, 0, 255);
const wxColour kWhite(255, 255, 255);

bool Settle(MainFrame* frame)
{
    return gui::WaitFor([frame] { return frame->IsSettled(); }, 20000);
}

// A key pressed on the canvas, as the user presses it.
void Press(MainFrame* frame, int code, int modifiers = wxMOD_NONE)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetShiftDown(modifiers & wxMOD_SHIFT);
    event.SetControlDown(modifiers & wxMOD_CONTROL);
    frame->GetCanvas()->GetEventHandler()->ProcessEvent(event);
}

wxColour Middle(const wxImage& image)
{
    return gui::PixelAt(image, image.GetWidth() / 2, image.GetHeight() / 2);
}

// A colour the canvas shows at an offset from a point of the window.
struct Sample
{
    wxPoint offset;
    wxColour colour;
};

// A page too large to hold whole, taller than wide so that it pairs: red,
// green, blue and yellow quadrants, kQuadrants around its middle.
const wxSize kHugeSize(4100, 4200);
const std::vector<Sample> kQuadrants = {
    {{-40, -40}, kRed}, {{40, -40}, kGreen}, {{-40, 40}, kBlue}, {{40, 40}, kYellow}};

const std::string& HugePage()
{
    static std::string path;
    const wxColour quadrants[4] = {kRed, kGreen, kBlue, kYellow};
    if (path.empty())
        path = gui::WriteQuadrants("huge-quadrants.png", quadrants, kHugeSize);
    return path;
}

// Scrolls the canvas to put a point of the view (the middle of a page's
// part) in the middle of the window, and waits until the canvas shows the
// samples around it.
bool ShowsAround(CanvasWnd* canvas, const wxPoint& middle, const std::vector<Sample>& samples)
{
    int unitX = 0;
    int unitY = 0;
    canvas->GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitX <= 0 || unitY <= 0)
        return false;
    const wxSize client = canvas->GetClientSize();
    canvas->Scroll((middle.x - client.x / 2) / unitX, (middle.y - client.y / 2) / unitY);
    const wxPoint at = canvas->CalcScrolledPosition(middle);
    return gui::WaitFor([&] {
        const wxImage shot = canvas->Snapshot();
        for (const Sample& sample : samples) {
            const wxPoint p = at + sample.offset;
            if (!gui::ColourNear("shown", "page", gui::PixelAt(shot, p.x, p.y), sample.colour))
                return false;
        }
        return true;
    }, 20000);
}

wxPoint Centre(const wxRect& rect)
{
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

wxString Title(const char* pages, int count)
{
    return wxString::Format("spreads.zip (%s/%d) - ZK8 Viewer", pages, count);
}

// What is on screen, left to right: the colour of each page drawn, and
// whether the pages touch, share a height and sit in the middle.
struct Screen
{
    std::vector<wxColour> colours;
    std::vector<wxRect> rects;
};

Screen OnScreen(MainFrame* frame)
{
    CanvasWnd* canvas = frame->GetCanvas();
    Screen screen;
    wxRect earlier, later;
    if (!canvas->GetPageRects(&earlier, &later))
        return screen;
    struct Part
    {
        wxRect rect;
        const wxImage* image;
    };
    std::vector<Part> parts = {{earlier, &canvas->GetFitImage()}};
    if (canvas->HasSecond())
        parts.push_back({later, &canvas->GetSecondFitImage()});
    if (parts.size() == 2 && parts[1].rect.x < parts[0].rect.x)
        std::swap(parts[0], parts[1]);
    for (const Part& part : parts) {
        screen.colours.push_back(Middle(*part.image));
        screen.rects.push_back(part.rect);
    }
    return screen;
}

// Two pages touch, share the height and are centred in the canvas together.
void ExpectLaidOutTogether(MainFrame* frame, const Screen& screen, const std::string& what)
{
    ASSERT_EQ(screen.rects.size(), 2u) << what;
    const wxRect& left = screen.rects[0];
    const wxRect& right = screen.rects[1];
    EXPECT_EQ(left.GetRight() + 1, right.x) << what << ": no gap";
    EXPECT_EQ(left.y, right.y) << what;
    EXPECT_EQ(left.height, right.height) << what << ": same height";
    const wxSize area = frame->GetCanvas()->ToDevice(frame->GetCanvas()->GetLastSize());
    EXPECT_LE(left.width + right.width, area.x) << what;
    EXPECT_LE(left.height, area.y) << what;
    EXPECT_LE(std::abs(left.x - (area.x - right.GetRight() - 1)), 1) << what << ": centred across";
    EXPECT_LE(std::abs(left.y - (area.y - left.GetBottom() - 1)), 1) << what << ": centred down";
    EXPECT_TRUE(left.height == area.y || left.width + right.width >= area.x - 1) << what << ": fitted";
}

class TwoPagesTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!gui::App())
            return;
        // Tall pages, a wide one (3), a damaged one (6) in a spread.
        book = gui::MakeBook(
            "spreads.zip",
            {{"p0.png", gui::WritePicture("s-red.png", 300, 600, kRed)},
             {"p1.png", gui::WritePicture("s-green.png", 300, 600, kGreen)},
             {"p2.png", gui::WritePicture("s-blue.png", 300, 600, kBlue)},
             {"p3.png", gui::WritePicture("s-yellow.png", 800, 400, kYellow)},
             {"p4.png", gui::WritePicture("s-cyan.png", 400, 600, kCyan)},
             {"p5.png", gui::WritePicture("s-magenta.png", 300, 500, kMagenta)},
             {"p6.png", gui::WriteBytes("s-junk.png", "no picture here")},
             {"p7.png", gui::WritePicture("s-white.png", 300, 600, kWhite)}});
    }

    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame.reset(new FrameHolder);
        wxMenu* recent = nullptr;
        (*frame)->SetMenuBar(KeyTable::MakeMenuBar(recent));
        (*frame)->CreateStatusBar();
        (*frame)->LoadSettings(Settings::DefaultPath());
        ASSERT_TRUE((*frame)->StartDecoders());
        ASSERT_TRUE(frame->SetCanvasClientSize(640, 480));
    }
    void TearDown() override
    {
        if (!frame)
            return;
        // The run's own configuration, as fresh as before.
        (*frame)->SetViewSwitch(VIEW_TWO_PAGES, false);
        (*frame)->SetViewSwitch(VIEW_RIGHT_TO_LEFT, false);
        (*frame)->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, true);
    }

    MainFrame* Frame() { return frame->get(); }

    static std::string book;
    std::unique_ptr<FrameHolder> frame;
};

std::string TwoPagesTest::book;

TEST_F(TwoPagesTest, KeysTurnBySpreadsInEitherDirection)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetTitle(), Title("1", 8)) << "one page until D";
    EXPECT_FALSE(Frame()->GetMenuBar()->IsChecked(ID_TWO_PAGES));
    EXPECT_TRUE(Frame()->GetMenuBar()->IsChecked(ID_FIRST_PAGE_ALONE));
    Press(Frame(), 'D');
    EXPECT_TRUE(Frame()->GetMenuBar()->IsChecked(ID_TWO_PAGES));

    struct Step
    {
        const char* what;
        int key;
        int modifiers;
        const char* title;
        std::vector<wxColour> screen; // left to right
        bool failure;                 // the status bar tells of a damaged page
    } const steps[] = {
        {"the cover alone", 0, 0, "1", {kRed}, false},
        {"Page Down: the next two", WXK_PAGEDOWN, 0, "2-3", {kGreen, kBlue}, false},
        {"M: the later page on the left", 'M', 0, "2-3", {kBlue, kGreen}, false},
        {"Left is next right to left", WXK_LEFT, 0, "4", {kYellow}, false},
        {"the wide page alone, then the pairing goes on", WXK_LEFT, 0, "5-6", {kMagenta, kCyan}, false},
        {"a damaged page: its partner still shows", WXK_SPACE, 0, "7-8", {kWhite}, true},
        {"Right is previous right to left", WXK_RIGHT, 0, "5-6", {kMagenta, kCyan}, false},
        {"M again: left to right", 'M', 0, "5-6", {kCyan, kMagenta}, false},
        {"Right is next again", WXK_RIGHT, 0, "7-8", {kWhite}, true},
        {"Home", WXK_HOME, 0, "1", {kRed}, false},
        {"End", WXK_END, 0, "7-8", {kWhite}, true},
        {"ten back lands on the first spread", WXK_PAGEUP, wxMOD_CONTROL, "1", {kRed}, false},
        {"Shift+D moves the pairing", 'D', wxMOD_SHIFT, "1", {kRed}, false},
        {"so page 2 stands alone", WXK_PAGEDOWN, 0, "2", {kGreen}, false},
        {"and 3 has no partner before the wide page", WXK_PAGEDOWN, 0, "3", {kBlue}, false},
        {"Shift+D back", 'D', wxMOD_SHIFT, "2-3", {kGreen, kBlue}, false},
        {"Page Up", WXK_PAGEUP, 0, "1", {kRed}, false},
        {"D: one page again", 'D', 0, "1", {kRed}, false},
    };
    for (const Step& step : steps) {
        if (step.key)
            Press(Frame(), step.key, step.modifiers);
        ASSERT_TRUE(Settle(Frame())) << step.what;
        EXPECT_EQ(Frame()->GetTitle(), Title(step.title, 8)) << step.what;
        const Screen screen = OnScreen(Frame());
        ASSERT_EQ(screen.colours.size(), step.screen.size()) << step.what;
        for (size_t i = 0; i < screen.colours.size(); ++i)
            EXPECT_PRED_FORMAT2(gui::ColourNear, screen.colours[i], step.screen[i]) << step.what << ", page " << i;
        if (screen.colours.size() == 2)
            ExpectLaidOutTogether(Frame(), screen, step.what);
        EXPECT_EQ(Frame()->GetPageMessage().empty(), !step.failure) << step.what;
    }
}

// Fit width, fit height, zoom and rotation show the spread as one picture:
// both pages drawn, at one height (one width when turned), touching, the
// later one first right to left, the whole sized as a page is for the mode.
TEST_F(TwoPagesTest, EveryFitZoomAndTurnShowsBothPages)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    Press(Frame(), 'D');
    CanvasWnd* canvas = Frame()->GetCanvas();
    const wxSize area = canvas->FitArea();
    struct Step
    {
        const char* what;
        int key; // 0: go to page 6
        int modifiers;
        const char* title;
        wxColour first, second; // left to right, or top to bottom
        bool down;              // the pages follow each other down the window
        wxSize spread;          // the view of both pages; (0, 0): not checked
    } const steps[] = {
        {"two pages of one size", WXK_PAGEDOWN, 0, "2-3", kGreen, kBlue, false, {area.y, area.y}},
        {"fit width", 'W', 0, "2-3", kGreen, kBlue, false, {area.x, area.x}},
        {"fit height", 'H', 0, "2-3", kGreen, kBlue, false, {area.y, area.y}},
        {"zoom in from it", '+', 0, "2-3", kGreen, kBlue, false, {area.y * 5 / 4, area.y * 5 / 4}},
        {"turned clockwise", 'R', 0, "2-3", kGreen, kBlue, true, {}},
        {"turned, right to left", 'M', 0, "2-3", kBlue, kGreen, true, {}},
        {"turned twice, right to left", 'R', 0, "2-3", kGreen, kBlue, false, {}},
        {"back to left to right", 'M', 0, "2-3", kBlue, kGreen, false, {}},
        {"pages of two sizes", 0, 0, "5-6", kMagenta, kCyan, false, {}},
        {"turned back", 'R', wxMOD_SHIFT, "5-6", kCyan, kMagenta, true, {}},
        {"fit width, turned", 'W', 0, "5-6", kCyan, kMagenta, true, {}},
        {"fit height, turned", 'H', 0, "5-6", kCyan, kMagenta, true, {}},
        {"not turned", 'R', wxMOD_SHIFT, "5-6", kCyan, kMagenta, false, {}},
        {"fit width, pages of two sizes", 'W', 0, "5-6", kCyan, kMagenta, false, {}},
        {"fit to the window again", '0', 0, "5-6", kCyan, kMagenta, false, {}},
    };
    for (const Step& step : steps) {
        if (step.key)
            Press(Frame(), step.key, step.modifiers);
        else
            ASSERT_TRUE(Frame()->GetFindPlace().GoToPage(6));
        ASSERT_TRUE(Settle(Frame())) << step.what;
        EXPECT_EQ(Frame()->GetTitle(), Title(step.title, 8)) << step.what;
        ASSERT_TRUE(canvas->HasSecond()) << step.what;
        wxRect earlier, later;
        ASSERT_TRUE(canvas->GetPageRects(&earlier, &later)) << step.what;
        const bool earlierFirst = step.down ? earlier.y < later.y : earlier.x < later.x;
        const wxRect& a = earlierFirst ? earlier : later;
        const wxRect& b = earlierFirst ? later : earlier;
        // Each page's copy fills its part of the view, and shows that page.
        const wxImage* copies[2] = {&canvas->GetFitImage(), &canvas->GetSecondFitImage()};
        const wxColour colours[2] = {Middle(*copies[earlierFirst ? 0 : 1]), Middle(*copies[earlierFirst ? 1 : 0])};
        EXPECT_PRED_FORMAT2(gui::ColourNear, colours[0], step.first) << step.what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, colours[1], step.second) << step.what;
        for (int i = 0; i < 2; ++i) {
            const wxRect& part = i == 0 ? earlier : later;
            const wxImage& copy = *copies[i];
            EXPECT_NEAR(double(copy.GetWidth()) / copy.GetHeight(), double(part.width) / part.height, 0.02)
                << step.what << ", page " << i;
        }
        if (step.down) {
            EXPECT_EQ(a.GetBottom() + 1, b.y) << step.what << ": no gap";
            EXPECT_EQ(a.x, b.x) << step.what;
            EXPECT_EQ(a.width, b.width) << step.what << ": same width";
        } else {
            EXPECT_EQ(a.GetRight() + 1, b.x) << step.what << ": no gap";
            EXPECT_EQ(a.y, b.y) << step.what;
            EXPECT_EQ(a.height, b.height) << step.what << ": same height";
        }
        const wxRect both = a.Union(b);
        if (step.spread != wxSize()) {
            EXPECT_NEAR(both.width, step.spread.x, 1) << step.what;
            EXPECT_NEAR(both.height, step.spread.y, 1) << step.what;
        }
        if (canvas->GetViewFit() == VIEW_FIT_WIDTH) {
            EXPECT_EQ(both.width, area.x) << step.what;
        }
        if (canvas->GetViewFit() == VIEW_FIT_HEIGHT) {
            EXPECT_EQ(both.height, area.y) << step.what;
        }
    }
}

// Zooming from real size steps from 100 % of the spread, keeping the point
// under the window's centre: the scale on show is the whole spread's, not
// its first page's share of it.
TEST_F(TwoPagesTest, ZoomFromRealSizeStepsFromTheWholeSpread)
{
    const std::string page = gui::WritePicture("z-page.png", 300, 600, kMagenta);
    const std::string book = gui::MakeBook("zoom-spread.zip", {{"a.png", page}, {"b.png", page}});
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    Frame()->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, false);
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    ASSERT_TRUE(Settle(Frame()));
    CanvasWnd* canvas = Frame()->GetCanvas();
    Press(Frame(), '1');
    ASSERT_TRUE(Settle(Frame()));
    ASSERT_TRUE(canvas->HasSecond());
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 1.0);
    Press(Frame(), '+');
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_DOUBLE_EQ(canvas->GetScale(), 1.25);
    EXPECT_EQ(canvas->GetVirtualSize(), wxSize(750, 750));
}

// At real size a page of a spread too large to hold is drawn from its own
// tiles in its part of the spread, beside its partner, either way of reading
// and whichever page is huge; fit mode stops the tiles.
TEST_F(TwoPagesTest, HugePagesOfASpreadAreDrawnFromTheirTiles)
{
    ASSERT_GT(int64_t(kHugeSize.x) * kHugeSize.y, kMaxViewCopyPixels);
    const std::string& huge = HugePage();
    const wxSize normalSize(300, 600);
    const std::string normal = gui::WritePicture("t-normal.png", normalSize.x, normalSize.y, kMagenta);
    struct Case
    {
        const char* what;
        bool rightToLeft;
        bool huge[2]; // the earlier page, the later one
    } const cases[] = {
        {"the later page huge", false, {false, true}},
        {"the later page huge, right to left", true, {false, true}},
        {"the earlier page huge, right to left", true, {true, false}},
        {"both pages huge", false, {true, true}},
    };
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    Frame()->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, false);
    CanvasWnd* canvas = Frame()->GetCanvas();
    for (const Case& c : cases) {
        Frame()->SetViewSwitch(VIEW_RIGHT_TO_LEFT, c.rightToLeft);
        const std::string book = gui::MakeBook(
            "huge-spread.zip", {{"a.png", c.huge[0] ? huge : normal}, {"b.png", c.huge[1] ? huge : normal}});
        ASSERT_TRUE(Frame()->OpenArhiveFile(book)) << c.what;
        ASSERT_TRUE(Settle(Frame())) << c.what;
        Press(Frame(), '1');
        ASSERT_TRUE(Settle(Frame())) << c.what;
        ASSERT_TRUE(canvas->HasSecond()) << c.what;
        const TiledPage* tiles[2] = {&canvas->GetTiles(), &canvas->GetSecondTiles()};
        wxRect rects[2];
        ASSERT_TRUE(canvas->GetPageRects(&rects[0], &rects[1])) << c.what;
        // Side by side at their real sizes, from the top left.
        const int left = c.rightToLeft ? 1 : 0;
        EXPECT_EQ(rects[left].GetPosition(), wxPoint(0, 0)) << c.what;
        EXPECT_EQ(rects[1 - left].GetPosition(), wxPoint(rects[left].width, 0)) << c.what;
        for (int page = 0; page < 2; ++page) {
            const std::string what = std::string(c.what) + ", page " + std::to_string(page);
            EXPECT_EQ(tiles[page]->IsShowing(), c.huge[page]) << what;
            EXPECT_EQ(rects[page].GetSize(), c.huge[page] ? kHugeSize : normalSize) << what;
            // Each quadrant of a huge page on its side of the page's middle.
            const std::vector<Sample> partner = {{{0, 0}, kMagenta}};
            EXPECT_TRUE(ShowsAround(canvas, Centre(rects[page]), c.huge[page] ? kQuadrants : partner)) << what;
            if (c.huge[page]) {
                EXPECT_GT(tiles[page]->GetTileCount(), 0) << what;
            }
        }
        Press(Frame(), '0');
        ASSERT_TRUE(Settle(Frame())) << c.what;
        EXPECT_TRUE(canvas->HasSecond()) << c.what;
        EXPECT_FALSE(tiles[0]->IsShowing()) << c.what;
        EXPECT_FALSE(tiles[1]->IsShowing()) << c.what;
    }
}

// Zoomed in far enough, each page's part of a spread is larger than a copy
// can be: each page's tiles come in its part.
TEST_F(TwoPagesTest, ZoomedSpreadDrawsEachPageFromItsTiles)
{
    const std::string& huge = HugePage();
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    Frame()->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, false);
    Frame()->SetViewSwitch(VIEW_RIGHT_TO_LEFT, true);
    ASSERT_TRUE(Frame()->OpenArhiveFile(gui::MakeBook("zoomed-spread.zip", {{"a.png", huge}, {"b.png", huge}})));
    ASSERT_TRUE(Settle(Frame()));
    CanvasWnd* canvas = Frame()->GetCanvas();
    Press(Frame(), 'W');
    ASSERT_TRUE(Settle(Frame()));
    for (int step = 0; step < 20 && canvas->GetScale() < 1.2; ++step) {
        Press(Frame(), '+');
        ASSERT_TRUE(Settle(Frame()));
    }
    ASSERT_GE(canvas->GetScale(), 1.2);
    const TiledPage* tiles[2] = {&canvas->GetTiles(), &canvas->GetSecondTiles()};
    wxRect rects[2];
    ASSERT_TRUE(canvas->GetPageRects(&rects[0], &rects[1]));
    EXPECT_GT(rects[0].x, rects[1].x) << "right to left";
    // The copy, stretched, stands in until the tiles come; each page's tiles
    // are painted around the page's own middle once it is in the window.
    for (int page = 0; page < 2; ++page) {
        const wxPoint middle = Centre(rects[page]);
        ASSERT_TRUE(ShowsAround(canvas, middle, kQuadrants)) << page;
        EXPECT_TRUE(tiles[page]->GetLastPainted().Contains(middle - rects[page].GetPosition())) << page;
        EXPECT_TRUE(gui::WaitFor([&] {
            canvas->Snapshot();
            return tiles[page]->GetTileCount() > 0;
        }, 20000)) << page;
        EXPECT_TRUE(ShowsAround(canvas, middle, kQuadrants)) << page;
    }
    Press(Frame(), '0');
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_FALSE(tiles[0]->IsShowing());
    EXPECT_FALSE(tiles[1]->IsShowing());
}

TEST_F(TwoPagesTest, GoingToAPageShowsTheSpreadThatHoldsIt)
{
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    ASSERT_TRUE(Settle(Frame()));
    struct Case
    {
        long number;
        const char* title;
    } const cases[] = {{3, "2-3"}, {2, "2-3"}, {4, "4"}, {6, "5-6"}, {8, "7-8"}, {99, "7-8"}, {1, "1"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Frame()->GetFindPlace().GoToPage(c.number));
        ASSERT_TRUE(Settle(Frame()));
        EXPECT_EQ(Frame()->GetTitle(), Title(c.title, 8)) << c.number;
    }
    // The wheel steps by spreads too.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(wheel);
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetTitle(), Title("2-3", 8));
    // First page alone off pairs the cover.
    Frame()->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, false);
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetTitle(), Title("1-2", 8));
}

// The book's ComicInfo.xml reads it right to left and marks page 2 as a
// double page; M still turns it.
TEST_F(TwoPagesTest, ComicInfoHints)
{
    const std::string info = gui::WriteBytes(
        "manga-info.xml", "<?xml version=\"1.0\"?>\n<ComicInfo><Manga>YesAndRightToLeft</Manga><Pages>"
                          "<Page Image=\"2\" DoublePage=\"true\"/></Pages></ComicInfo>\n");
    const std::string manga = gui::MakeBook(
        "manga.zip", {{"a.png", gui::WritePicture("m-red.png", 300, 600, kRed)},
                      {"b.png", gui::WritePicture("m-green.png", 300, 600, kGreen)},
                      {"c.png", gui::WritePicture("m-blue.png", 300, 600, kBlue)},
                      {"d.png", gui::WritePicture("m-cyan.png", 300, 600, kCyan)},
                      {"e.png", gui::WritePicture("m-white.png", 300, 600, kWhite)},
                      {"ComicInfo.xml", info}});
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    Frame()->SetViewSwitch(VIEW_FIRST_PAGE_ALONE, false);
    ASSERT_TRUE(Frame()->OpenArhiveFile(manga));
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_TRUE(Frame()->IsRightToLeft());
    EXPECT_TRUE(Frame()->GetMenuBar()->IsChecked(ID_RIGHT_TO_LEFT));
    EXPECT_NE(Frame()->GetStatusBar()->GetStatusText().Find("right to left"), wxNOT_FOUND);
    EXPECT_FALSE(Frame()->GetSettings().Get(VIEW_RIGHT_TO_LEFT)) << "the book's hint is not a setting";
    Screen screen = OnScreen(Frame());
    ASSERT_EQ(screen.colours.size(), 2u);
    EXPECT_PRED_FORMAT2(gui::ColourNear, screen.colours[0], kGreen);
    EXPECT_PRED_FORMAT2(gui::ColourNear, screen.colours[1], kRed);
    // The double page stands alone, and so does the page before it.
    Press(Frame(), WXK_LEFT);
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetTitle(), "manga.zip (3/6) - ZK8 Viewer");
    Press(Frame(), WXK_LEFT);
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetTitle(), "manga.zip (4-5/6) - ZK8 Viewer");
    Press(Frame(), 'M');
    EXPECT_FALSE(Frame()->IsRightToLeft());
    screen = OnScreen(Frame());
    ASSERT_EQ(screen.colours.size(), 2u);
    EXPECT_PRED_FORMAT2(gui::ColourNear, screen.colours[0], kCyan);
    EXPECT_PRED_FORMAT2(gui::ColourNear, screen.colours[1], kWhite);
    // Another book without the hint reads as the setting says.
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    EXPECT_FALSE(Frame()->IsRightToLeft());
}

// Books that make pairing awkward, in two-page mode, fit and real size.
TEST_F(TwoPagesTest, AwkwardBooks)
{
    const std::string tall = gui::WritePicture("a-tall.png", 300, 600, kGreen);
    const std::string wide = gui::WritePicture("a-wide.png", 600, 300, kBlue);
    const std::string strip = gui::WritePicture("a-strip.png", 100, 10000, kRed);
    const std::string photo = gui::WritePicture("a-photo.png", 4000, 3000, kYellow);
    const std::string text = gui::WriteBytes("a-text.txt", "nothing");
    struct Case
    {
        const char* what;
        std::vector<gui::BookEntry> pages;
        std::vector<const char*> titles; // after opening, then after each Page Down
    } const cases[] = {
        {"one page", {{"a.png", tall}}, {"1", "1"}},
        {"only wide pages", {{"a.png", wide}, {"b.png", wide}, {"c.png", wide}}, {"1", "2", "3", "3"}},
        {"a strip beside a tall page, then a photo",
         {{"a.png", tall}, {"b.png", strip}, {"c.png", tall}, {"d.png", photo}},
         {"1", "2-3", "4", "4"}},
        {"two damaged pages side by side", {{"a.png", tall}, {"b.txt", text}, {"c.txt", text}}, {"1", "2-3", "2-3"}},
    };
    Frame()->SetViewSwitch(VIEW_TWO_PAGES, true);
    for (int fit : {1, 0}) {
        Frame()->GetCanvas()->SetFit2Window(fit);
        for (const Case& c : cases) {
            const std::string path = gui::MakeBook("awkward.zip", c.pages);
            ASSERT_TRUE(Frame()->OpenArhiveFile(path)) << c.what;
            ASSERT_TRUE(Settle(Frame())) << c.what;
            for (size_t i = 0; i < c.titles.size(); ++i) {
                if (i > 0) {
                    Press(Frame(), WXK_PAGEDOWN);
                    ASSERT_TRUE(Settle(Frame())) << c.what;
                }
                EXPECT_EQ(Frame()->GetTitle(),
                          wxString::Format("awkward.zip (%s/%d) - ZK8 Viewer", c.titles[i], int(c.pages.size())))
                    << c.what << ", step " << i << (fit ? " fit" : " real size");
            }
        }
    }
    Frame()->GetCanvas()->SetFit2Window(1);
    // The strip and the page share the window's height.
    const std::string path = gui::MakeBook("strip.zip", {{"a.png", tall}, {"b.png", strip}, {"c.png", tall}});
    ASSERT_TRUE(Frame()->OpenArhiveFile(path));
    Press(Frame(), WXK_PAGEDOWN);
    ASSERT_TRUE(Settle(Frame()));
    ExpectLaidOutTogether(Frame(), OnScreen(Frame()), "strip and page");
    // No pages at all.
    const std::string empty = gui::MakeBook("empty.zip", {{"a.txt", text}});
    Frame()->SetViewSwitch(VIEW_PICTURES_ONLY, true);
    ASSERT_TRUE(Frame()->OpenArhiveFile(empty));
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_EQ(Frame()->GetPageCount(), 0);
    Press(Frame(), WXK_PAGEDOWN);
    Press(Frame(), 'D', wxMOD_SHIFT);
    Press(Frame(), WXK_END);
    ASSERT_TRUE(Settle(Frame()));
    EXPECT_FALSE(Frame()->GetPageMessage().empty());
    EXPECT_EQ(Frame()->GetTitle(), "empty.zip (1/0) - ZK8 Viewer");
    Frame()->SetViewSwitch(VIEW_PICTURES_ONLY, false);
}

TEST(TwoPagesKeys, LeftAndRightFollowTheReadingDirectionInFitModeOnly)
{
    struct Case
    {
        int key;
        int modifiers;
        bool fit;
        bool rightToLeft;
        int command;
    } const cases[] = {
        {WXK_LEFT, wxMOD_NONE, true, true, ID_NEXT_PAGE},
        {WXK_RIGHT, wxMOD_NONE, true, true, ID_PREV_PAGE},
        {WXK_LEFT, wxMOD_NONE, true, false, ID_PREV_PAGE},
        {WXK_RIGHT, wxMOD_NONE, true, false, ID_NEXT_PAGE},
        {WXK_LEFT, wxMOD_NONE, false, true, 0},
        {WXK_RIGHT, wxMOD_NONE, false, true, 0},
        {WXK_PAGEDOWN, wxMOD_NONE, true, true, ID_NEXT_PAGE},
        {WXK_SPACE, wxMOD_NONE, true, true, ID_NEXT_PAGE},
        {WXK_PAGEUP, wxMOD_NONE, true, true, ID_PREV_PAGE},
        {WXK_DOWN, wxMOD_NONE, false, true, 0},
        {'D', wxMOD_NONE, true, false, ID_TWO_PAGES},
        {'D', wxMOD_SHIFT, false, false, ID_SHIFT_SPREADS},
        {'D', wxMOD_CONTROL, true, false, ID_ADD_BOOKMARK},
        {'M', wxMOD_NONE, true, true, ID_RIGHT_TO_LEFT},
    };
    for (const Case& c : cases) {
        const SKeyContext context = {true, c.fit, false, c.rightToLeft};
        EXPECT_EQ(KeyTable::CommandFor(c.key, c.modifiers, context), c.command)
            << "key " << c.key << " fit " << c.fit << " right to left " << c.rightToLeft;
    }
    // The wheel stays as it was.
    EXPECT_EQ(KeyTable::WheelCommand(true, false), ID_NEXT_PAGE);
}

TEST(TwoPagesSettings, OutOfRangeValuesKeepTheirDefaults)
{
    const std::string dir = gui::TempDir() + "/two-pages-settings";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string path = dir + "/zk8v.conf";
    std::ofstream(path) << "[View]\nTwoPages=2\nFirstPageAlone=no\nRightToLeft=-1\n";
    Settings settings;
    EXPECT_NE(settings.Load(path), "");
    EXPECT_FALSE(settings.Get(VIEW_TWO_PAGES));
    EXPECT_TRUE(settings.Get(VIEW_FIRST_PAGE_ALONE));
    EXPECT_FALSE(settings.Get(VIEW_RIGHT_TO_LEFT));
    std::ofstream(path) << "[View]\nTwoPages=1\nFirstPageAlone=0\nRightToLeft=1\n";
    EXPECT_EQ(settings.Load(path), "");
    EXPECT_TRUE(settings.Get(VIEW_TWO_PAGES));
    EXPECT_FALSE(settings.Get(VIEW_FIRST_PAGE_ALONE));
    EXPECT_TRUE(settings.Get(VIEW_RIGHT_TO_LEFT));
}

} // namespace
