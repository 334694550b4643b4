// Regions of a view made from the whole picture: at the picture's own size
// they are its pixels (turned as the view turns it), scaled they are the same
// wherever a region starts, and regions outside the view are refused.
#include "PictureRegion.h"
#include "PictureTestSupport.h"
#include "PictureTurn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// Pastes piece into whole at (x, y).
void Paste(wxImage& whole, const wxImage& piece, int x, int y)
{
    for (int row = 0; row < piece.GetHeight(); ++row)
        memcpy(whole.GetData() + (size_t(y + row) * whole.GetWidth() + x) * 3,
               piece.GetData() + size_t(row) * piece.GetWidth() * 3, size_t(piece.GetWidth()) * 3);
}

TEST(PictureRegion, AtThePicturesSizeARegionIsItsTurnedPixels)
{
    const wxImage picture = ToImage(NoisePicture(37, 23, 5));
    for (int turns = 0; turns < 4; ++turns) {
        const wxImage turned = TurnPicture(picture, turns);
        const wxRect regions[] = {wxRect(0, 0, turned.GetWidth(), turned.GetHeight()), wxRect(3, 5, 7, 11),
                                  wxRect(turned.GetWidth() - 4, turned.GetHeight() - 2, 4, 2)};
        for (const wxRect& r : regions) {
            wxImage region;
            ASSERT_TRUE(MakePictureRegion(picture, turns, turned.GetWidth(), turned.GetHeight(), r, region));
            EXPECT_TRUE(SamePixels(region, turned.GetSubImage(r))) << turns << " turns at " << r.x << "," << r.y;
        }
    }
}

// Tiles of any size put together are the view made in one region: no seams.
TEST(PictureRegion, TilesMeetWithoutSeams)
{
    const wxImage picture = ToImage(NoisePicture(30, 20, 9));
    struct SCase
    {
        int turns;
        wxSize view;
    };
    const SCase cases[] = {
        {0, wxSize(75, 50)}, {1, wxSize(50, 75)}, {2, wxSize(13, 9)}, {3, wxSize(9, 13)}, {0, wxSize(61, 17)},
    };
    for (const SCase& c : cases) {
        wxImage whole;
        ASSERT_TRUE(MakePictureRegion(picture, c.turns, c.view.x, c.view.y, wxRect(c.view), whole));
        wxImage tiled(c.view.x, c.view.y, true);
        const int side = 8;
        for (int y = 0; y < c.view.y; y += side)
            for (int x = 0; x < c.view.x; x += side) {
                const wxRect r = wxRect(x, y, side, side).Intersect(wxRect(c.view));
                wxImage piece;
                ASSERT_TRUE(MakePictureRegion(picture, c.turns, c.view.x, c.view.y, r, piece));
                Paste(tiled, piece, x, y);
            }
        EXPECT_TRUE(SamePixels(tiled, whole)) << c.turns << " turns at " << c.view.x << "x" << c.view.y;
    }
}

TEST(PictureRegion, ScaledPixelsBlendTheirNeighbours)
{
    // Columns of 0 and 200: halved, each pixel is the mean of two.
    wxImage stripes(8, 4, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            stripes.SetRGB(x, y, x % 2 ? 200 : 0, 100, x % 2 ? 0 : 50);
    wxImage half;
    ASSERT_TRUE(MakePictureRegion(stripes, 0, 4, 2, wxRect(0, 0, 4, 2), half));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(half.GetRed(x, 1), 100);
        EXPECT_EQ(half.GetGreen(x, 1), 100);
        EXPECT_EQ(half.GetBlue(x, 1), 25);
    }
    // Enlarged four times: the pixels between two centres are between their colours,
    // those beyond the outer centres keep the edge's colour.
    wxImage two(2, 1, false);
    two.SetRGB(0, 0, 0, 0, 0);
    two.SetRGB(1, 0, 240, 240, 240);
    wxImage wide;
    ASSERT_TRUE(MakePictureRegion(two, 0, 8, 4, wxRect(0, 0, 8, 4), wide));
    EXPECT_EQ(wide.GetRed(0, 2), 0);
    EXPECT_EQ(wide.GetRed(1, 2), 0);
    EXPECT_EQ(wide.GetRed(3, 2), 90);
    EXPECT_EQ(wide.GetRed(4, 2), 150);
    EXPECT_EQ(wide.GetRed(7, 0), 240);
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(wide.GetRed(x, 3), wide.GetRed(x - 1, 3));
}

TEST(PictureRegion, RegionsOutsideTheViewAreRefused)
{
    const wxImage picture = ToImage(NoisePicture(10, 10, 1));
    const wxRect regions[] = {wxRect(-1, 0, 4, 4), wxRect(0, 0, 21, 4), wxRect(17, 17, 4, 4), wxRect(0, 0, 0, 4)};
    for (const wxRect& r : regions) {
        wxImage out;
        EXPECT_FALSE(MakePictureRegion(picture, 0, 20, 20, r, out)) << r.x << "," << r.y << " " << r.width;
    }
    wxImage out;
    EXPECT_FALSE(MakePictureRegion(wxImage(), 0, 20, 20, wxRect(0, 0, 4, 4), out));
}

} // namespace
