// The views of many pages at once: the page gallery's thumbnails, keys and
// clicks, and its bad books.
#include <memory>
#include <vector>

#include <wx/filefn.h>
#include <wx/statusbr.h>

#include "CanvasWnd.h"
#include "DecoderEngine.h"
#include "GalleryWnd.h"
#include "GuiSupport.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "PageViews.h"
#include "Settings.h"
#include "StripWnd.h"
#include "TileEngine.h"

using gui::FrameHolder;

namespace
{

// Drives the main frame's page gallery and continuous strip with hand-made key and mouse events,
// then checks selection, current page, title, tile states and the pixels of snapshots. The sample
// books are written once for the suite, and their paths are shared by the tests, while each test
// gets a frame of its own. Pages are plain colours, so a wrong, stale or misplaced page shows as a
// wrong colour: in most books page n has kColours[n % 4]. Tiles come in the background, so a test
// has to wait until the tile engine has settled before it compares the colours of a snapshot.
const wxColour kColours[] = {wxColour(255, 0, 0), wxColour(0, 160, 0), wxColour(0, 0, 255), wxColour(240, 220, 0)};

// A GIF whose one frame is interlaced and has no rows: the toolkit's reader
// never returns on it, so its decoder runs into the time limit.
const unsigned char kGifThatNeverDecodes[] = {
    0x47, 0x49, 0x46, 0x34, 0x34, 0x00, 0xfc, 0x00, 0xff, 0x00, 0x40, 0x00, 0x00, 0x21, 0xf9, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x04,
    0x04, 0x84, 0x8f, 0x09, 0x05, 0x00, 0x3b,
};

class PageViewsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without an application no pictures or books are made and the paths stay empty, so SetUp
        // has to stop the tests before they open one.
        if (!gui::App())
            return;
        // The four pictures are 120 x 160, a shape of 3:4. The expected thumbnail width and the
        // strip's page height both follow from it.
        std::vector<gui::BookEntry> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({"p" + std::to_string(i) + ".png",
                             gui::WritePicture("pv" + std::to_string(i) + ".png", 120, 160, kColours[i])});
        // Thirty pages out of four pictures: they repeat in order, so page 13 shows picture 13 % 4
        // = 1, the green one.
        colours = gui::MakeBook("colours.zip", pages, 30);
        // Eight pages, of which page 2 is the one the tests expect to fail.
        damaged = gui::MakeBook("damaged.zip", pages, 8, 2);
        single = gui::MakeBook("single.zip", {pages[2]});
        // Two pictures take turns over 70000 pages, so even pages are red and the last one, 69999,
        // is green.
        huge = gui::MakeBook("huge.zip", {pages[0], pages[1]}, 70000);
        strip500 = gui::MakeBook("strip500.zip", pages, 500);
        // Another book, its first page yellow.
        reversed = gui::MakeBook("reversed.zip", {pages[3], pages[2], pages[1], pages[0]}, 6);
        // Built from a pair of iterators because the bytes contain zeros: a string made from a
        // plain char pointer would end at the first of them.
        const std::string hang = gui::WriteBytes(
            "hang.gif", std::string(std::begin(kGifThatNeverDecodes), std::end(kGifThatNeverDecodes)));
        hanging = gui::MakeBook("hanging.zip", {pages[0], {"p1.gif", hang}, pages[2], pages[3]});
        // A folder without entries is a book of none.
        empty = gui::TempDir() + "/empty-book";
        wxMkdir(empty);
    }

    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame.reset(new FrameHolder);
        // Several tests read the status text, so the bar has to exist. It comes before the sizing
        // because a status bar takes its room from the frame.
        Frame()->CreateStatusBar();
        // The width of 760 is what kStripPage is worked out from, so the two have to change
        // together.
        ASSERT_TRUE(frame->SetCanvasClientSize(760, 560));
    }
    // Resetting an empty pointer does nothing, so this also suits a test that was skipped before
    // it had a frame.
    void TearDown() override { frame.reset(); }

    MainFrame* Frame() { return frame->get(); }
    PageViews& Views() { return Frame()->GetPageViews(); }
    GalleryWnd* Gallery() { return Views().GetGallery(); }
    TileEngine& Tiles() { return Views().GetGalleryTiles(); }

    // A key as it reaches the window that has the focus.
    void Press(wxWindow* window, int key, int modifiers = wxMOD_NONE)
    {
        // Only a key-down event is made. Nothing follows it as a character or key-up event, so the
        // code under test must act on the key-down itself.
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        // ProcessEvent runs the handlers before it returns, so a caller can check their direct
        // effects on the next line. Only the tiles need a wait.
        window->GetEventHandler()->ProcessEvent(event);
    }
    void OpenGallery()
    {
        // The key goes to the canvas, so the canvas has to be the view on show: a gallery left
        // open must be closed before this is called again.
        Press(Frame()->GetCanvas(), 'T');
        // A fatal assertion leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_TRUE(Views().IsGalleryShown());
        EXPECT_FALSE(Frame()->GetCanvas()->IsShown());
    }
    bool GallerySettled(int timeoutMs = 8000)
    {
        // Settled does not mean that all went well: a failed page counts as finished too. Tests
        // that need a picture therefore check the page's state or its colour as well.
        return gui::WaitFor([this] { return Tiles().IsSettled(); }, timeoutMs);
    }
    wxColour CanvasColour()
    {
        // Samples the fitted copy of the page and not the window, so margins around the page
        // cannot be hit. The middle also keeps clear of edges blended by scaling.
        const wxImage& fit = Frame()->GetCanvas()->GetFitImage();
        return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
    }
    wxColour TileColour(const wxImage& shot, int page)
    {
        // The box is used directly as a position in the snapshot, so it can lie outside the
        // picture when the page is scrolled away. Callers ask for pages whose middle is on screen.
        const wxRect box = Gallery()->ThumbRect(page);
        return gui::PixelAt(shot, box.x + box.width / 2, box.y + box.height / 2);
    }

    // The continuous strip.
    StripWnd* Strip() { return Views().GetStrip(); }
    // The strip has a tile engine apart from the gallery's, so waiting for one says nothing about
    // the other.
    TileEngine& StripTiles() { return Views().GetStripTiles(); }
    void StartContinuous()
    {
        // As with the gallery, the key is sent to the canvas, which must be on show when this is
        // called.
        Press(Frame()->GetCanvas(), 'C');
        ASSERT_TRUE(Views().IsContinuous());
        ASSERT_TRUE(Strip()->IsShown());
        EXPECT_FALSE(Frame()->GetCanvas()->IsShown());
    }
    bool StripSettled(int timeoutMs = 8000)
    {
        return gui::WaitFor([this] { return StripTiles().IsSettled(); }, timeoutMs);
    }
    // The colour in the middle of the strip's row y.
    wxColour StripColour(const wxImage& shot, int y) { return gui::PixelAt(shot, shot.GetWidth() / 2, y); }
    wxString Title(int page, int count)
    {
        // The page is counted from 1 here, while the frame and the views count from 0: page index
        // 4 of 30 is written (5/30).
        return Frame()->GetDisplayName() + wxString::Format(" (%d/%d) - ZK8 Viewer", page, count);
    }

    std::unique_ptr<FrameHolder> frame;
    // Paths of the books, filled in by SetUpTestSuite. The tests only open these files, which is
    // what lets them share one set in any order.
    static std::string colours, damaged, single, huge, reversed, hanging, empty, strip500;
};

std::string PageViewsTest::strip500, PageViewsTest::colours, PageViewsTest::damaged, PageViewsTest::single, PageViewsTest::huge,
    PageViewsTest::reversed, PageViewsTest::hanging, PageViewsTest::empty;

TEST_F(PageViewsTest, GalleryTilesCarryTheirPagesColours)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    // Page 13 is well past the start, so the gallery has to take over the current page as its
    // selection and scroll until it is in the range shown.
    Frame()->MovePage(13);
    OpenGallery();
    EXPECT_EQ(Gallery()->GetSelected(), 13);
    ASSERT_TRUE(GallerySettled());
    const int first = Gallery()->GetFirstShown();
    const int last = Gallery()->GetLastShown();
    ASSERT_LE(first, 13);
    ASSERT_GE(last, 13);
    EXPECT_GT(last - first + 1, Gallery()->GetColumns()) << "the grid fills the window";
    const wxImage shot = Gallery()->Snapshot();
    // Counts the thumbnails whose colour was really compared, since the loop may pass over some.
    int painted = 0;
    for (int page = first; page <= last; ++page) {
        // Has to hold before the next line, which uses Find's result without looking whether there
        // is a tile.
        ASSERT_EQ(Tiles().StateOf(page), TileEngine::State::Ready) << page;
        const wxImage& tile = Tiles().Find(page)->image;
        // Fitted into the thumbnail's box with the page's shape kept.
        EXPECT_EQ(tile.GetSize(), wxSize(150, GalleryWnd::kThumbHeight)) << page;
        const wxRect box = Gallery()->ThumbRect(page);
        // The range shown includes rows cut off by the window's edge. Where a thumbnail's middle
        // is outside the snapshot there is no pixel to read.
        if (box.y + box.height / 2 < 0 || box.y + box.height / 2 >= shot.GetHeight())
            continue;
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[page % 4]) << page;
        ++painted;
    }
    // At least two full rows must have been compared, or the loop could pass by skipping
    // everything.
    EXPECT_GE(painted, 2 * Gallery()->GetColumns());
    // Only the screen and a screen either side were made.
    EXPECT_LE(Tiles().GetTileCount(), 3 * (last - first + 1));
}

TEST_F(PageViewsTest, GalleryKeysMoveAndEnterOpensThePage)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    OpenGallery();
    GalleryWnd* gallery = Gallery();
    const int columns = gallery->GetColumns();
    ASSERT_GT(columns, 1);
    // Whole rows that fit, times the columns. The division drops a row that is cut off: at a
    // height of 560 and rows of, say, 240, two rows fit, and with 4 columns a screen is 8 pages.
    const int screen = (gallery->GetClientSize().y / (GalleryWnd::kThumbHeight + GalleryWnd::kCaption +
                                                      GalleryWnd::kGap)) *
                       columns;
    // The steps build on one another, each starting where the last one ended. With 4 columns:
    // Right to 1, Down to 5, Left to 4, Up to 0, and Left again stays at 0. Right stays in the
    // same way on page 29, the last.
    struct Step
    {
        int key;
        int want;
    } const steps[] = {
        {WXK_RIGHT, 1},          {WXK_DOWN, 1 + columns}, {WXK_LEFT, columns}, {WXK_UP, 0},
        {WXK_LEFT, 0},           {WXK_END, 29},          {WXK_RIGHT, 29},     {WXK_PAGEUP, 29 - screen},
        {WXK_HOME, 0},           {WXK_PAGEDOWN, screen},
    };
    for (const Step& step : steps) {
        Press(gallery, step.key);
        EXPECT_EQ(gallery->GetSelected(), step.want) << KeyTable::KeyName({step.key, 0, 0, 0, 0, ""});
        const wxRect box = gallery->ThumbRect(gallery->GetSelected());
        EXPECT_GE(box.y, 0) << "the selection stays on screen";
        EXPECT_LE(box.GetBottom(), gallery->GetClientSize().y);
    }
    // The wheel: downwards moves down a row.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // One notch of the wheel is a rotation as large as the delta, and a negative one turns towards
    // the user.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    gallery->GetEventHandler()->ProcessEvent(wheel);
    // The table's last step left the selection one screen down, so a notch adds one row to that.
    EXPECT_EQ(gallery->GetSelected(), screen + columns);
    wheel.m_wheelRotation = 120;
    gallery->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(gallery->GetSelected(), screen);

    Press(gallery, WXK_RETURN);
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_TRUE(Frame()->GetCanvas()->IsShown());
    EXPECT_EQ(Frame()->GetCurrentPage(), screen);
    EXPECT_PRED_FORMAT2(gui::ColourNear, CanvasColour(), kColours[screen % 4]);
    // The canvas was hidden while the gallery was open, so showing it again is not enough: it must
    // also have the frame's present size.
    EXPECT_EQ(Frame()->GetCanvas()->GetSize(), Frame()->GetClientSize()) << "the canvas fills the frame again";
}

TEST_F(PageViewsTest, GalleryClosesWithEscapeOrTAndAClickOpens)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    Frame()->MovePage(5);
    // The casts give both values one type, which the braced list needs: one is a wxWidgets key
    // constant and the other a character.
    for (int key : {int(WXK_ESCAPE), int('T')}) {
        OpenGallery();
        // Moves the selection to page 6 first. Otherwise page 5 would be current after closing
        // even if closing opened the selected page.
        Press(Gallery(), WXK_RIGHT);
        Press(Gallery(), key);
        EXPECT_FALSE(Views().IsGalleryShown()) << key;
        EXPECT_EQ(Frame()->GetCurrentPage(), 5) << "closing opens nothing";
    }
    OpenGallery();
    ASSERT_TRUE(GallerySettled());
    // The box is read while the gallery is open and gives the click's place in the window's own
    // coordinates, 10 pixels inside the top left corner.
    const wxRect box = Gallery()->ThumbRect(7);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(wxPoint(box.x + 10, box.y + 10));
    Gallery()->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_EQ(Frame()->GetCurrentPage(), 7);
    EXPECT_PRED_FORMAT2(gui::ColourNear, CanvasColour(), kColours[7 % 4]);
}

TEST_F(PageViewsTest, GalleryDamagedPageIsAPlaceholderNotAGap)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(damaged));
    OpenGallery();
    ASSERT_TRUE(GallerySettled());
    EXPECT_EQ(Tiles().StateOf(2), TileEngine::State::Failed);
    const wxImage shot = Gallery()->Snapshot();
    const wxRect box = Gallery()->ThumbRect(2);
    // Two pixels left of the thumbnail is the gap beside it, which gives the gallery's background
    // at the same height.
    const wxColour background = gui::PixelAt(shot, box.x - 2, box.y + box.height / 2);
    const wxColour placeholder = TileColour(shot, 2);
    // Differing from the background proves that something is drawn there, and differing from the
    // four page colours proves that it is not another page's picture.
    EXPECT_NE(placeholder, background);
    for (const wxColour& colour : kColours)
        EXPECT_NE(placeholder, colour);
    // The pages around the damaged one must keep their own places and colours, so a failure may
    // not shift or stop the rest.
    for (int page : {0, 1, 3, 4, 7})
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[page % 4]) << page;
}

TEST_F(PageViewsTest, GalleryPageThatNeverDecodesFailsAtTheTimeLimit)
{
    // Set before the book is opened, so that the page that hangs is given up after one second and
    // not after the default time.
    Frame()->Decoders().SetTimeLimit(1);
    ASSERT_TRUE(Frame()->OpenArhiveFile(hanging));
    OpenGallery();
    // Page 3 lies behind the hanging page in the book and must still become ready.
    ASSERT_TRUE(gui::WaitFor([this] { return Tiles().StateOf(3) == TileEngine::State::Ready; }));
    // Settling includes the page that has to run into its limit, hence a longer wait than the
    // usual one.
    ASSERT_TRUE(GallerySettled(10000));
    EXPECT_EQ(Tiles().StateOf(1), TileEngine::State::Failed);
    for (int page : {0, 2, 3})
        EXPECT_EQ(Tiles().StateOf(page), TileEngine::State::Ready) << page;
    Frame()->Decoders().SetTimeLimit(kDefaultDecodeSeconds);
}

TEST_F(PageViewsTest, GalleryOfNoOneAndSeventyThousandPages)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(empty));
    ASSERT_EQ(Frame()->GetPageCount(), 0);
    OpenGallery();
    // With no pages there is nothing to select, which is told by -1 and not by 0.
    EXPECT_EQ(Gallery()->GetSelected(), -1);
    // Moving about in an empty gallery must do no harm, and Enter then closes it without a page to
    // open.
    for (int key : {int(WXK_DOWN), int(WXK_END), int(WXK_PAGEDOWN)})
        Press(Gallery(), key);
    Press(Gallery(), WXK_RETURN);
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_EQ(Frame()->GetPageCount(), 0);

    ASSERT_TRUE(Frame()->OpenArhiveFile(single));
    OpenGallery();
    ASSERT_TRUE(GallerySettled());
    EXPECT_EQ(Gallery()->GetLastShown(), 0);
    EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(Gallery()->Snapshot(), 0), kColours[2]);
    Press(Gallery(), WXK_ESCAPE);

    ASSERT_TRUE(Frame()->OpenArhiveFile(huge));
    ASSERT_EQ(Frame()->GetPageCount(), 70000);
    OpenGallery();
    ASSERT_TRUE(GallerySettled());
    // Jumps from the first screen to the last without passing through the pages between, so those
    // must not be asked for.
    Press(Gallery(), WXK_END);
    EXPECT_EQ(Gallery()->GetSelected(), 69999);
    ASSERT_TRUE(GallerySettled());
    // Both ends are included, hence the 1. Two screens were shown, and each may bring one before
    // and one after it: 2 x 3 = 6 screens. With 8 thumbnails on a screen that allows 48 tiles for
    // 70000 pages.
    const int onScreen = Gallery()->GetLastShown() - Gallery()->GetFirstShown() + 1;
    // The screens shown and a screen either side of each.
    EXPECT_LE(Tiles().GetTileCount(), 6 * onScreen) << "thumbnails only near the screens shown";
    // The middle of the book is far from both screens, so nothing may have been made for it.
    EXPECT_EQ(Tiles().StateOf(35000), TileEngine::State::Missing);
    EXPECT_LE(Tiles().GetBytes(), Tiles().GetLimit());
    EXPECT_EQ(Tiles().StateOf(0), TileEngine::State::Ready) << "the first screen's stay within the limit";
    EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(Gallery()->Snapshot(), 69999), kColours[1]);
    Press(Gallery(), WXK_RETURN);
    EXPECT_EQ(Frame()->GetCurrentPage(), 69999);
}

TEST_F(PageViewsTest, BookOpenedWhileTheGalleryFills)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    // There is deliberately no wait after this: the first book's thumbnails are still under way
    // when the second book replaces it.
    OpenGallery();
    // Before the first thumbnails come.
    ASSERT_TRUE(Frame()->OpenArhiveFile(reversed));
    EXPECT_TRUE(Views().IsGalleryShown());
    // The new book starts at its own first page.
    EXPECT_EQ(Gallery()->GetSelected(), 0);
    ASSERT_TRUE(GallerySettled());
    EXPECT_EQ(Gallery()->GetLastShown(), 5);
    const wxImage shot = Gallery()->Snapshot();
    // The pictures run backwards here: page 4 is 3 - 0 = 3, yellow, and page 5 is blue. No page
    // has the colour it has in the first book, so a thumbnail arriving late from that one would be
    // noticed at any place.
    for (int page = 0; page < 6; ++page)
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[3 - page % 4]) << page;
}

// The pages are 120 x 160: at the window's width of 760 each is 1013 high.
const int kStripPage = 760 * 160 / 120;

TEST_F(PageViewsTest, ContinuousStacksThePagesAtTheWindowsWidth)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    // The strip has to begin at the page the canvas was on, so the start is not page 0.
    Frame()->MovePage(4);
    StartContinuous();
    ASSERT_TRUE(StripSettled());
    StripWnd* strip = Strip();
    const int height = strip->GetClientSize().y;
    EXPECT_EQ(strip->GetTopPage(), 4);
    EXPECT_EQ(strip->PageArea().x, 760);
    EXPECT_EQ(strip->PageHeight(4), kStripPage);
    // A page's tile is the whole page at the strip's width: 760 x 160 / 120 = 1013.3, cut to 1013.
    EXPECT_EQ(StripTiles().Find(4)->image.GetSize(), wxSize(760, kStripPage));
    EXPECT_EQ(Frame()->GetTitle(), Title(5, 30));

    // Down a screen and a half: pages 5 and 6 meet with no gap.
    strip->ScrollBy(kStripPage + kStripPage / 2);
    ASSERT_TRUE(StripSettled());
    EXPECT_EQ(strip->GetTopPage(), 5);
    // The strip has moved 1013 + 506 = 1519 down from the top of page 4. Page 6 begins 2 x 1013 =
    // 2026 below that top, so its first row is at 2026 - 1519 = 507.
    const int seam = strip->PageTop(6);
    ASSERT_GT(seam, 0);
    ASSERT_LT(seam, height);
    const wxImage shot = strip->Snapshot();
    // Rows seam - 1 and seam are neighbours and must have different pages' colours, which leaves
    // room for neither a gap nor an overlap.
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, 0), kColours[5 % 4]);
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, seam - 1), kColours[5 % 4]);
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, seam), kColours[6 % 4]);
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, height - 1), kColours[6 % 4]);
    EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(shot, 0, seam), kColours[6 % 4]) << "the full width";
    // The title names the page at the centre line.
    EXPECT_EQ(Frame()->GetTitle(), Title(seam > height / 2 ? 6 : 7, 30));
    // A page that begins exactly on the centre line already counts as the centre page, hence > and
    // not >=.
    EXPECT_EQ(strip->CentrePage(), seam > height / 2 ? 5 : 6);
    EXPECT_EQ(Frame()->GetTitle(), Title(strip->CentrePage() + 1, 30));

    // C again: the canvas shows the page at the centre line.
    const int centre = strip->CentrePage();
    // Sent to the strip, since the canvas is hidden. The centre page was read before this, while
    // the strip was still on show.
    Press(strip, 'C');
    EXPECT_FALSE(Views().IsContinuous());
    EXPECT_TRUE(Frame()->GetCanvas()->IsShown());
    EXPECT_EQ(Frame()->GetCurrentPage(), centre);
    // The canvas has to get its own copy of the page, so its colour can be compared only after
    // this wait.
    ASSERT_TRUE(gui::WaitFor([this] { return Frame()->IsSettled(); }));
    EXPECT_PRED_FORMAT2(gui::ColourNear, CanvasColour(), kColours[centre % 4]);
    EXPECT_EQ(StripTiles().GetTileCount(), 0) << "the strip's pages are let go";
}

TEST_F(PageViewsTest, ContinuousKeysAndWheelScroll)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    StartContinuous();
    StripWnd* strip = Strip();
    ASSERT_TRUE(StripSettled());
    const int height = strip->GetClientSize().y;
    // The top of page 0 lies as far above the window as the strip has been scrolled, so its
    // negative is the distance scrolled in pixels.
    auto position = [strip] { return strip->PageTop(0) * -1; };
    // Nine tenths of the window, cut to whole pixels: 504 of 560. Some of the old screen stays in
    // view.
    const int page = int(height * 0.9);
    struct Step
    {
        int key;
        int modifiers;
        // The pixels moved, not the place reached. At a height of 560, Down moves 70 and Up moves
        // 70 back, then Up at the top moves 0. The page keys go to 504, 1008, 504 and back to 0,
        // where the wheel checks must start.
        int moved;
    } const steps[] = {
        {WXK_DOWN, wxMOD_NONE, height / 8},  {WXK_UP, wxMOD_NONE, -height / 8}, {WXK_UP, wxMOD_NONE, 0},
        {WXK_PAGEDOWN, wxMOD_NONE, page},    {WXK_SPACE, wxMOD_NONE, page},     {WXK_PAGEUP, wxMOD_NONE, -page},
        {WXK_SPACE, wxMOD_SHIFT, -page},
    };
    for (const Step& step : steps) {
        const int before = position();
        Press(strip, step.key, step.modifiers);
        EXPECT_EQ(position() - before, step.moved) << step.key;
    }
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelDelta = 120;
    wheel.m_wheelRotation = -120;
    strip->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(position(), height / 6) << "downwards moves down";
    wheel.m_wheelRotation = 120;
    strip->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(position(), 0);

    Press(strip, WXK_END);
    ASSERT_TRUE(StripSettled());
    EXPECT_EQ(strip->PageTop(29) + strip->PageHeight(29), height) << "the last page's bottom at the window's bottom";
    EXPECT_EQ(Frame()->GetTitle(), Title(30, 30));
    // The strip already stands at its end, so another step may not pull the last page up and leave
    // room below it.
    Press(strip, WXK_DOWN);
    EXPECT_EQ(strip->PageTop(29) + strip->PageHeight(29), height) << "nothing past the end";
    Press(strip, WXK_HOME);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(Frame()->GetTitle(), Title(1, 30));
    // Page keys of the table go on working: Right turns to the next page's top.
    Press(strip, WXK_RIGHT);
    EXPECT_EQ(strip->GetTopPage(), 1);
    // An offset of 0 means that the turn puts the page's first row at the window's top, not just
    // somewhere on the page.
    EXPECT_EQ(strip->GetTopOffset(), 0);
    EXPECT_EQ(Frame()->GetTitle(), Title(2, 30));
}

// A page that comes while the pages on screen keep their places repaints its
// own band only; one off the screen repaints nothing.
TEST_F(PageViewsTest, ContinuousPageThatComesRepaintsItsBandOnly)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    StartContinuous();
    StripWnd* strip = Strip();
    const int height = strip->GetClientSize().y;
    // Puts the meeting of pages 0 and 1 at half the window's height, so that both are on screen
    // with a band of their own.
    strip->ScrollBy(kStripPage - height / 2);
    ASSERT_TRUE(StripSettled());
    std::vector<wxRect> painted;
    // Notes the area each paint is asked to cover. Skip passes the event on to the strip's own
    // handler, without which the strip would not be drawn.
    strip->Bind(wxEVT_PAINT, [&painted, strip](wxPaintEvent& event) {
        painted.push_back(strip->GetUpdateRegion().GetBox());
        event.Skip();
    });
    // Lets paints left over from scrolling and loading run now, so that they are not counted with
    // the first case.
    gui::Pump(100);
    const int seam = strip->PageTop(1);
    ASSERT_GT(seam, 0);
    ASSERT_LT(seam, height);
    const int width = strip->GetClientSize().x;
    // Page 5 is below the window, so its band is empty, while -1 stands for a change of all pages
    // and repaints the whole window.
    struct Case
    {
        int page;
        wxRect band; // empty: no paint
    } const cases[] = {
        {1, wxRect(0, seam, width, height - seam)},
        {0, wxRect(0, 0, width, seam)},
        {5, wxRect()},
        {-1, wxRect(0, 0, width, height)},
    };
    for (const Case& c : cases) {
        painted.clear();
        strip->TileChanged(c.page);
        gui::Pump(100);
        // One repaint may arrive as several paint events, so their boxes are joined. With no paint
        // at all this stays the empty rectangle that the off-screen case expects.
        wxRect all;
        for (const wxRect& box : painted)
            all.Union(box);
        EXPECT_EQ(all, c.band) << c.page;
    }
    const wxImage shot = strip->Snapshot();
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, seam - 1), kColours[0]);
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, seam), kColours[1]);
}

TEST_F(PageViewsTest, ContinuousLongStripKeepsOnlyWhatIsNearTheScreen)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(strip500));
    StartContinuous();
    StripWnd* strip = Strip();
    const int height = strip->GetClientSize().y;
    size_t most = 0;
    // Three windows of 560 are 1680 rows, which touch at most three pages of 1013 rows, so the
    // bound of 4 checked below leaves one to spare.
    int mostTiles = 0;
    // Ends when the last page is on top or its bottom has reached the window's bottom, whichever
    // comes first.
    while (strip->GetTopPage() < 499 && strip->PageTop(499) + strip->PageHeight(499) > height) {
        strip->ScrollBy(height * 3);
        // Too short to let the strip settle on purpose: the peaks are taken while pages are still
        // coming in and being dropped.
        gui::Pump(5);
        most = std::max(most, StripTiles().GetBytes());
        mostTiles = std::max(mostTiles, StripTiles().GetTileCount());
    }
    ASSERT_TRUE(StripSettled());
    EXPECT_EQ(Frame()->GetTitle(), Title(500, 500));
    EXPECT_LE(most, PageViews::kStripLimit);
    // A screen is less than a page: the pages on it and a screen either side.
    EXPECT_LE(mostTiles, 4);
    const wxImage shot = strip->Snapshot();
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, height - 1), kColours[499 % 4]);
}

TEST_F(PageViewsTest, ContinuousDamagedPageIsAPlaceholderBand)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(damaged));
    StartContinuous();
    StripWnd* strip = Strip();
    const int height = strip->GetClientSize().y;
    // Puts the start of page 2 at the middle of the window, leaving the lower half for its band
    // and the page after it.
    strip->ScrollBy(kStripPage * 2 - height / 2);
    ASSERT_TRUE(StripSettled());
    EXPECT_EQ(StripTiles().StateOf(2), TileEngine::State::Failed);
    // Read after settling, when the page is known to have failed and its height is that of the
    // placeholder.
    const int top = strip->PageTop(2);
    const int band = strip->PageHeight(2);
    // A page that cannot be decoded has no size to scale from, so it takes a quarter of the
    // window: 140 rows of 560. From the middle at 280 it ends at 420, and page 3 shows below it.
    EXPECT_EQ(band, height / 4);
    ASSERT_GT(top, 0);
    ASSERT_LT(top + band, height);
    const wxImage shot = strip->Snapshot();
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, top - 1), kColours[1]);
    const wxColour placeholder = StripColour(shot, top + band / 2);
    for (const wxColour& colour : kColours)
        EXPECT_NE(placeholder, colour);
    EXPECT_NE(placeholder, *wxBLACK);
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(shot, top + band), kColours[3]) << "the next page follows";
}

TEST_F(PageViewsTest, ContinuousSettingAndItsOutOfRangeValue)
{
    const std::string dir = gui::TempDir() + "/pv-settings";
    wxMkdir(dir);
    const std::string conf = dir + "/zk8v.conf";
    // The name is relative to the temporary folder, so this is the same file as conf. Its folder
    // has to be made first.
    gui::WriteBytes("pv-settings/zk8v.conf", "[View]\nContinuous=1\n");
    Frame()->LoadSettings(conf);
    EXPECT_TRUE(Views().IsContinuous());
    // An empty status text means that the settings were read without a complaint.
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(), "");
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    // The mode was set while no book was open, and must take effect as soon as there is one.
    ASSERT_TRUE(Strip()->IsShown());
    ASSERT_TRUE(StripSettled());
    EXPECT_PRED_FORMAT2(gui::ColourNear, StripColour(Strip()->Snapshot(), 0), kColours[0]);

    // The same file is loaded again with the strip on show, so the return to the default has to
    // bring the canvas back at once.
    gui::WriteBytes("pv-settings/zk8v.conf", "[View]\nContinuous=7\n");
    Frame()->LoadSettings(conf);
    EXPECT_FALSE(Views().IsContinuous()) << "the default";
    EXPECT_TRUE(Frame()->GetCanvas()->IsShown());
    EXPECT_NE(Frame()->GetStatusBar()->GetStatusText(), "");
}

TEST_F(PageViewsTest, GalleryWithoutABookSaysSo)
{
    // No book at all is not the same as a book of no pages: here the gallery is refused with a
    // message, while for an empty book it opens.
    Press(Frame()->GetCanvas(), 'T');
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_NE(Frame()->GetStatusBar()->GetStatusText(), "");
}

} // namespace
