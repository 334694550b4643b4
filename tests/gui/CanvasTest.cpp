// The canvas on a real display: fit geometry and placement, real-size scroll
// geometry, and what a failed decode leaves for later rebuilds.
#include <wx/mstream.h>

#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "MainFrame.h"

using gui::FrameHolder;

namespace
{
// Each picture these tests load is filled with a single colour, so one sampled pixel tells which
// picture is on show.
const wxColour kRed(255, 0, 0);
const wxColour kBlue(0, 0, 255);

// Encodes a picture of one colour in memory with wxImage's own writers, so the tests depend on no
// picture files. The save is checked with EXPECT because ASSERT needs a function that returns
// void.
std::string PictureBytes(int width, int height, const wxColour& colour, wxBitmapType type = wxBITMAP_TYPE_PNG)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, type));
    // CopyTo fills a buffer that already exists, so the string gets its full size first.
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Takes the bytes by value because LoadImage wants a pointer to non-const data. The canvas gets a
// writable copy and the caller's string stays as it was, which matters where one list of strings
// is walked.
bool Load(CanvasWnd* canvas, std::string bytes)
{
    return canvas->LoadImage(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
}

// Gives each test its own frame with a canvas of 800 by 600, the size from which the expected
// numbers below are worked out.
class CanvasTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame = std::make_unique<FrameHolder>();
        canvas = (*frame)->GetCanvas();
        ASSERT_TRUE(frame->SetCanvasClientSize(800, 600));
    }

    std::unique_ptr<FrameHolder> frame;
    // Borrowed from the frame, so it must not be used once `frame` is reset.
    CanvasWnd* canvas = nullptr;
};

// The smaller of the two scales wins. 1000x500 could grow by 600/500 in height but must shrink by
// 800/1000 in width, which gives 800x400. 100x50 shows that small pictures are enlarged. 5000x3
// would come to 0.48 rows at scale 0.16, and one row is expected.
TEST_F(CanvasTest, FitCopyKeepsTheAspectAndIsCentred)
{
    struct Case
    {
        int w, h;
        int fitW, fitH;
        bool besides; // window wider than the picture: centred across
    } const cases[] = {
        {1000, 500, 800, 400, false}, {500, 1000, 300, 600, true}, {100, 50, 800, 400, false},
        {1600, 1200, 800, 600, false}, {4, 3, 800, 600, false},    {30, 1000, 18, 600, true},
        {5000, 3, 800, 1, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(canvas, PictureBytes(c.w, c.h, kRed))) << c.w << "x" << c.h;
        EXPECT_EQ(canvas->GetPictureSize(), wxSize(c.w, c.h));
        // Fit mode paints the fitted copy: no full-size bitmap is made.
        EXPECT_TRUE(canvas->GetBitmap().IsNull());
        EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(c.fitW, c.fitH)) << c.w << "x" << c.h;
        EXPECT_EQ(canvas->GetFitBitmap().ConvertToImage().GetSize(), wxSize(c.fitW, c.fitH));
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetFitImage(), c.fitW / 2, c.fitH / 2), kRed);

        // The origin is worked out from the size the canvas itself last used. For 500x1000 in
        // 800x600 that is (800 - 300) / 2 = 250 across and 0 down.
        const wxSize last = canvas->GetLastSize();
        wxPoint at;
        ASSERT_TRUE(canvas->GetFitOrigin(&at));
        if (c.besides)
            EXPECT_EQ(at, wxPoint((last.x - c.fitW) / 2, 0)) << c.w << "x" << c.h;
        else
            EXPECT_EQ(at, wxPoint(0, (last.y - c.fitH) / 2)) << c.w << "x" << c.h;
        // Nothing to scroll in fit mode.
        EXPECT_EQ(canvas->GetViewStart(), wxPoint(0, 0));
    }
}

// A picture takes as many whole units of 30 pixels as cover it, rounded up: 1000 / 30 gives 34,
// 1020 is exactly 34, and 1021 needs 35.
TEST_F(CanvasTest, RealSizeScrollsInThirtyPixelUnits)
{
    struct Case
    {
        int w, h;
        int unitsX, unitsY;
    } const cases[] = {{1000, 500, 34, 17}, {1020, 510, 34, 17}, {1021, 511, 35, 18}, {301, 201, 11, 7}};
    // The toolkit reports scroll units only while there is something to scroll.
    ASSERT_TRUE(frame->SetCanvasClientSize(300, 200));
    for (const Case& c : cases) {
        // Going back to fit mode first makes every round enter real size through the mode switch
        // with a new picture.
        canvas->SetFit2Window(1);
        ASSERT_TRUE(Load(canvas, PictureBytes(c.w, c.h, kBlue)));
        canvas->SetFit2Window(0);
        int ppuX = 0;
        int ppuY = 0;
        canvas->GetScrollPixelsPerUnit(&ppuX, &ppuY);
        EXPECT_EQ(ppuX, 30);
        EXPECT_EQ(ppuY, 30);
        EXPECT_EQ(canvas->GetScrollLines(wxHORIZONTAL), c.unitsX) << c.w;
        EXPECT_EQ(canvas->GetScrollLines(wxVERTICAL), c.unitsY) << c.h;
        // The virtual size is made of whole units, so it can exceed the picture: 34 * 30 = 1020
        // for a width of 1000.
        EXPECT_EQ(canvas->GetVirtualSize(), wxSize(c.unitsX * 30, c.unitsY * 30));
    }
}

TEST_F(CanvasTest, SwitchingToRealSizeStartsAtTheTopLeft)
{
    ASSERT_TRUE(Load(canvas, PictureBytes(2000, 1500, kBlue)));
    canvas->SetFit2Window(0);
    canvas->Scroll(10, 12);
    gui::Pump(20);
    // Without proof that the scroll took effect, the checks for (0, 0) below would pass on a
    // canvas that never moved.
    ASSERT_EQ(canvas->GetViewStart(), wxPoint(10, 12));
    canvas->SetFit2Window(1);
    canvas->SetFit2Window(0);
    EXPECT_EQ(canvas->GetViewStart(), wxPoint(0, 0));
    // A new picture in real size starts at the top left as well.
    canvas->Scroll(5, 5);
    ASSERT_TRUE(Load(canvas, PictureBytes(1800, 1200, kRed)));
    EXPECT_EQ(canvas->GetViewStart(), wxPoint(0, 0));
}

// The picture is loaded once, so the later copies come from the size changes alone. In 400x600 the
// width decides (scale 0.4, giving 400x200), in 900x300 the height does (scale 0.6, giving
// 600x300).
TEST_F(CanvasTest, SizeChangesRefitThePicture)
{
    ASSERT_TRUE(Load(canvas, PictureBytes(1000, 500, kRed)));
    ASSERT_TRUE(frame->SetCanvasClientSize(400, 600));
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(400, 200));
    ASSERT_TRUE(frame->SetCanvasClientSize(900, 300));
    EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(600, 300));
    wxPoint at;
    ASSERT_TRUE(canvas->GetFitOrigin(&at));
    EXPECT_EQ(at, wxPoint((canvas->GetLastSize().x - 600) / 2, 0));
}

// After a failed decode the picture on show stays, so a later size change or
// mode switch makes its fitted copy or full picture again.
TEST_F(CanvasTest, FailedDecodeLeavesThePictureOnShowIntact)
{
    // The last entry is the start of a real PNG cut off after 60 bytes. It is blue, so taking
    // anything from it would show against the red picture.
    const std::string failures[] = {
        "definitely not a picture",
        std::string("II\xBC\x01", 4) + std::string(300, '\x7f'),
        std::string("II\xBC\x01", 4),
        std::string("II\xBC", 3),
        std::string(),
        PictureBytes(64, 64, kBlue).substr(0, 60),
    };
    ASSERT_TRUE(Load(canvas, PictureBytes(1000, 500, kRed)));
    const unsigned shown = canvas->GetPictureSerial();
    int round = 0;
    // Holds back what the failed decodes print to the error stream. The text is fetched and
    // dropped after the loop.
    testing::internal::CaptureStderr();
    for (const std::string& bytes : failures) {
        EXPECT_FALSE(Load(canvas, bytes)) << "failure " << round;
        EXPECT_EQ(canvas->GetPictureSerial(), shown);
        EXPECT_EQ(canvas->GetPictureSize(), wxSize(1000, 500));

        // A new width each round, 500, 540 and so on up to 700, forces a new fitted copy instead
        // of letting the old one pass. The picture is twice as wide as high, so the height is
        // width / 2.
        const int width = 500 + 40 * round++;
        ASSERT_TRUE(frame->SetCanvasClientSize(width, 600));
        EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(width, width / 2));
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetFitImage(), width / 2, width / 4), kRed);
        canvas->SetFit2Window(0);
        // 1000 pixels round up to 34 units of 30.
        EXPECT_EQ(canvas->GetVirtualSize().x, 1020);
        ASSERT_FALSE(canvas->GetBitmap().IsNull());
        EXPECT_EQ(canvas->GetBitmap().ConvertToImage().GetSize(), wxSize(1000, 500));
        canvas->SetFit2Window(1);
        EXPECT_EQ(canvas->GetFitImage().GetSize(), wxSize(width, width / 2));
    }
    testing::internal::GetCapturedStderr();
}

// With no picture loaded, the switches must report an assertion on the error stream and make no
// bitmap or fitted copy. The mode itself still ends at 1, the last value set.
TEST_F(CanvasTest, ModeSwitchWithoutAPictureDoesNothing)
{
    testing::internal::CaptureStderr();
    canvas->SetFit2Window(0);
    canvas->SetFit2Window(1);
    const std::string diag = testing::internal::GetCapturedStderr();
    EXPECT_NE(diag.find("assert at:"), std::string::npos) << diag;
    EXPECT_TRUE(canvas->GetBitmap().IsNull());
    EXPECT_FALSE(canvas->GetFitImage().IsOk());
    EXPECT_EQ(canvas->GetFit2Window(), 1);
}

} // namespace
