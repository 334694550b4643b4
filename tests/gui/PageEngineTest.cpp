// Page turns through the decoder processes against the reference, the same
// frame decoding every page in the turn itself: after any run of commands,
// once the decoders are done, both must show exactly the same, failures
// included. Also the memory limit of the pages made ahead, and that fit mode
// holds no full-size picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/filename.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include "CanvasWnd.h"
#include "DecoderEngine.h"
#include "EarlyStart.h"
#include "EntryReader.h"
#include "GuiSupport.h"
#include "MainFrame.h"
#include "PageEngine.h"
#include "ReaderConnection.h"
#include "RemoteArchive.h"
#include "Settings.h"

using gui::BookEntry;
using gui::FrameHolder;

namespace
{

// Gradients and stripes, so that any difference in scaling shows.
std::string WritePattern(const std::string& name, int width, int height, int seed, wxBitmapType type)
{
    wxImage image(width, height, false);
    unsigned char* p = image.GetData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *p++ = static_cast<unsigned char>((x * 255) / width + seed * 40);
            *p++ = static_cast<unsigned char>((y * 255) / height);
            *p++ = static_cast<unsigned char>(((x / 7 + y / 5 + seed) % 3) * 100);
        }
    }
    const std::string path = gui::TempDir() + "/" + name;
    EXPECT_TRUE(image.SaveFile(path, type)) << path;
    return path;
}

// Pages of several shapes, a page whose CRC-32 fails (3), a page that is not
// a picture (4), and enough pages for the ten-page steps.
std::string Book()
{
    static std::string path;
    if (!path.empty())
        return path;
    std::vector<BookEntry> entries = {
        {"p0.png", WritePattern("cache0.png", 900, 700, 0, wxBITMAP_TYPE_PNG)},
        {"p1.jpg", WritePattern("cache1.jpg", 400, 1200, 1, wxBITMAP_TYPE_JPEG)},
        {"p2.png", WritePattern("cache2.png", 1600, 500, 2, wxBITMAP_TYPE_PNG)},
        {"p3.png", WritePattern("cache3.png", 300, 300, 3, wxBITMAP_TYPE_PNG)},
        {"p4.txt", gui::WriteBytes("cache4.txt", "not a picture at all")},
        {"p5.bmp", WritePattern("cache5.bmp", 640, 480, 4, wxBITMAP_TYPE_BMP)},
    };
    for (int i = 6; i < 24; ++i)
        entries.push_back({"p" + std::to_string(i) + ".png", entries[size_t(i % 4 == 3 ? 5 : i % 3)].path});
    path = gui::MakeBook("cache.zip", entries, 0, 3);
    return path;
}

// A second book whose first page is damaged, then a good one.
std::string OtherBook()
{
    static std::string path;
    if (path.empty())
        path = gui::MakeBook("other-cache.zip",
                             {{"q0.txt", gui::WriteBytes("other0.txt", "no picture")},
                              {"q1.jpg", WritePattern("other1.jpg", 800, 600, 5, wxBITMAP_TYPE_JPEG)},
                              {"q2.png", WritePattern("other2.png", 333, 777, 6, wxBITMAP_TYPE_PNG)}});
    return path;
}

// A book whose first page is good, so that opening it mid-burst has a
// picture to show.
std::string ThirdBook()
{
    static std::string path;
    if (path.empty())
        path = gui::MakeBook("third-cache.zip",
                             {{"r0.png", WritePattern("third0.png", 1200, 300, 7, wxBITMAP_TYPE_PNG)},
                              {"r1.txt", gui::WriteBytes("third1.txt", "no picture either")},
                              {"r2.jpg", WritePattern("third2.jpg", 500, 500, 8, wxBITMAP_TYPE_JPEG)}});
    return path;
}

// Two-page mode's book: tall pages of several shapes, a page whose CRC-32
// fails (3) beside a good one, a wide page (5), a page that is not a picture
// (8) beside a good one, a square one (10).
std::string SpreadBook()
{
    static std::string path;
    if (!path.empty())
        return path;
    std::vector<BookEntry> entries = {
        {"s00.png", WritePattern("spread0.png", 500, 700, 0, wxBITMAP_TYPE_PNG)},
        {"s01.jpg", WritePattern("spread1.jpg", 600, 800, 1, wxBITMAP_TYPE_JPEG)},
        {"s02.png", WritePattern("spread2.png", 400, 900, 2, wxBITMAP_TYPE_PNG)},
        {"s03.png", WritePattern("spread3.png", 300, 500, 3, wxBITMAP_TYPE_PNG)},
        {"s04.bmp", WritePattern("spread4.bmp", 480, 640, 4, wxBITMAP_TYPE_BMP)},
        {"s05.png", WritePattern("spread5.png", 900, 400, 5, wxBITMAP_TYPE_PNG)},
        {"s06.png", WritePattern("spread6.png", 350, 700, 6, wxBITMAP_TYPE_PNG)},
        {"s07.jpg", WritePattern("spread7.jpg", 700, 720, 7, wxBITMAP_TYPE_JPEG)},
        {"s08.txt", gui::WriteBytes("spread8.txt", "not a picture")},
        {"s09.png", WritePattern("spread9.png", 420, 600, 8, wxBITMAP_TYPE_PNG)},
        {"s10.png", WritePattern("spread10.png", 700, 700, 9, wxBITMAP_TYPE_PNG)},
    };
    for (int i = 11; i < 16; ++i)
        entries.push_back({"s" + std::to_string(i) + ".png", entries[size_t(i % 3)].path});
    path = gui::MakeBook("spread-cache.zip", entries, 0, 3);
    return path;
}

// A book that is not there: opening it fails.
std::string MissingBook()
{
    return gui::TempDir() + "/no-such-book.zip";
}

void Command(MainFrame* frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(event);
}

bool SameImage(const wxImage& a, const wxImage& b)
{
    if (a.IsOk() != b.IsOk())
        return false;
    if (!a.IsOk())
        return true;
    return a.GetSize() == b.GetSize() && a.HasAlpha() == b.HasAlpha() &&
           std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3) == 0;
}

bool SameBitmap(const wxGraphicsBitmap& a, const wxGraphicsBitmap& b)
{
    if (a.IsNull() != b.IsNull())
        return false;
    return a.IsNull() || SameImage(a.ConvertToImage(), b.ConvertToImage());
}

// Everything the user can see of the two frames: title, status, picture as
// drawn, where it is drawn, and the scroll geometry.
void ExpectSameView(MainFrame* reference, MainFrame* engine, const std::string& step)
{
    CanvasWnd* a = reference->GetCanvas();
    CanvasWnd* b = engine->GetCanvas();
    EXPECT_EQ(reference->GetTitle(), engine->GetTitle()) << step;
    EXPECT_EQ(reference->GetCurrentPage(), engine->GetCurrentPage()) << step;
    EXPECT_EQ(reference->GetPageMessage().empty(), engine->GetPageMessage().empty())
        << step << ": \"" << reference->GetPageMessage() << "\" against \"" << engine->GetPageMessage() << "\"";
    EXPECT_EQ(a->GetFit2Window(), b->GetFit2Window()) << step;
    EXPECT_EQ(a->GetPictureSize(), b->GetPictureSize()) << step;
    EXPECT_EQ(a->GetVirtualSize(), b->GetVirtualSize()) << step;
    EXPECT_EQ(a->GetTurns(), b->GetTurns()) << step;
    EXPECT_EQ(a->GetViewFit(), b->GetViewFit()) << step;
    EXPECT_EQ(a->GetViewStart(), b->GetViewStart()) << step;
    if (a->GetFit2Window()) {
        EXPECT_TRUE(SameImage(a->GetFitImage(), b->GetFitImage())) << step;
        EXPECT_TRUE(SameBitmap(a->GetFitBitmap(), b->GetFitBitmap())) << step;
        wxPoint at, bt;
        EXPECT_EQ(a->GetFitOrigin(&at), b->GetFitOrigin(&bt)) << step;
        EXPECT_EQ(at, bt) << step;
        // Fit mode paints the fitted copy: no full-size bitmap is made.
        EXPECT_TRUE(a->GetBitmap().IsNull()) << step;
        EXPECT_TRUE(b->GetBitmap().IsNull()) << step;
        EXPECT_FALSE(b->GetImage().IsOk()) << step;
        EXPECT_TRUE(SameImage(a->GetSecondFitImage(), b->GetSecondFitImage())) << step;
        EXPECT_TRUE(SameBitmap(a->GetSecondFitBitmap(), b->GetSecondFitBitmap())) << step;
        EXPECT_TRUE(b->GetSecondBitmap().IsNull()) << step;
    } else {
        EXPECT_TRUE(SameImage(a->GetImage(), b->GetImage())) << step;
        EXPECT_TRUE(SameBitmap(a->GetBitmap(), b->GetBitmap())) << step;
        EXPECT_TRUE(SameImage(a->GetSecondImage(), b->GetSecondImage())) << step;
        EXPECT_TRUE(SameBitmap(a->GetSecondBitmap(), b->GetSecondBitmap())) << step;
    }
    // A spread's later page, and where each page is drawn.
    EXPECT_EQ(a->HasSecond(), b->HasSecond()) << step;
    EXPECT_EQ(a->GetSecondSize(), b->GetSecondSize()) << step;
    EXPECT_EQ(a->GetRightToLeft(), b->GetRightToLeft()) << step;
    wxRect aEarlier, aLater, bEarlier, bLater;
    EXPECT_EQ(a->GetPageRects(&aEarlier, &aLater), b->GetPageRects(&bEarlier, &bLater)) << step;
    EXPECT_EQ(aEarlier, bEarlier) << step;
    EXPECT_EQ(aLater, bLater) << step;
}

bool Settle(MainFrame* frame)
{
    return gui::WaitFor([frame] { return frame->IsSettled(); }, 20000);
}

class PageEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        reference = std::make_unique<FrameHolder>();
        engine = std::make_unique<FrameHolder>();
        ASSERT_TRUE((*engine)->StartDecoders());
        ASSERT_TRUE(reference->SetCanvasClientSize(640, 480));
        ASSERT_TRUE(engine->SetCanvasClientSize(640, 480));
        ASSERT_TRUE((*reference)->OpenArhiveFile(Book()));
        ASSERT_TRUE((*engine)->OpenArhiveFile(Book()));
        ASSERT_TRUE(Settle(engine->get()));
    }

    std::unique_ptr<FrameHolder> reference;
    std::unique_ptr<FrameHolder> engine;
};

// One thing the user does: a menu command, a resize, or opening a book.
struct Action
{
    int command;
    wxSize clientSize;
    std::string (*book)();
};
Action Do(int command)
{
    return {command, {}, nullptr};
}
Action Resize(int w, int h)
{
    return {0, {w, h}, nullptr};
}
Action Open(std::string (*book)())
{
    return {0, {}, book};
}

struct Step
{
    const char* what;
    std::vector<Action> burst; // done at once, without waiting for the decoders
};

// Runs every step on both frames and compares them once the decoders are done.
void RunStepList(FrameHolder* reference, FrameHolder* engine, const std::vector<Step>& steps)
{
    ExpectSameView(reference->get(), engine->get(), "opened");
    for (const Step& step : steps) {
        for (FrameHolder* holder : {reference, engine}) {
            for (const Action& action : step.burst) {
                if (action.command)
                    Command(holder->get(), action.command);
                else if (action.book)
                    ASSERT_EQ((*holder)->OpenArhiveFile(action.book()), action.book != MissingBook) << step.what;
                else
                    ASSERT_TRUE(holder->SetCanvasClientSize(action.clientSize.x, action.clientSize.y)) << step.what;
            }
        }
        // The title moves at once.
        EXPECT_EQ((*reference)->GetTitle(), (*engine)->GetTitle()) << step.what;
        ASSERT_TRUE(Settle(engine->get())) << step.what;
        // Scroll bars that come or go with a scrolling view settle in the toolkit's own time.
        gui::Pump(30);
        ExpectSameView(reference->get(), engine->get(), step.what);
    }
}

void RunSteps(FrameHolder* reference, FrameHolder* engine)
{
    const std::vector<Step> steps = {
        {"next", {Do(ID_NEXT_PAGE)}},
        {"next", {Do(ID_NEXT_PAGE)}},
        {"next: its CRC-32 fails", {Do(ID_NEXT_PAGE)}},
        {"next: not a picture", {Do(ID_NEXT_PAGE)}},
        {"next", {Do(ID_NEXT_PAGE)}},
        {"previous: not a picture", {Do(ID_PREV_PAGE)}},
        {"previous: its CRC-32 fails", {Do(ID_PREV_PAGE)}},
        {"previous", {Do(ID_PREV_PAGE)}},
        {"a burst of nine", std::vector<Action>(9, Do(ID_NEXT_PAGE))},
        {"back onto two damaged pages", {Do(ID_FIRST_PAGE), Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE),
                                         Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE)}},
        {"a good page left at once for a damaged one", {Do(ID_PREV_PAGE), Do(ID_PREV_PAGE), Do(ID_PREV_PAGE)}},
        {"ten-page steps", {Do(ID_NEXT10_PAGE), Do(ID_NEXT10_PAGE), Do(ID_PREV10_PAGE)}},
        {"last, first, last", {Do(ID_LAST_PAGE), Do(ID_FIRST_PAGE), Do(ID_LAST_PAGE)}},
        {"first, then a resize", {Do(ID_FIRST_PAGE), Resize(500, 420)}},
        {"resizes between turns", {Do(ID_NEXT_PAGE), Resize(600, 300), Do(ID_NEXT_PAGE), Resize(420, 520)}},
        {"resize on a damaged page", {Do(ID_NEXT_PAGE), Resize(640, 480)}},
        {"real size on a damaged page", {Do(ID_REAL_SIZE)}},
        {"turns at real size", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE), Do(ID_PREV_PAGE)}},
        {"fit, turn, real size, turn", {Do(ID_FIT_SIZE), Do(ID_NEXT_PAGE), Do(ID_REAL_SIZE), Do(ID_NEXT_PAGE)}},
        {"fit and back", {Do(ID_FIT_SIZE), Do(ID_REAL_SIZE), Do(ID_FIT_SIZE)}},
        {"another book mid-burst", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE), Open(ThirdBook), Do(ID_NEXT_PAGE),
                                    Do(ID_NEXT_PAGE)}},
        {"a book whose first page is damaged", {Do(ID_PREV_PAGE), Open(OtherBook)}},
        {"resize with the first book's picture still on show", {Resize(560, 400)}},
        {"real size and fit with it on show", {Do(ID_REAL_SIZE), Do(ID_FIT_SIZE)}},
        {"resize with the other book's picture on show", {Resize(520, 380), Do(ID_NEXT_PAGE)}},
        {"a book that is not there", {Open(MissingBook)}},
        {"resize with no book open", {Resize(600, 420)}},
        {"real size with no book open", {Do(ID_REAL_SIZE)}},
        {"fit with no book open", {Do(ID_FIT_SIZE)}},
        {"the first book again mid-burst", {Do(ID_NEXT_PAGE), Open(Book), Do(ID_NEXT10_PAGE), Do(ID_NEXT_PAGE)}},
    };
    RunStepList(reference, engine, steps);
}

// The same with the pages turned, fitted to the width or the height and
// zoomed: the decoders make what the reference makes in the turn.
void RunViewSteps(FrameHolder* reference, FrameHolder* engine)
{
    const std::vector<Step> steps = {
        {"turned", {Do(ID_ROTATE)}},
        {"turned, turns", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE)}},
        {"turned onto damaged pages", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE)}},
        {"turned at real size", {Do(ID_REAL_SIZE), Do(ID_NEXT_PAGE)}},
        {"turned twice more at real size", {Do(ID_ROTATE), Do(ID_PREV_PAGE), Do(ID_ROTATE)}},
        {"fit width", {Do(ID_FIT_WIDTH)}},
        // Page Down reads down the page on show: one at a time, as it is
        // read (in a burst the decoders' frame has not the page turned to yet).
        {"fit width, read down", {Do(ID_NEXT_PAGE)}},
        {"fit width, read down further", {Do(ID_NEXT_PAGE)}},
        {"fit width, read down or on", {Do(ID_NEXT_PAGE)}},
        {"fit width, first page", {Do(ID_FIRST_PAGE)}},
        {"fit width, back to the previous page's end", {Do(ID_NEXT10_PAGE), Do(ID_PREV_PAGE)}},
        {"fit width, turned to in a burst", {Do(ID_NEXT10_PAGE), Do(ID_PREV10_PAGE), Do(ID_NEXT10_PAGE)}},
        {"turned back in fit width", {Do(ID_ROTATE_BACK), Do(ID_NEXT10_PAGE)}},
        {"fit height", {Do(ID_FIT_HEIGHT)}},
        {"fit height, read across", {Do(ID_NEXT_PAGE)}},
        {"fit height, turned", {Do(ID_ROTATE), Do(ID_NEXT10_PAGE)}},
        {"fit height, back", {Do(ID_PREV_PAGE)}},
        {"zoomed in", {Do(ID_ZOOM_IN), Do(ID_ZOOM_IN)}},
        {"zoomed, turns", {Do(ID_NEXT_PAGE), Do(ID_PREV_PAGE), Do(ID_NEXT_PAGE)}},
        {"zoomed out past the fit", {Do(ID_ZOOM_OUT), Do(ID_ZOOM_OUT), Do(ID_ZOOM_OUT), Do(ID_ZOOM_OUT)}},
        {"zoomed and turned, another book", {Do(ID_ROTATE), Open(OtherBook), Do(ID_NEXT_PAGE)}},
        {"back to the fit, not turned", {Do(ID_FIT_SIZE), Do(ID_ROTATE_BACK), Do(ID_ROTATE_BACK)}},
        {"a book that is not there, then fit width", {Open(MissingBook), Do(ID_FIT_WIDTH), Do(ID_ROTATE)}},
        {"the first book again", {Open(Book), Do(ID_LAST_PAGE), Do(ID_FIT_SIZE), Do(ID_ROTATE_BACK)}},
    };
    RunStepList(reference, engine, steps);
}

TEST_F(PageEngineTest, AnyRunOfCommandsEndsAsTheReferenceShows)
{
    RunSteps(reference.get(), engine.get());
}

// Nothing made ahead is kept, so every turn of a burst waits for the
// decoders and a damaged page falls back on pages not decoded yet.
TEST_F(PageEngineTest, AnyRunOfCommandsEndsAsTheReferenceShowsWithNothingKept)
{
    (*engine)->GetPageEngine().SetLimit(0);
    RunSteps(reference.get(), engine.get());
}

TEST_F(PageEngineTest, TurnedFittedAndZoomedPagesEndAsTheReferenceShows)
{
    RunViewSteps(reference.get(), engine.get());
}

TEST_F(PageEngineTest, TurnedFittedAndZoomedPagesEndAsTheReferenceShowsWithNothingKept)
{
    (*engine)->GetPageEngine().SetLimit(0);
    RunViewSteps(reference.get(), engine.get());
}

// Read ahead in fit width, turned: the pages beside are made for the mode
// and turn now on, so turning to them shows them at once.
TEST_F(PageEngineTest, PagesAheadAreMadeForTheViewNowOn)
{
    for (int id : {ID_FIT_WIDTH, ID_ROTATE}) {
        Command(engine->get(), id);
        Command(reference->get(), id);
    }
    ASSERT_TRUE(Settle(engine->get()));
    EXPECT_TRUE((*engine)->GetPageEngine().Holds(1));
    const unsigned before = (*engine)->GetPageEngine().GetHits();
    // Page 0 read down to its end, then on to page 1.
    while ((*engine)->GetCurrentPage() == 0) {
        Command(engine->get(), ID_NEXT_PAGE);
        Command(reference->get(), ID_NEXT_PAGE);
    }
    EXPECT_EQ((*engine)->GetPageEngine().GetHits() - before, 1u);
    ASSERT_TRUE(Settle(engine->get()));
    ExpectSameView(reference->get(), engine->get(), "page 1, turned, fit width");
    EXPECT_EQ((*engine)->GetCanvas()->GetFitImage().GetWidth(), (*engine)->GetCanvas()->FitArea().x);
}

TEST_F(PageEngineTest, PagesBesideTheCurrentOneAreMadeAhead)
{
    // Settled on the first page: the next two are ready.
    EXPECT_TRUE((*engine)->GetPageEngine().Holds(1));
    EXPECT_TRUE((*engine)->GetPageEngine().Holds(2));
    const unsigned before = (*engine)->GetPageEngine().GetHits();
    for (int i = 0; i < 3; ++i) {
        Command(engine->get(), ID_NEXT_PAGE);
        Command(reference->get(), ID_NEXT_PAGE);
        ASSERT_TRUE(Settle(engine->get()));
        ExpectSameView(reference->get(), engine->get(), "page " + std::to_string(i + 1));
        EXPECT_TRUE((*engine)->GetPageEngine().Holds(i));
    }
    // Pages 1 and 2 were ready when turned to; 3 does not decode.
    EXPECT_EQ((*engine)->GetPageEngine().GetHits() - before, 2u);
}

TEST_F(PageEngineTest, StaysWithinItsLimit)
{
    // Room for less than one page: nothing is kept, and paging still looks
    // the same.
    (*engine)->GetPageEngine().SetLimit(100 * 1024);
    for (int i = 0; i < 6; ++i) {
        Command(reference->get(), ID_NEXT_PAGE);
        Command(engine->get(), ID_NEXT_PAGE);
        ASSERT_TRUE(Settle(engine->get()));
        EXPECT_EQ(0, (*engine)->GetPageEngine().GetPageCount());
        EXPECT_LE((*engine)->GetPageEngine().GetBytes(), size_t(100 * 1024));
        ExpectSameView(reference->get(), engine->get(), "page " + std::to_string(i + 1));
    }
}

TEST_F(PageEngineTest, DroppedWhenTheArchiveCloses)
{
    ASSERT_GT((*engine)->GetPageEngine().GetPageCount(), 0);
    (*engine)->CloseFile();
    EXPECT_EQ(0, (*engine)->GetPageEngine().GetPageCount());
    EXPECT_EQ(size_t(0), (*engine)->GetPageEngine().GetBytes());
}

// The decoders keep the priority they started with while the window waits
// for its first page, and run below the window from the first answer on.
TEST(PageEnginePriority, DecodersYieldToTheWindowOnceTheFirstAnswerCame)
{
    SKIP_WITHOUT_DISPLAY();
    const int own = getpriority(PRIO_PROCESS, 0);
    FrameHolder frame;
    ASSERT_TRUE(frame->StartDecoders());
    const std::vector<int> pids = frame->GetPageEngine().Decoders().GetDecoderPids();
    ASSERT_FALSE(pids.empty());
    for (int pid : pids)
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(pid)), own);
    ASSERT_TRUE(frame.SetCanvasClientSize(640, 480));
    ASSERT_TRUE(frame->OpenArhiveFile(Book()));
    ASSERT_TRUE(Settle(frame.get()));
    for (int pid : pids)
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(pid)), std::max(own, 2));
}

// A reader that hangs, crashes or lies fails only the page it was reading,
// and holds up nothing: the turn's title moves and the window handles its
// events while the entry is on its way; the reader that replaces it reads the
// next page.
TEST(EntryReaderTest, AMisbehavingReaderFailsOnlyItsPageAndNeverHoldsUpTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        EReaderOrder probe;
        int page;
        // The read lasts until the reader's time limit.
        bool slow;
        // The picture of the page before, read next.
        wxSize before;
    } const cases[] = {
        {EReaderOrder::ProbeHang, 23, true, {400, 1200}},
        {EReaderOrder::ProbeCrash, 20, false, {640, 480}},
        {EReaderOrder::ProbeLie, 17, false, {400, 1200}},
    };
    FrameHolder frame;
    ASSERT_TRUE(frame->StartDecoders());
    ASSERT_TRUE(frame.SetCanvasClientSize(640, 480));
    ASSERT_TRUE(frame->OpenArhiveFile(Book()));
    ASSERT_TRUE(Settle(frame.get()));
    EntryReader& reader = frame->GetEntryReader();
    auto title = [](int page) { return wxString::Format("cache.zip (%d/24) - ZK8 Viewer", page + 1); };
    for (const Case& c : cases) {
        const int probe = int(c.probe);
        // Long enough for the window to handle an event however loaded the
        // machine is.
        reader.SetProbe(c.probe, 8000);
        ASSERT_TRUE(frame->MovePage(c.page));
        EXPECT_EQ(frame->GetTitle(), title(c.page)) << probe;
        if (c.slow) {
            ASSERT_TRUE(gui::WaitFor([&reader] { return reader.IsReading(); })) << probe;
            bool handled = false;
            frame->CallAfter([&handled] { handled = true; });
            ASSERT_TRUE(gui::WaitFor([&handled] { return handled; })) << probe;
            EXPECT_TRUE(reader.IsReading()) << probe;
            EXPECT_FALSE(frame->IsSettled()) << probe;
        }
        ASSERT_TRUE(Settle(frame.get())) << probe;
        EXPECT_FALSE(frame->GetPageMessage().empty()) << probe;
        reader.SetProbe(EReaderOrder::Extract, 0);
        ASSERT_TRUE(frame->MovePage(c.page - 1));
        ASSERT_TRUE(Settle(frame.get())) << probe;
        EXPECT_TRUE(frame->GetPageMessage().empty()) << probe << ": " << frame->GetPageMessage();
        EXPECT_EQ(frame->GetCanvas()->GetPictureSize(), c.before) << probe;
        EXPECT_EQ(frame->GetTitle(), title(c.page - 1)) << probe;
    }
}

// Pages reach the decoders in sealed memfds the reader process writes: not
// one byte of an entry comes into the window process. A page drawn from tiles
// orders its tiles from the entry its page order brought, and the page on
// show is made again from it once its book is closed: neither reads it again.
TEST(EntryReaderTest, PagesAndTilesBringNoEntryBytesIntoTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    const wxSize hugeSize(4200, 4100);
    ASSERT_GT(int64_t(hugeSize.x) * hugeSize.y, kMaxViewCopyPixels);
    const std::string huge = gui::MakeBook(
        "entry-huge.zip",
        {{"h.png", WritePattern("entry-huge.png", hugeSize.x, hugeSize.y, 1, wxBITMAP_TYPE_PNG)}});
    FrameHolder frame;
    ASSERT_TRUE(frame->StartDecoders());
    ASSERT_TRUE(frame.SetCanvasClientSize(640, 480));
    const uint64_t taken = CReaderConnection::EntryBytesTaken();
    ASSERT_TRUE(frame->OpenArhiveFile(Book()));
    for (int page = 0; page < frame->GetPageCount(); page += 3) {
        ASSERT_TRUE(frame->MovePage(page));
        ASSERT_TRUE(Settle(frame.get())) << page;
    }
    EXPECT_GT(frame->GetEntryReader().GetReadCount(), 8u);
    EXPECT_EQ(CReaderConnection::EntryBytesTaken(), taken);

    ASSERT_TRUE(frame->OpenArhiveFile(huge));
    ASSERT_TRUE(Settle(frame.get()));
    Command(frame.get(), ID_REAL_SIZE);
    ASSERT_TRUE(Settle(frame.get()));
    CanvasWnd* canvas = frame->GetCanvas();
    ASSERT_TRUE(canvas->GetTiles().IsShowing());
    const unsigned reads = frame->GetEntryReader().GetReadCount();
    // Down the diagonal: the tiles on screen come each time.
    int scrollX = 0;
    int scrollY = 0;
    canvas->GetScrollPixelsPerUnit(&scrollX, &scrollY);
    ASSERT_GT(scrollX, 0);
    canvas->Refresh();
    ASSERT_TRUE(gui::WaitFor([&] {
        canvas->Update();
        return canvas->GetTiles().GetTileCount() > 0;
    }, 20000));
    for (int step = 1; step < 5; ++step) {
        const int before = canvas->GetTiles().GetTileCount();
        canvas->Scroll(step * 900 / scrollX, step * 900 / scrollY);
        canvas->Refresh();
        ASSERT_TRUE(gui::WaitFor([&] {
            canvas->Update();
            return canvas->GetTiles().GetTileCount() > before;
        }, 20000)) << step;
    }
    EXPECT_EQ(frame->GetEntryReader().GetReadCount(), reads);

    frame->CloseFile();
    Command(frame.get(), ID_ROTATE);
    ASSERT_TRUE(Settle(frame.get()));
    EXPECT_EQ(canvas->GetPictureSize(), wxSize(hugeSize.y, hugeSize.x));
    EXPECT_EQ(CReaderConnection::EntryBytesTaken(), taken);
}

// The settings file main() and the window read, with what a test writes
// into it; what was there before comes back at the end.
class DefaultSettingsFile
{
public:
    DefaultSettingsFile() : path(Settings::DefaultPath().utf8_str())
    {
        const std::string folder = path.substr(0, path.rfind('/'));
        EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        existed = static_cast<bool>(std::ifstream(path));
        if (existed)
            before << std::ifstream(path).rdbuf();
        std::remove(path.c_str());
    }
    ~DefaultSettingsFile()
    {
        if (existed)
            std::ofstream(path) << before.str();
        else
            std::remove(path.c_str());
    }
    void Write(const std::string& text) { std::ofstream(path) << text; }

private:
    std::string path;
    bool existed = false;
    std::stringstream before;
};

wxString FullPath(const std::string& path)
{
    wxFileName full(wxString::FromUTF8(path));
    full.MakeAbsolute();
    return full.GetFullPath();
}

// Decoders started before the window, as main() starts them, as many as the
// settings file asks for: the first frame to start its decoders takes them
// over, turns pages with them and starts those left for later.
TEST(EarlyStartTest, TheFrameTakesOverTheDecodersStartedBeforeIt)
{
    SKIP_WITHOUT_DISPLAY();
    {
        DefaultSettingsFile settings;
        settings.Write("[Decoding]\nDecoders=3\n");
        EarlyStart::Begin();
    }

    FrameHolder frame;
    ASSERT_TRUE(frame->StartDecoders());
    EXPECT_FALSE(EarlyStart::TakeDecoders());
    // One runs while the window starts; the others once pages are read ahead.
    const CDecoderEngine& decoders = frame->GetPageEngine().Decoders();
    EXPECT_EQ(decoders.GetDecoderCount(), 3);
    EXPECT_EQ(decoders.GetDecoderPids().size(), 1u);
    ASSERT_TRUE(frame.SetCanvasClientSize(640, 480));
    ASSERT_TRUE(frame->OpenArhiveFile(Book()));
    ASSERT_TRUE(Settle(frame.get()));
    EXPECT_TRUE(frame->GetPageEngine().Holds(1));
    EXPECT_TRUE(frame->GetPageEngine().Holds(2));
    EXPECT_TRUE(gui::WaitFor([&decoders] { return decoders.GetDecoderPids().size() == 3u; }, 5000));
}

// The page ordered before the window is the one the window opens the book
// at, as the settings have it; only that entry of that book takes it over.
TEST(EarlyStartTest, TheFirstPageOrderedIsTheOneTheBookOpensAt)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* what;
        bool remember;
        bool picturesOnly;
        int rememberedEntry; // -1: none
        int entry;           // the entry ordered
    } const cases[] = {
        {"nothing remembered", true, false, -1, 0},
        {"pages not remembered", false, false, 5, 0},
        {"the remembered page", true, false, 5, 5},
        {"the remembered entry is no page any more", true, true, 4, 0},
    };
    const wxString book = FullPath(Book());
    for (const Case& c : cases) {
        DefaultSettingsFile file;
        {
            Settings settings;
            settings.Load(Settings::DefaultPath());
            settings.Set(VIEW_REMEMBER_PAGE, c.remember);
            settings.Set(VIEW_PICTURES_ONLY, c.picturesOnly);
            if (c.rememberedEntry >= 0)
                settings.SetPage(book, c.rememberedEntry);
        }
        EarlyStart::Begin();
        EarlyStart::OrderFirstPage(Book());
        EXPECT_EQ(EarlyStart::TakeFirstPage(book, c.entry + 1).tag, 0u) << c.what;
        EarlyStart::OrderFirstPage(Book());
        EXPECT_EQ(EarlyStart::TakeFirstPage(book + "x", c.entry).tag, 0u) << c.what;
        EarlyStart::OrderFirstPage(Book());
        const EarlyStart::SFirstPage first = EarlyStart::TakeFirstPage(book, c.entry);
        EXPECT_NE(first.tag, 0u) << c.what;
        // The bytes it was made from go along, so that they are not read again.
        ASSERT_TRUE(first.entry) << c.what;
        CRemoteArchive archive;
        ASSERT_TRUE(archive.Open(wxString(Book()).wc_str())) << c.what;
        EXPECT_EQ(first.entry->Size(), size_t(archive.GetFileList()->GetAt(c.entry)->uncompressedSize)) << c.what;
        EXPECT_EQ(EarlyStart::TakeFirstPage(book, c.entry).tag, 0u) << c.what;
        EXPECT_TRUE(EarlyStart::TakeDecoders()) << c.what;
    }
    // Nothing is ordered for a book that does not open, or without decoders.
    EarlyStart::Begin();
    EarlyStart::OrderFirstPage(MissingBook());
    EXPECT_EQ(EarlyStart::TakeFirstPage(FullPath(MissingBook()), 0).tag, 0u);
    EXPECT_TRUE(EarlyStart::TakeDecoders());
    EarlyStart::OrderFirstPage(Book());
    EXPECT_EQ(EarlyStart::TakeFirstPage(book, 0).tag, 0u);
}

// The book opened at start goes to the window's open of that book as given,
// once; any other book, or a book that did not open, gets none.
TEST(EarlyStartTest, TheBookOpenedAtStartGoesToTheWindowsOpenOfIt)
{
    SKIP_WITHOUT_DISPLAY();
    DefaultSettingsFile file;
    struct Case
    {
        const char* what;
        wxString ordered;
        wxString opened;
        bool taken;
    } const cases[] = {
        {"the same book", Book(), Book(), true},
        {"another name for it", Book(), FullPath(Book()) + "x", false},
        {"a book that does not open", MissingBook(), MissingBook(), false},
    };
    for (const Case& c : cases) {
        EarlyStart::Begin();
        EarlyStart::OrderFirstPage(c.ordered);
        std::shared_ptr<CRemoteArchive> book = EarlyStart::TakeOpenedBook(c.opened);
        EXPECT_EQ(bool(book), c.taken) << c.what;
        EXPECT_FALSE(EarlyStart::TakeOpenedBook(c.opened)) << c.what << ": taken twice";
        if (book) {
            ASSERT_TRUE(book->GetReader()) << c.what;
            EXPECT_TRUE(book->GetReader()->Connection().IsRunning()) << c.what;
            // Its reader reads on for the window.
            int error = 0;
            EXPECT_TRUE(EntryReader::ReadInto(*book, 0, error)) << c.what << ": error " << error;
        }
        EXPECT_TRUE(EarlyStart::TakeDecoders()) << c.what;
    }
    // Not taken by the window's open: let go once the window's open is done.
    EarlyStart::Begin();
    EarlyStart::OrderFirstPage(Book());
    EarlyStart::TakeFirstPage(FullPath(Book()), 0);
    EXPECT_FALSE(EarlyStart::TakeOpenedBook(Book()));
    EXPECT_TRUE(EarlyStart::TakeDecoders());
}

// The window's order for its first page follows the one made before it to
// the decoder that has the picture; what it shows is what the reference
// shows.
TEST(EarlyStartTest, TheWindowShowsTheFirstPageOrderedBeforeIt)
{
    SKIP_WITHOUT_DISPLAY();
    DefaultSettingsFile file;
    EarlyStart::Begin();
    const unsigned readers = CReaderConnection::ReadersStarted();
    EarlyStart::OrderFirstPage(Book());

    FrameHolder reference;
    FrameHolder frame;
    ASSERT_TRUE(frame->StartDecoders());
    ASSERT_TRUE(frame.SetCanvasClientSize(640, 480));
    ASSERT_TRUE(frame->OpenArhiveFile(Book()));
    // The window took the book opened for it over, with its reader, and
    // the order.
    EXPECT_EQ(CReaderConnection::ReadersStarted() - readers, 1u);
    EXPECT_EQ(EarlyStart::TakeFirstPage(FullPath(Book()), 0).tag, 0u);
    ASSERT_TRUE(reference.SetCanvasClientSize(640, 480));
    ASSERT_TRUE(reference->OpenArhiveFile(Book()));
    ASSERT_TRUE(Settle(frame.get()));
    ExpectSameView(reference.get(), frame.get(), "the first page");
    Command(frame.get(), ID_NEXT_PAGE);
    Command(reference.get(), ID_NEXT_PAGE);
    ASSERT_TRUE(Settle(frame.get()));
    ExpectSameView(reference.get(), frame.get(), "the next page");
}

// Two-page mode, in every fit, zoom and turn: the reference decodes the
// spread's pages in the turn, the engine on two decoders with the spreads
// beside it made ahead; once both
// are done they show the same pages, in the same places, with the same
// titles. Both frames learn a page's size only by decoding it, and the
// engine learns more (the spreads beside), so the turns settle one at a time
// until both know every page: a burst over pages whose sizes neither knows
// could pair them differently until they are decoded.
TEST(SpreadEngineTest, AnyRunOfCommandsEndsAsTheReferenceShows)
{
    SKIP_WITHOUT_DISPLAY();
    FrameHolder reference;
    FrameHolder engine;
    ASSERT_TRUE(engine->StartDecoders());
    for (FrameHolder* holder : {&reference, &engine}) {
        ASSERT_TRUE(holder->SetCanvasClientSize(640, 480));
        (*holder)->SetViewSwitch(VIEW_TWO_PAGES, true);
        ASSERT_TRUE((*holder)->OpenArhiveFile(SpreadBook()));
    }
    ASSERT_TRUE(Settle(engine.get()));
    ExpectSameView(reference.get(), engine.get(), "opened");
    struct Step
    {
        const char* what;
        std::vector<Action> burst;
        const char* title; // the pages on show
    } const steps[] = {
        {"next", {Do(ID_NEXT_PAGE)}, "2-3"},
        {"next: one page damaged, its partner shows", {Do(ID_NEXT_PAGE)}, "4-5"},
        {"next: a wide page alone", {Do(ID_NEXT_PAGE)}, "6"},
        {"next: the pairing goes on after it", {Do(ID_NEXT_PAGE)}, "7-8"},
        {"next: a page that is no picture beside a good one", {Do(ID_NEXT_PAGE)}, "9-10"},
        {"next: a square page and a tall one", {Do(ID_NEXT_PAGE)}, "11-12"},
        {"previous", {Do(ID_PREV_PAGE)}, "9-10"},
        {"previous", {Do(ID_PREV_PAGE)}, "7-8"},
        {"previous onto the wide page", {Do(ID_PREV_PAGE)}, "6"},
        {"right to left", {Do(ID_RIGHT_TO_LEFT)}, "6"},
        {"previous right to left", {Do(ID_PREV_PAGE)}, "4-5"},
        {"ten on", {Do(ID_NEXT10_PAGE)}, "13-14"},
        {"ten back", {Do(ID_PREV10_PAGE)}, "2-3"},
        {"last", {Do(ID_LAST_PAGE)}, "15-16"},
        {"first", {Do(ID_FIRST_PAGE)}, "1"},
        {"a burst over pages both know", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE)},
         "7-8"},
        {"a burst back", {Do(ID_PREV_PAGE), Do(ID_PREV_PAGE), Do(ID_PREV_PAGE)}, "2-3"},
        {"the pairing moved", {Do(ID_SHIFT_SPREADS)}, "2"},
        {"next with it moved", {Do(ID_NEXT_PAGE)}, "3-4"},
        {"moved back", {Do(ID_SHIFT_SPREADS)}, "2-3"},
        {"a resize", {Resize(600, 300)}, "2-3"},
        {"a tall window", {Resize(300, 600)}, "2-3"},
        {"the window as it was", {Resize(640, 480)}, "2-3"},
        {"fit width", {Do(ID_FIT_WIDTH)}, "2-3"},
        {"fit height", {Do(ID_FIT_HEIGHT)}, "2-3"},
        {"zoom in", {Do(ID_ZOOM_IN)}, "2-3"},
        {"fit width, turned", {Do(ID_FIT_WIDTH), Do(ID_ROTATE)}, "2-3"},
        {"turned: fit to the window", {Do(ID_FIT_SIZE)}, "2-3"},
        {"turned: a square page and a tall one", {Do(ID_LAST_PAGE), Do(ID_PREV_PAGE), Do(ID_PREV_PAGE)}, "11-12"},
        {"turned: fit height", {Do(ID_FIT_HEIGHT)}, "11-12"},
        {"turned: zoom out twice", {Do(ID_ZOOM_OUT), Do(ID_ZOOM_OUT)}, "11-12"},
        {"turned twice", {Do(ID_ROTATE)}, "11-12"},
        {"turned twice: fit width", {Do(ID_FIT_WIDTH)}, "11-12"},
        {"not turned: fit to the window", {Do(ID_ROTATE_BACK), Do(ID_ROTATE_BACK), Do(ID_FIT_SIZE)}, "11-12"},
        {"back", {Do(ID_FIRST_PAGE), Do(ID_NEXT_PAGE)}, "2-3"},
        {"real size", {Do(ID_REAL_SIZE)}, "2-3"},
        {"turns at real size", {Do(ID_NEXT_PAGE), Do(ID_NEXT_PAGE)}, "6"},
        {"fit again", {Do(ID_FIT_SIZE)}, "6"},
        {"left to right", {Do(ID_RIGHT_TO_LEFT), Do(ID_NEXT_PAGE)}, "7-8"},
        {"first page alone off", {Do(ID_FIRST_PAGE_ALONE), Do(ID_FIRST_PAGE)}, "1-2"},
        {"one page again", {Do(ID_TWO_PAGES), Do(ID_NEXT_PAGE)}, "2"},
        {"two pages again", {Do(ID_TWO_PAGES), Do(ID_NEXT_PAGE)}, "3-4"},
    };
    for (const Step& step : steps) {
        for (FrameHolder* holder : {&reference, &engine}) {
            for (const Action& action : step.burst) {
                if (action.command)
                    Command(holder->get(), action.command);
                else
                    ASSERT_TRUE(holder->SetCanvasClientSize(action.clientSize.x, action.clientSize.y)) << step.what;
            }
        }
        ASSERT_TRUE(Settle(engine.get())) << step.what;
        // Scroll bars that come or go with a scrolling view settle in the toolkit's own time.
        gui::Pump(30);
        EXPECT_EQ(reference->GetTitle(), wxString::Format("spread-cache.zip (%s/16) - ZK8 Viewer", step.title))
            << step.what;
        ExpectSameView(reference.get(), engine.get(), step.what);
    }
}

// A book without pages, in every mode: the engine settles as soon as the
// page turned to fails (it has no entry), and shows what the reference shows,
// the reason included; turning changes nothing.
TEST(PageEngineBadInputTest, ABookWithoutPagesSettlesInEveryMode)
{
    SKIP_WITHOUT_DISPLAY();
    DefaultSettingsFile file;
    const std::string book = gui::MakeBook("no-pages.zip", {{"notes.txt", gui::WriteBytes("no-pages.txt", "text")}});
    struct Mode
    {
        const char* what;
        std::vector<int> commands;
    } const modes[] = {
        {"fit", {}},
        {"fit width", {ID_FIT_WIDTH}},
        {"fit height", {ID_FIT_HEIGHT}},
        {"zoomed", {ID_ZOOM_IN}},
        {"turned", {ID_ROTATE}},
        {"real size", {ID_REAL_SIZE}},
        {"two pages", {ID_TWO_PAGES}},
        {"two pages, fit width", {ID_TWO_PAGES, ID_FIT_WIDTH}},
        {"two pages, turned", {ID_TWO_PAGES, ID_ROTATE}},
        {"two pages, real size", {ID_TWO_PAGES, ID_REAL_SIZE}},
        {"continuous", {ID_CONTINUOUS}},
    };
    for (const Mode& mode : modes) {
        FrameHolder reference;
        FrameHolder engine;
        ASSERT_TRUE(engine->StartDecoders());
        for (FrameHolder* holder : {&reference, &engine}) {
            ASSERT_TRUE(holder->SetCanvasClientSize(640, 480));
            (*holder)->SetViewSwitch(VIEW_PICTURES_ONLY, true);
            for (int command : mode.commands)
                Command(holder->get(), command);
            ASSERT_TRUE((*holder)->OpenArhiveFile(book)) << mode.what;
        }
        ASSERT_TRUE(Settle(engine.get())) << mode.what;
        EXPECT_EQ(engine->GetPageCount(), 0) << mode.what;
        ExpectSameView(reference.get(), engine.get(), mode.what);
        for (int command : {ID_NEXT_PAGE, ID_LAST_PAGE, ID_PREV_PAGE})
            for (FrameHolder* holder : {&reference, &engine})
                Command(holder->get(), command);
        ASSERT_TRUE(Settle(engine.get())) << mode.what << ", turned";
        ExpectSameView(reference.get(), engine.get(), std::string(mode.what) + ", turned");
        for (FrameHolder* holder : {&reference, &engine})
            (*holder)->SetViewSwitch(VIEW_PICTURES_ONLY, false);
    }
}

} // namespace

// A true-colour TGA of one colour whose 10-byte ID makes its first byte 0x0A,
// which is also how a PCX file starts: only the entry's name says what it is.
std::string PcxLikeTga(const std::string& name, const unsigned char rgb[3])
{
    std::string bytes = {10, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 96, 0, 24, 0x20};
    bytes.append(10, 'I');
    for (int i = 0; i < 64 * 96; ++i)
        bytes.append({char(rgb[2]), char(rgb[1]), char(rgb[0])});
    return gui::WriteBytes(name, bytes);
}

// Every way a page reaches the decoders tells them the kind the entry's name
// gives: the reference's turn, the decoders' turn, real size and a spread.
TEST(PageNamedKind, EveryOrderCarriesTheName)
{
    SKIP_WITHOUT_DISPLAY();
    const unsigned char first[3] = {200, 40, 10};
    const unsigned char second[3] = {20, 60, 220};
    const std::string book = gui::MakeBook(
        "named-kind.zip", {{"a.tga", PcxLikeTga("named-a.tga", first)}, {"b.tga", PcxLikeTga("named-b.tga", second)}});
    const wxColour firstColour(first[0], first[1], first[2]);
    const wxColour secondColour(second[0], second[1], second[2]);
    for (bool decoders : {false, true}) {
        SCOPED_TRACE(decoders ? "decoders" : "reference");
        FrameHolder holder;
        if (decoders) {
            ASSERT_TRUE(holder->StartDecoders());
        }
        ASSERT_TRUE(holder.SetCanvasClientSize(400, 300));
        ASSERT_TRUE(holder->OpenArhiveFile(book));
        ASSERT_TRUE(Settle(holder.get()));
        CanvasWnd* canvas = holder->GetCanvas();
        EXPECT_TRUE(holder->GetPageMessage().empty()) << holder->GetPageMessage();
        ASSERT_TRUE(canvas->GetFitImage().IsOk());
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetFitImage(), 10, 10), firstColour);

        Command(holder.get(), ID_REAL_SIZE);
        ASSERT_TRUE(Settle(holder.get()));
        EXPECT_TRUE(holder->GetPageMessage().empty()) << holder->GetPageMessage();
        ASSERT_TRUE(canvas->GetImage().IsOk());
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetImage(), 10, 10), firstColour);

        Command(holder.get(), ID_FIT_SIZE);
        Command(holder.get(), ID_FIRST_PAGE_ALONE);
        Command(holder.get(), ID_TWO_PAGES);
        ASSERT_TRUE(Settle(holder.get()));
        EXPECT_TRUE(holder->GetPageMessage().empty()) << holder->GetPageMessage();
        ASSERT_TRUE(canvas->GetFitImage().IsOk());
        ASSERT_TRUE(canvas->GetSecondFitImage().IsOk());
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetFitImage(), 10, 10), firstColour);
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(canvas->GetSecondFitImage(), 10, 10), secondColour);
    }
}
