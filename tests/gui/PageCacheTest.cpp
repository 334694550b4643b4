// Pages prepared ahead while the window is idle: paging with the cache must
// look exactly like paging without it, failures included, and the cache must
// be dropped on resize, mode change and close.
#include <cstring>
#include <string>
#include <vector>

#include <wx/image.h>

#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "MainFrame.h"
#include "PageCache.h"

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

bool SameBitmap(const wxBitmap& a, const wxBitmap& b)
{
    if (a.IsOk() != b.IsOk())
        return false;
    return !a.IsOk() || SameImage(a.ConvertToImage(), b.ConvertToImage());
}

// Everything the user can see of the two frames: title, picture, fitted copy
// as drawn, where it is drawn, and the scroll geometry.
void ExpectSameView(MainFrame* plain, MainFrame* cached, const std::string& step)
{
    CanvasWnd* a = plain->GetCanvas();
    CanvasWnd* b = cached->GetCanvas();
    EXPECT_EQ(plain->GetTitle(), cached->GetTitle()) << step;
    EXPECT_EQ(plain->GetCurrentPage(), cached->GetCurrentPage()) << step;
    EXPECT_EQ(a->GetFit2Window(), b->GetFit2Window()) << step;
    EXPECT_TRUE(SameImage(a->GetImage(), b->GetImage())) << step;
    EXPECT_TRUE(SameBitmap(a->GetBitmap(), b->GetBitmap())) << step;
    EXPECT_EQ(a->GetVirtualSize(), b->GetVirtualSize()) << step;
    if (a->GetFit2Window()) {
        EXPECT_TRUE(SameImage(a->GetFitImage(), b->GetFitImage())) << step;
        EXPECT_TRUE(SameBitmap(a->GetFitBitmap(), b->GetFitBitmap())) << step;
        wxPoint at, bt;
        EXPECT_EQ(a->GetFitOrigin(&at), b->GetFitOrigin(&bt)) << step;
        EXPECT_EQ(at, bt) << step;
    }
}

// Lets the idle time prepare the pages beside the current one.
bool SettleCache(MainFrame* frame)
{
    return gui::WaitFor(
        [frame] { return frame->GetPageCache().IsDone(frame->GetCurrentPage(), frame->GetPageCount()); }, 8000);
}

class PageCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        plain = std::make_unique<FrameHolder>();
        cached = std::make_unique<FrameHolder>();
        (*plain)->GetPageCache().SetLimit(0);
        ASSERT_TRUE(plain->SetCanvasClientSize(640, 480));
        ASSERT_TRUE(cached->SetCanvasClientSize(640, 480));
        ASSERT_TRUE((*plain)->OpenArhiveFile(Book()));
        ASSERT_TRUE((*cached)->OpenArhiveFile(Book()));
        ASSERT_TRUE(SettleCache(cached->get()));
    }

    std::unique_ptr<FrameHolder> plain;
    std::unique_ptr<FrameHolder> cached;
};

TEST_F(PageCacheTest, PagingLooksTheSameWithAndWithoutTheCache)
{
    struct Step
    {
        const char* what;
        int command;       // a menu command, or 0
        wxSize clientSize; // a resize when not 0 x 0
    } const steps[] = {
        {"next", ID_NEXT_PAGE, {}},
        {"next", ID_NEXT_PAGE, {}},
        {"next: its CRC-32 fails", ID_NEXT_PAGE, {}},
        {"next: not a picture", ID_NEXT_PAGE, {}},
        {"next", ID_NEXT_PAGE, {}},
        {"previous: not a picture", ID_PREV_PAGE, {}},
        {"previous: its CRC-32 fails", ID_PREV_PAGE, {}},
        {"previous", ID_PREV_PAGE, {}},
        {"next ten", ID_NEXT10_PAGE, {}},
        {"previous", ID_PREV_PAGE, {}},
        {"next", ID_NEXT_PAGE, {}},
        {"resize", 0, {500, 420}},
        {"next", ID_NEXT_PAGE, {}},
        {"previous", ID_PREV_PAGE, {}},
        {"real size", ID_REAL_SIZE, {}},
        {"next at real size", ID_NEXT_PAGE, {}},
        {"previous at real size", ID_PREV_PAGE, {}},
        {"fit", ID_FIT_SIZE, {}},
        {"last", ID_LAST_PAGE, {}},
        {"previous from the last", ID_PREV_PAGE, {}},
        {"first", ID_FIRST_PAGE, {}},
        {"next", ID_NEXT_PAGE, {}},
    };
    ExpectSameView(plain->get(), cached->get(), "opened");
    for (const Step& step : steps) {
        for (FrameHolder* holder : {plain.get(), cached.get()}) {
            if (step.command)
                Command(holder->get(), step.command);
            else
                ASSERT_TRUE(holder->SetCanvasClientSize(step.clientSize.x, step.clientSize.y)) << step.what;
        }
        if (!step.command || step.command == ID_REAL_SIZE || step.command == ID_FIT_SIZE) {
            EXPECT_EQ(0, (*cached)->GetPageCache().GetPageCount()) << step.what << ": the cache is dropped";
        }
        ExpectSameView(plain->get(), cached->get(), step.what);
        ASSERT_TRUE(SettleCache(cached->get())) << step.what;
        ExpectSameView(plain->get(), cached->get(), std::string(step.what) + ", after idle time");
    }
    EXPECT_EQ(0, (*plain)->GetPageCache().GetPageCount());
    // Every turn to a neighbour that can be shown finds it prepared.
    EXPECT_GE((*cached)->GetPageCache().GetHits(), 12u);
}

TEST_F(PageCacheTest, StaysWithinItsLimit)
{
    // Room for less than one prepared page: nothing is kept, and paging
    // still looks the same.
    (*cached)->GetPageCache().SetLimit(100 * 1024);
    for (int i = 0; i < 6; ++i) {
        Command(plain->get(), ID_NEXT_PAGE);
        Command(cached->get(), ID_NEXT_PAGE);
        ASSERT_TRUE(SettleCache(cached->get()));
        EXPECT_EQ(0, (*cached)->GetPageCache().GetPageCount());
        EXPECT_LE((*cached)->GetPageCache().GetBytes(), size_t(100 * 1024));
        ExpectSameView(plain->get(), cached->get(), "page " + std::to_string(i + 1));
    }
}

TEST_F(PageCacheTest, DroppedWhenTheArchiveCloses)
{
    ASSERT_GT((*cached)->GetPageCache().GetPageCount(), 0);
    (*cached)->CloseFile();
    EXPECT_EQ(0, (*cached)->GetPageCache().GetPageCount());
    EXPECT_EQ(size_t(0), (*cached)->GetPageCache().GetBytes());
}

} // namespace
