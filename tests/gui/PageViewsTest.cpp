// The views of many pages at once: the page gallery's thumbnails, keys and
// clicks, and its bad books.
#include <memory>

#include <wx/filefn.h>
#include <wx/statusbr.h>

#include "CanvasWnd.h"
#include "DecoderEngine.h"
#include "GalleryWnd.h"
#include "GuiSupport.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "PageViews.h"
#include "TileEngine.h"

using gui::FrameHolder;

namespace
{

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
        if (!gui::App())
            return;
        std::vector<gui::BookEntry> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({"p" + std::to_string(i) + ".png",
                             gui::WritePicture("pv" + std::to_string(i) + ".png", 120, 160, kColours[i])});
        colours = gui::MakeBook("colours.zip", pages, 30);
        damaged = gui::MakeBook("damaged.zip", pages, 8, 2);
        single = gui::MakeBook("single.zip", {pages[2]});
        huge = gui::MakeBook("huge.zip", {pages[0], pages[1]}, 70000);
        // Another book, its first page yellow.
        reversed = gui::MakeBook("reversed.zip", {pages[3], pages[2], pages[1], pages[0]}, 6);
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
        Frame()->CreateStatusBar();
        ASSERT_TRUE(frame->SetCanvasClientSize(760, 560));
    }
    void TearDown() override { frame.reset(); }

    MainFrame* Frame() { return frame->get(); }
    PageViews& Views() { return Frame()->GetPageViews(); }
    GalleryWnd* Gallery() { return Views().GetGallery(); }
    TileEngine& Tiles() { return Views().GetGalleryTiles(); }

    // A key as it reaches the window that has the focus.
    void Press(wxWindow* window, int key, int modifiers = wxMOD_NONE)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        window->GetEventHandler()->ProcessEvent(event);
    }
    void OpenGallery()
    {
        Press(Frame()->GetCanvas(), 'T');
        ASSERT_TRUE(Views().IsGalleryShown());
        EXPECT_FALSE(Frame()->GetCanvas()->IsShown());
    }
    bool GallerySettled(int timeoutMs = 8000)
    {
        return gui::WaitFor([this] { return Tiles().IsSettled(); }, timeoutMs);
    }
    wxColour CanvasColour()
    {
        const wxImage& fit = Frame()->GetCanvas()->GetFitImage();
        return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
    }
    wxColour TileColour(const wxImage& shot, int page)
    {
        const wxRect box = Gallery()->ThumbRect(page);
        return gui::PixelAt(shot, box.x + box.width / 2, box.y + box.height / 2);
    }

    std::unique_ptr<FrameHolder> frame;
    static std::string colours, damaged, single, huge, reversed, hanging, empty;
};

std::string PageViewsTest::colours, PageViewsTest::damaged, PageViewsTest::single, PageViewsTest::huge,
    PageViewsTest::reversed, PageViewsTest::hanging, PageViewsTest::empty;

TEST_F(PageViewsTest, GalleryTilesCarryTheirPagesColours)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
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
    int painted = 0;
    for (int page = first; page <= last; ++page) {
        ASSERT_EQ(Tiles().StateOf(page), TileEngine::State::Ready) << page;
        const wxImage& tile = Tiles().Find(page)->image;
        // Fitted into the thumbnail's box with the page's shape kept.
        EXPECT_EQ(tile.GetSize(), wxSize(150, GalleryWnd::kThumbHeight)) << page;
        const wxRect box = Gallery()->ThumbRect(page);
        if (box.y + box.height / 2 < 0 || box.y + box.height / 2 >= shot.GetHeight())
            continue;
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[page % 4]) << page;
        ++painted;
    }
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
    const int screen = (gallery->GetClientSize().y / (GalleryWnd::kThumbHeight + GalleryWnd::kCaption +
                                                      GalleryWnd::kGap)) *
                       columns;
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
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    gallery->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(gallery->GetSelected(), screen + columns);
    wheel.m_wheelRotation = 120;
    gallery->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(gallery->GetSelected(), screen);

    Press(gallery, WXK_RETURN);
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_TRUE(Frame()->GetCanvas()->IsShown());
    EXPECT_EQ(Frame()->GetCurrentPage(), screen);
    EXPECT_PRED_FORMAT2(gui::ColourNear, CanvasColour(), kColours[screen % 4]);
    EXPECT_EQ(Frame()->GetCanvas()->GetSize(), Frame()->GetClientSize()) << "the canvas fills the frame again";
}

TEST_F(PageViewsTest, GalleryClosesWithEscapeOrTAndAClickOpens)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(colours));
    Frame()->MovePage(5);
    for (int key : {int(WXK_ESCAPE), int('T')}) {
        OpenGallery();
        Press(Gallery(), WXK_RIGHT);
        Press(Gallery(), key);
        EXPECT_FALSE(Views().IsGalleryShown()) << key;
        EXPECT_EQ(Frame()->GetCurrentPage(), 5) << "closing opens nothing";
    }
    OpenGallery();
    ASSERT_TRUE(GallerySettled());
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
    const wxColour background = gui::PixelAt(shot, box.x - 2, box.y + box.height / 2);
    const wxColour placeholder = TileColour(shot, 2);
    EXPECT_NE(placeholder, background);
    for (const wxColour& colour : kColours)
        EXPECT_NE(placeholder, colour);
    for (int page : {0, 1, 3, 4, 7})
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[page % 4]) << page;
}

TEST_F(PageViewsTest, GalleryPageThatNeverDecodesFailsAtTheTimeLimit)
{
    Frame()->Decoders().SetTimeLimit(1);
    ASSERT_TRUE(Frame()->OpenArhiveFile(hanging));
    OpenGallery();
    ASSERT_TRUE(gui::WaitFor([this] { return Tiles().StateOf(3) == TileEngine::State::Ready; }));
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
    EXPECT_EQ(Gallery()->GetSelected(), -1);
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
    Press(Gallery(), WXK_END);
    EXPECT_EQ(Gallery()->GetSelected(), 69999);
    ASSERT_TRUE(GallerySettled());
    const int onScreen = Gallery()->GetLastShown() - Gallery()->GetFirstShown() + 1;
    // The screens shown and a screen either side of each.
    EXPECT_LE(Tiles().GetTileCount(), 6 * onScreen) << "thumbnails only near the screens shown";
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
    OpenGallery();
    // Before the first thumbnails come.
    ASSERT_TRUE(Frame()->OpenArhiveFile(reversed));
    EXPECT_TRUE(Views().IsGalleryShown());
    EXPECT_EQ(Gallery()->GetSelected(), 0);
    ASSERT_TRUE(GallerySettled());
    EXPECT_EQ(Gallery()->GetLastShown(), 5);
    const wxImage shot = Gallery()->Snapshot();
    for (int page = 0; page < 6; ++page)
        EXPECT_PRED_FORMAT2(gui::ColourNear, TileColour(shot, page), kColours[3 - page % 4]) << page;
}

TEST_F(PageViewsTest, GalleryWithoutABookSaysSo)
{
    Press(Frame()->GetCanvas(), 'T');
    EXPECT_FALSE(Views().IsGalleryShown());
    EXPECT_NE(Frame()->GetStatusBar()->GetStatusText(), "");
}

} // namespace
