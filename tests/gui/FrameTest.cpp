// The main frame driven on a real display: opening, the open-failure message,
// titles, page commands and their clamping, keys, the wheel and drops.
#include <unistd.h>

#include <wx/dnd.h>

#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "MainFrame.h"

using gui::BookEntry;
using gui::FrameHolder;

namespace
{
const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 160, 0);
const wxColour kBlue(0, 0, 255);

// The page here counts from 1, while GetCurrentPage counts from 0, so callers add one.
// Title("book.zip", 1, 3) gives "book.zip (1/3) - ZK8 Viewer".
wxString Title(const char* name, int page, int count)
{
    return wxString::Format("%s (%d/%d) - ZK8 Viewer", name, page, count);
}

// Sends the id through the frame's event handling as a menu choice would, so the binding of the
// command is tested along with its effect. An id without a handler fails the test, but the
// assertion leaves only this helper and the caller runs on.
void Command(MainFrame* frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    ASSERT_TRUE(frame->GetEventHandler()->ProcessEvent(event)) << "no handler for id " << id;
}

// Builds a key press without the keyboard or focus being involved. The caller hands it to the
// frame or to the canvas, and reads afterwards whether it was skipped.
wxKeyEvent Key(int code, bool control)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetControlDown(control);
    return event;
}

// One notch is a rotation of 120, the delta set here, so 1200 stands for ten notches in one event
// and 1 for a small fraction of a notch.
wxMouseEvent Wheel(int rotation)
{
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = rotation;
    event.m_wheelDelta = 120;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    return event;
}

// The middle pixel is enough because the pictures are of one colour, and it stays clear of the
// edges, where scaling may blend.
wxColour FitColour(MainFrame* frame)
{
    const wxImage& fit = frame->GetCanvas()->GetFitImage();
    return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
}

// The books are built once and shared by the tests, which only open them. A test that needs to
// alter a book should make its own.
class FrameTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs ahead of the skip in SetUp, so it needs its own check. Without a display the book
        // paths stay empty and no test body uses them.
        if (!gui::App())
            return;
        const std::string red = gui::WritePicture("red.png", 400, 300, kRed);
        const std::string green = gui::WritePicture("green.bmp", 300, 400, kGreen, wxBITMAP_TYPE_BMP);
        const std::string blue = gui::WritePicture("blue.png", 500, 250, kBlue);
        const std::string text = gui::WriteBytes("text.txt", "this entry holds no picture at all\n");
        // Begins like a JPEG XR file but carries 200 letters instead of picture data, so it is
        // recognised as a picture and then fails to decode.
        const std::string jxr = gui::WriteBytes("junk.jxr", std::string("II\xBC\x01", 4) + std::string(200, 'x'));
        threePages = gui::MakeBook("book.zip", {{"a.png", red}, {"b.bmp", green}, {"c.png", blue}});
        // The entries are deliberately not in name order: b.bmp comes before a.png.
        otherBook = gui::MakeBook("other.zip", {{"b.bmp", green}, {"a.png", red}});
        // The last argument sets the number of entries. With 25, steps of ten can be tried both
        // inside the list and against its ends.
        twentyFive = gui::MakeBook("tf.zip", {{"a.png", red}, {"b.bmp", green}, {"c.png", blue}}, 25);
        // Entries 1 to 3 each fail in a different way: no picture, an undecodable one, and a good
        // picture whose checksum is wrong. The final 3 is the index, from 0, of that last one,
        // d.png.
        broken = gui::MakeBook("broken.zip",
                               {{"a.png", red}, {"b.txt", text}, {"c.jxr", jxr}, {"d.png", blue}, {"e.bmp", green}},
                               0, 3);
    }

    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

    static std::string threePages;
    static std::string otherBook;
    static std::string twentyFive;
    static std::string broken;
};

std::string FrameTest::threePages;
std::string FrameTest::otherBook;
std::string FrameTest::twentyFive;
std::string FrameTest::broken;

TEST_F(FrameTest, OpenShowsTheFirstEntry)
{
    FrameHolder frame;
    EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
    // With nothing open the current page is -1, which keeps it apart from page 0, the first one.
    EXPECT_EQ(frame->GetCurrentPage(), -1);

    ASSERT_TRUE(frame->OpenArhiveFile(threePages));
    EXPECT_TRUE(frame.messages.empty());
    EXPECT_EQ(frame->GetPageCount(), 3);
    EXPECT_EQ(frame->GetCurrentPage(), 0);
    EXPECT_EQ(frame->GetDisplayName(), "book.zip");
    EXPECT_EQ(frame->GetTitle(), Title("book.zip", 1, 3));
    EXPECT_EQ(frame->GetCanvas()->GetPictureSize(), wxSize(400, 300));
    EXPECT_PRED_FORMAT2(gui::ColourNear, FitColour(frame.get()), kRed);
}

// Two failures are told apart by their code: a path that does not exist, and a file that is there
// but is no archive.
TEST_F(FrameTest, OpenFailureReportsPathAndErrorCode)
{
    const std::string missing = gui::TempDir() + "/missing.zk8";
    const std::string notArchive = gui::WriteBytes("plain.zk8", std::string(2000, 'q'));
    const std::pair<std::string, int> cases[] = {{missing, KIV_ERR_OPEN_ARCHIVE}, {notArchive, KIV_ERR_NOT_ARCHIVE}};
    for (const auto& [path, code] : cases) {
        // A new frame for each case, so the message count starts from zero.
        FrameHolder frame;
        EXPECT_FALSE(frame->OpenArhiveFile(path));
        ASSERT_EQ(frame.messages.size(), 1u);
        EXPECT_EQ(frame.messages[0].first, wxString::Format("Can't open file:%s\nErr:%d", path, code));
        EXPECT_EQ(frame.messages[0].second, "Message");
        EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
        EXPECT_EQ(frame->GetPageCount(), 0);
        EXPECT_EQ(frame->GetCurrentPage(), -1);
    }
}

// A failed open still closes the book that was open before it, so title and page go back to their
// empty state, but the canvas keeps its last picture.
TEST_F(FrameTest, FailedOpenAfterSuccessClosesButKeepsThePicture)
{
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(threePages));
    // The copy shares its data with the canvas's bitmap, and IsSameAs compares that shared data,
    // not pixels. It holds only while the canvas has not built a new bitmap, so it detects even a
    // reload of an identical picture.
    const wxGraphicsBitmap shown = frame->GetCanvas()->GetFitBitmap();

    EXPECT_FALSE(frame->OpenArhiveFile(gui::TempDir() + "/gone.zip"));
    EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
    EXPECT_EQ(frame->GetCurrentPage(), -1);
    EXPECT_TRUE(frame->GetCanvas()->GetFitBitmap().IsSameAs(shown));

    // With nothing open a page command only reports itself.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frame->MovePage(1));
    // The command must still find its handler with no book open. It reports on stderr, which is
    // why the output is captured, and changes neither title nor picture.
    Command(frame.get(), ID_NEXT_PAGE);
    const std::string diag = testing::internal::GetCapturedStderr();
    EXPECT_NE(diag.find("assert at:"), std::string::npos) << diag;
    EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
    EXPECT_TRUE(frame->GetCanvas()->GetFitBitmap().IsSameAs(shown));
}

TEST_F(FrameTest, OpeningAnotherArchiveReplacesTheFirst)
{
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(threePages));
    // Leaves the first book on its last page, so that page 0 afterwards shows the position was
    // reset and not carried over.
    ASSERT_TRUE(frame->MovePage(2));
    ASSERT_TRUE(frame->OpenArhiveFile(otherBook));
    EXPECT_EQ(frame->GetTitle(), Title("other.zip", 1, 2));
    EXPECT_EQ(frame->GetCurrentPage(), 0);
    // Green is b.bmp, the first entry stored in this archive. Sorting by name would have put the
    // red a.png here.
    EXPECT_PRED_FORMAT2(gui::ColourNear, FitColour(frame.get()), kGreen);
}

// If the path holds a forward slash, only that splits it, and a backslash stays part of the name:
// "/x/y\z.zip" gives "y\z.zip". Without a forward slash the backslash splits, so "a\b\c.zip" gives
// "c.zip". A path that ends in a slash gives an empty name.
TEST_F(FrameTest, DisplayNameIsTheLastPathPart)
{
    struct Case
    {
        const char* path;
        const char* name;
    } const cases[] = {
        {"/a/b/c.zk8", "c.zk8"},         {"book.zip", "book.zip"},   {"a\\b\\c.zip", "c.zip"},
        {"/x/y\\z.zip", "y\\z.zip"},     {"x\\y/z.zip", "z.zip"},     {"/dir/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainFrame::DisplayNameOf(c.path), c.name) << c.path;
}

// The archive library reads a backslash in a path as a folder separator, so
// both title rules show up with the file we/ird.zip named as "we\ird.zip".
TEST_F(FrameTest, TitleNameOfAPathWithABackslash)
{
    const std::string dir = gui::TempDir();
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/we' && cp '" + threePages + "' '" + dir + "/we/ird.zip'").c_str()),
              0);
    // This path holds both separators, so the title cuts at the last forward slash and keeps
    // "we\ird.zip".
    const std::string odd = dir + "/we\\ird.zip";

    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(odd));
    EXPECT_EQ(frame->GetTitle(), Title("we\\ird.zip", 1, 3));

    // Given a null buffer, getcwd allocates the result itself, hence the free at the end. The
    // working folder has to change because only a relative path can name this file without a
    // forward slash, which brings in the backslash rule.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // An EXPECT and not an ASSERT, because leaving the test here would skip the return to the
    // previous folder and affect the tests that follow.
    EXPECT_TRUE(frame->OpenArhiveFile("we\\ird.zip"));
    EXPECT_EQ(frame->GetTitle(), Title("ird.zip", 1, 3));
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
}

// The steps build on one another, each starting where the last one ended. From 1 they go to 2, 12,
// 11 and 1, stay at 1 for two more steps back, jump to 25, stay there twice, then go to 15, 25 and
// 1. Reordering the rows changes the expected pages.
TEST_F(FrameTest, TitleAfterEveryPageCommand)
{
    struct Step
    {
        int id;
        int page;
    } const steps[] = {
        {ID_NEXT_PAGE, 2},  {ID_NEXT10_PAGE, 12}, {ID_PREV_PAGE, 11},  {ID_PREV10_PAGE, 1},
        {ID_PREV_PAGE, 1},  {ID_PREV10_PAGE, 1},  {ID_LAST_PAGE, 25},  {ID_NEXT_PAGE, 25},
        {ID_NEXT10_PAGE, 25}, {ID_PREV10_PAGE, 15}, {ID_NEXT10_PAGE, 25}, {ID_FIRST_PAGE, 1},
    };
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    EXPECT_EQ(frame->GetTitle(), Title("tf.zip", 1, 25));
    for (const Step& step : steps) {
        Command(frame.get(), step.id);
        EXPECT_EQ(frame->GetTitle(), Title("tf.zip", step.page, 25)) << "after command " << step.id;
        EXPECT_EQ(frame->GetCurrentPage(), step.page - 1);
    }
}

// A target outside the list is moved to the nearest end and still counts as success. With 25
// entries the last index is 24, so 24 stays, 25 and 99999 become 24, and negative targets become
// 0.
TEST_F(FrameTest, MovePageClampsToTheList)
{
    struct Case
    {
        int target;
        int page;
    } const cases[] = {{-5, 0}, {24, 24}, {25, 24}, {99999, 24}, {7, 7}, {-2147483647, 0}};
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    for (const Case& c : cases) {
        EXPECT_TRUE(frame->MovePage(c.target));
        EXPECT_EQ(frame->GetCurrentPage(), c.page) << c.target;
    }
}

// A page command that would leave the same page on show must not decode it again. The bitmap's
// shared data gives this away, since a reload would build a new one.
TEST_F(FrameTest, StayingOnTheFirstOrLastEntryDoesNotReload)
{
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(threePages));
    const wxGraphicsBitmap first = frame->GetCanvas()->GetFitBitmap();
    Command(frame.get(), ID_PREV_PAGE);
    Command(frame.get(), ID_FIRST_PAGE);
    EXPECT_TRUE(frame->GetCanvas()->GetFitBitmap().IsSameAs(first));

    Command(frame.get(), ID_LAST_PAGE);
    const wxGraphicsBitmap last = frame->GetCanvas()->GetFitBitmap();
    // Shows that a real page change does replace the bitmap; without this the sameness checks
    // around it would prove little.
    EXPECT_FALSE(last.IsSameAs(first));
    Command(frame.get(), ID_NEXT_PAGE);
    Command(frame.get(), ID_NEXT10_PAGE);
    EXPECT_TRUE(frame->GetCanvas()->GetFitBitmap().IsSameAs(last));
    EXPECT_EQ(frame->GetTitle(), Title("book.zip", 3, 3));
}

// These two commands are moves of 10000 pages, cut off at the ends, not jumps to the ends. From
// 15000, First lands on 5000, while from 9999 it would reach -1 and stops at 0. From 3000, Last
// lands on 13000, while from 10000 it would reach 20000, one past the last index, and stops at
// 19999.
TEST_F(FrameTest, FirstAndLastMoveByTenThousand)
{
    struct Case
    {
        int from;
        int id;
        int to;
    } const cases[] = {
        {15000, ID_FIRST_PAGE, 5000}, {5000, ID_FIRST_PAGE, 0},     {9999, ID_FIRST_PAGE, 0},
        {3000, ID_LAST_PAGE, 13000},  {13000, ID_LAST_PAGE, 19999}, {10000, ID_LAST_PAGE, 19999},
    };
    // A picture of 2 by 2 pixels keeps a book of 20000 entries small and quick to page through.
    const std::string tiny = gui::WritePicture("tiny.png", 2, 2, kBlue);
    // The book must hold well over 10000 pages, or each move would end at a limit and look like a
    // true first or last command.
    const std::string many = gui::MakeBook("many.zip", {{"t.png", tiny}}, 20000);
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(many));
    ASSERT_EQ(frame->GetPageCount(), 20000);
    for (const Case& c : cases) {
        ASSERT_TRUE(frame->MovePage(c.from));
        Command(frame.get(), c.id);
        EXPECT_EQ(frame->GetCurrentPage(), c.to) << "from " << c.from;
        EXPECT_EQ(frame->GetTitle(), Title("many.zip", c.to + 1, 20000));
    }
}

TEST_F(FrameTest, KeysOnTheFramePage)
{
    struct Case
    {
        int key;
        bool control;
        // Zero means the frame does not act on the key and has to pass it on.
        int delta;
    } const cases[] = {
        {WXK_PAGEDOWN, false, 1}, {WXK_DOWN, false, 1},   {WXK_F10, false, 1},
        {WXK_PAGEDOWN, true, 10}, {WXK_DOWN, true, 10},   {WXK_F10, true, 10},
        {WXK_PAGEUP, false, -1},  {WXK_UP, false, -1},    {WXK_F9, false, -1},
        {WXK_PAGEUP, true, -10},  {WXK_UP, true, -10},    {WXK_F9, true, -10},
        {WXK_HOME, false, 0},     {WXK_END, false, 0},    {WXK_LEFT, false, -1},
        {'0', false, 0},          {'A', true, 0},
    };
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    for (const Case& c : cases) {
        // Starting from the middle page, 12 of 0 to 24, a step of ten either way lands on 2 or 22,
        // so clamping cannot hide a wrong step.
        ASSERT_TRUE(frame->MovePage(12));
        wxKeyEvent event = Key(c.key, c.control);
        frame->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(frame->GetCurrentPage(), 12 + c.delta) << "key " << c.key << " control " << c.control;
        // A key that turned the page must be consumed, and one that did not must be skipped so
        // that others can still handle it.
        EXPECT_EQ(event.GetSkipped(), c.delta == 0) << "key " << c.key;
    }
}

// The same key is sent to the canvas in both view modes. When the picture is fitted, the arrows
// turn pages; at real size Up, Down and Right are left for scrolling, while Page Up, Page Down, F9
// and F10 still page. Home and End reach pages 0 and 24 from page 12, hence the deltas of 12.
TEST_F(FrameTest, CanvasForwardsKeysButScrollsWithArrowsAtRealSize)
{
    struct Case
    {
        int key;
        int fitDelta;
        int realDelta;
    } const cases[] = {
        {WXK_UP, -1, 0},     {WXK_DOWN, 1, 0},   {WXK_PAGEUP, -1, -1}, {WXK_PAGEDOWN, 1, 1},
        {WXK_F9, -1, -1},    {WXK_F10, 1, 1},    {WXK_RIGHT, 1, 0},  {WXK_HOME, -12, -12},
        {WXK_END, 12, 12},
    };
    FrameHolder frame;
    CanvasWnd* canvas = frame->GetCanvas();
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    // 1 is the fitted view and 0 the real size; the mode selects which delta column applies.
    for (int fit : {1, 0}) {
        canvas->SetFit2Window(fit);
        for (const Case& c : cases) {
            ASSERT_TRUE(frame->MovePage(12));
            wxKeyEvent event = Key(c.key, false);
            canvas->GetEventHandler()->ProcessEvent(event);
            const int delta = fit ? c.fitDelta : c.realDelta;
            EXPECT_EQ(frame->GetCurrentPage(), 12 + delta) << "key " << c.key << " fit " << fit;
            EXPECT_EQ(event.GetSkipped(), delta == 0) << "key " << c.key << " fit " << fit;
        }
    }
}

// Keys whose menu accelerators GTK never lets through while the canvas has
// the focus run their commands from the canvas; with a modifier they do not.
TEST_F(FrameTest, CanvasRunsTheMenuCommandsOfHomeEndAndDigits)
{
    FrameHolder frame;
    CanvasWnd* canvas = frame->GetCanvas();
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    ASSERT_TRUE(frame->MovePage(12));

    // The rows run in order and share state: page and view mode carry over from one to the next,
    // so each row lists both in full, even where the key must leave them alone.
    struct Step
    {
        int key;
        int modifiers;
        int page;
        int fit;
        bool skipped;
    } const steps[] = {
        {'1', wxMOD_NONE, 12, 0, false},      {'1', wxMOD_NONE, 12, 0, false},
        {'0', wxMOD_SHIFT, 12, 0, true},      {'0', wxMOD_NONE, 12, 1, false},
        {'1', wxMOD_CONTROL, 12, 1, true},    {WXK_END, wxMOD_NONE, 24, 1, false},
        {WXK_HOME, wxMOD_CONTROL, 24, 1, true}, {WXK_HOME, wxMOD_NONE, 0, 1, false},
        {WXK_END, wxMOD_SHIFT, 0, 1, true},
    };
    for (const Step& step : steps) {
        // Key sets only the control state, so shift is added separately from the modifier bits.
        wxKeyEvent event = Key(step.key, (step.modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((step.modifiers & wxMOD_SHIFT) != 0);
        canvas->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(frame->GetCurrentPage(), step.page) << "key " << step.key;
        EXPECT_EQ(canvas->GetFit2Window(), step.fit) << "key " << step.key;
        EXPECT_EQ(event.GetSkipped(), step.skipped) << "key " << step.key;
    }
}

// Only the sign of the rotation counts, not its size: 1, 120 and 1200 each go one page forward,
// -2400 goes one page back, and 0 stays. This holds in both view modes.
TEST_F(FrameTest, OneWheelEventMovesOnePage)
{
    struct Case
    {
        int rotation;
        int delta;
    } const cases[] = {{120, 1}, {1200, 1}, {1, 1}, {-120, -1}, {-2400, -1}, {0, 0}};
    FrameHolder frame;
    CanvasWnd* canvas = frame->GetCanvas();
    ASSERT_TRUE(frame->OpenArhiveFile(twentyFive));
    for (int fit : {1, 0}) {
        canvas->SetFit2Window(fit);
        for (const Case& c : cases) {
            ASSERT_TRUE(frame->MovePage(12));
            // Puts the view back at its origin after the page change, so that any offset found
            // below was caused by the wheel event.
            canvas->Scroll(0, 0);
            wxMouseEvent event = Wheel(c.rotation);
            canvas->GetEventHandler()->ProcessEvent(event);
            EXPECT_EQ(frame->GetCurrentPage(), 12 + c.delta) << c.rotation << " fit " << fit;
            // The wheel pages; it never scrolls the picture.
            EXPECT_EQ(canvas->GetViewStart(), wxPoint(0, 0)) << c.rotation << " fit " << fit;
        }
    }
}

// The title follows the requested page, but the canvas keeps the last picture that could be read.
// Pages 1 to 3 therefore still show the red a.png at 400 by 300. Going back from page 4 to page 3
// keeps green, which shows that the kept picture is the one last on show and not the nearest
// readable one.
TEST_F(FrameTest, UnreadablePagesKeepThePreviousPicture)
{
    struct Step
    {
        int page;
        wxColour colour;
        wxSize picture;
    } const steps[] = {
        {1, kRed, {400, 300}},  // not a picture
        {2, kRed, {400, 300}},  // JPEG XR header, undecodable body
        {3, kRed, {400, 300}},  // CRC-32 mismatch: nothing reaches the canvas
        {4, kGreen, {300, 400}},
        {3, kGreen, {300, 400}},
    };
    FrameHolder frame;
    CanvasWnd* canvas = frame->GetCanvas();
    // Failed pages may write diagnostics; capturing them keeps the test log readable. The capture
    // has to be ended at the bottom.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(frame->OpenArhiveFile(broken));
    ASSERT_EQ(frame->GetPageCount(), 5);
    for (const Step& step : steps) {
        ASSERT_TRUE(frame->MovePage(step.page));
        EXPECT_EQ(frame->GetTitle(), Title("broken.zip", step.page + 1, 5));
        EXPECT_EQ(canvas->GetPictureSize(), step.picture) << "page " << step.page;
        EXPECT_PRED_FORMAT2(gui::ColourNear, FitColour(frame.get()), step.colour) << "page " << step.page;
        // The picture on show is rebuilt, not the wreck of the failed decode.
        ASSERT_TRUE(frame.SetCanvasClientSize(640, 300 + 40 * step.page));
        // The height requested above depends on the page: 340, 380, 420, 460, then 420 again. It
        // differs from the step before each time, so the canvas really has to fit the picture
        // anew.
        EXPECT_EQ(canvas->GetPictureSize(), step.picture) << "page " << step.page;
        EXPECT_PRED_FORMAT2(gui::ColourNear, FitColour(frame.get()), step.colour) << "page " << step.page;
        // Going to real size and back makes the canvas fit the picture once more, by way of the
        // mode and not the window size.
        canvas->SetFit2Window(0);
        canvas->SetFit2Window(1);
        EXPECT_PRED_FORMAT2(gui::ColourNear, FitColour(frame.get()), step.colour);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(FrameTest, DropsOnFrameAndCanvasOpenTheFirstFile)
{
    FrameHolder frame;
    // Frame and canvas each have a drop target of their own, and both must lead to the same
    // opening code.
    wxDropTarget* targets[] = {frame->GetDropTarget(), frame->GetCanvas()->GetDropTarget()};
    for (wxDropTarget* target : targets) {
        // The file drop method belongs to the derived class, so the cast is needed to call it
        // directly, without a real drag.
        auto* drop = dynamic_cast<MyFileDropTraget*>(target);
        ASSERT_NE(drop, nullptr);
        wxArrayString three;
        three.Add(otherBook);
        three.Add(threePages);
        three.Add(twentyFive);
        // Of the three files only the first is opened; the title would name another book if a
        // later one had replaced it.
        EXPECT_TRUE(drop->OnDropFiles(5, 5, three));
        EXPECT_EQ(frame->GetTitle(), Title("other.zip", 1, 2));

        testing::internal::CaptureStderr();
        // An empty drop is refused and reported on stderr, and the open book stays as it was.
        EXPECT_FALSE(drop->OnDropFiles(5, 5, wxArrayString()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
        EXPECT_EQ(frame->GetTitle(), Title("other.zip", 1, 2));

        // Without closing here, the second target would start with the expected title already in
        // place, and its first check could pass without opening anything.
        frame->CloseFile();
    }

    // A drop that fails to open is still taken.
    wxArrayString missing;
    missing.Add(gui::TempDir() + "/nowhere.zip");
    EXPECT_TRUE(frame->OnDropFiles(0, 0, missing));
    // Exactly one message also shows that the drops in the loop raised none, since the frame is
    // the same.
    EXPECT_EQ(frame.messages.size(), 1u);
}

// The fitted view is the starting mode, so real size is tried first; asking for the fitted view
// first would change nothing.
TEST_F(FrameTest, ViewCommandsSwitchTheCanvasMode)
{
    FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(threePages));
    EXPECT_EQ(frame->GetCanvas()->GetFit2Window(), 1);
    Command(frame.get(), ID_REAL_SIZE);
    EXPECT_EQ(frame->GetCanvas()->GetFit2Window(), 0);
    Command(frame.get(), ID_FIT_SIZE);
    EXPECT_EQ(frame->GetCanvas()->GetFit2Window(), 1);
}

// No book is opened, as this command has to work in an empty frame.
TEST_F(FrameTest, TestCommandShowsItsMessage)
{
    FrameHolder frame;
    Command(frame.get(), ID_TEST);
    ASSERT_EQ(frame.messages.size(), 1u);
    EXPECT_EQ(frame.messages[0].first, "Just test");
    EXPECT_EQ(frame.messages[0].second, "Message");
}

} // namespace
