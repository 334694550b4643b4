/*
 * Holds the bilinear resize to ReferenceBilinear byte for byte, on each listed path the processor
 * can run, for whole pictures and for sub-rectangles. Seeded noise goes through the reference as
 * an RgbPicture and through the tested code as a wxImage, and FirstDifference compares the two
 * results, an empty string meaning equal. A few edge pixels are also worked out by hand, so a
 * mistake shared with the reference would still show. The other tests fix the results for empty
 * sizes, empty sources and rectangles that do not fit.
 */
#include "ImageResize.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Index and channel of the first byte where two pictures differ, for messages.
std::string FirstDifference(const RgbPicture& a, const RgbPicture& b)
{
    // Sizes must be compared first: std::mismatch below takes no end for b and would read past it
    // if b held fewer bytes than a.
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    const auto mismatch = std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
    if (mismatch.first == a.pixels.end())
        return "";
    // In a picture 13 wide, byte 47 is pixel 15, channel 2, which is reported as (2, 1). The
    // modulo by the width is never reached with width 0, as such a picture has no bytes and has
    // already returned.
    const size_t at = size_t(mismatch.first - a.pixels.begin());
    const size_t pixel = at / 3;
    return "pixel (" + std::to_string(pixel % size_t(a.width)) + ", " + std::to_string(pixel / size_t(a.width)) +
           ") channel " + std::to_string(at % 3) + ": " + std::to_string(*mismatch.first) + " vs " +
           std::to_string(*mismatch.second);
}

struct ResizeCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int srcW, srcH, dstW, dstH;
};

class ResizeMatchesReference : public testing::TestWithParam<ResizeCase>
{
};

const ResizePath kPaths[] = {ResizePath::Scalar, ResizePath::Sse2, ResizePath::Avx2};

TEST_P(ResizeMatchesReference, EveryByteEqual)
{
    const ResizeCase& c = GetParam();
    // The seed follows from the source size, 64 x 48 giving 506864, so a failing case sees the
    // same noise on each run.
    const RgbPicture source = NoisePicture(c.srcW, c.srcH, uint32_t(c.srcW * 7919 + c.srcH));
    const RgbPicture expected = ReferenceResize(source, c.dstW, c.dstH);
    wxImage src = ToImage(source);
    wxImage dst;
    ASSERT_TRUE(Resize(src, dst, c.dstW, c.dstH));
    ASSERT_TRUE(dst.IsOk());
    EXPECT_FALSE(dst.HasAlpha());
    EXPECT_EQ(FirstDifference(FromImage(dst), expected), "");

    // Every code path this processor runs, on a destination of its own.
    for (ResizePath path : kPaths) {
        if (!ResizePathAvailable(path))
            continue;
        // BilinearInterpolationWith draws into a picture that already has its size, unlike Resize,
        // which is given an empty dst above. A fresh black one per path keeps a path that skips
        // pixels from passing on another's output.
        wxImage out(c.dstW, c.dstH, true);
        BilinearInterpolationWith(path, src, out, 0, 0, c.dstW, c.dstH, 0, 0, c.srcW, c.srcH);
        EXPECT_EQ(FirstDifference(FromImage(out), expected), "") << "path " << int(path);
    }
}

// Identity is not a plain copy: for 13 columns the step is 241979 rather than 262144, so the last
// column lands at 11 + 20164 / 262144 and weighs source columns 11 and 12 by 472 and 39 of 512.
// One-pixel sides give a step of 0 and have no right or lower neighbour.
const ResizeCase kResizeCases[] = {
    {"Shrink4to1", 64, 48, 16, 12},
    {"ShrinkOdd", 101, 59, 37, 23},
    {"ShrinkToOnePixel", 9, 7, 1, 1},
    {"ShrinkToOneColumn", 9, 7, 1, 5},
    {"EnlargeOdd", 37, 23, 101, 59},
    {"Enlarge2x2To800", 2, 2, 800, 800},
    {"Identity", 13, 7, 13, 7},
    {"WideToTall", 50, 3, 4, 40},
    {"Shrink4000To800", 4000, 3, 800, 2},
    {"OnePixelSource", 1, 1, 5, 4},
    {"OneColumnSource", 1, 9, 4, 13},
    {"OneRowSource", 9, 1, 13, 4},
    {"TenThousandWide", 10000, 2, 7000, 3},
    {"TenThousandWideToOne", 10000, 2, 1, 1},
    {"TenThousandTall", 2, 10000, 3, 7000},
    {"Shrink4000x3000To800x600", 4000, 3000, 800, 600},
    {"Enlarge1000x750To2000x1500", 1000, 750, 2000, 1500},
    {"TwoColumnsWide", 2, 9, 11, 5},
    {"ExactHalf", 64, 64, 32, 32},
    {"OneWiderThanHalf", 65, 33, 33, 17},
    // Rows skipped between destination rows: the next ones are fetched ahead.
    {"ShrinkTwentyFold", 997, 611, 49, 29},
    {"ShrinkToOneRow", 301, 200, 57, 1},
    {"ShrinkOddToOdd", 1001, 999, 7, 9},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeMatchesReference, testing::ValuesIn(kResizeCases),
                         [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

// Enlarging never quite reaches the right-hand pixel: the last of 800 columns
// sits at 799 x 327 / 262144 and weighs the right pixel 510 / 512; in the last
// row the truncated vertical weights add up to 511 / 512 only.
TEST(Resize, EnlargedLastColumnStopsShortOfRightPixel)
{
    // RgbPicture starts zeroed, so only the red of the right column is set and the expected values
    // below depend on its weight alone.
    RgbPicture source(2, 2);
    for (int y = 0; y < 2; ++y)
        source.At(1, y)[0] = 255;
    wxImage src = ToImage(source);
    wxImage dst;
    Resize(src, dst, 800, 800);
    EXPECT_EQ(GetXYPos(dst, 0, 0)[0], 0);
    EXPECT_EQ(GetXYPos(dst, 799, 0)[0], (255u * 510u * 512u) >> 18);
    // The lower row weighs 510 and the upper one 1, since 871 / 512 truncates to 1. The result is
    // 253 here, against 254 in the top row.
    EXPECT_EQ(GetXYPos(dst, 799, 799)[0], (255u * 510u * 511u) >> 18);
}

// Shrinking 4000 columns to 800: the last column samples source columns 3994
// and 3995 (with a weight that truncates to 0 for 3995).
TEST(Resize, ShrunkLastColumnReadsColumns3994And3995)
{
    // The step is 1310392, so column 799 sits 72 / 262144 past column 3994. Its own weight
    // truncates to 511 of 512 and turns 200 into 199, while column 798 reads 3989 and 3990, which
    // are black.
    RgbPicture source(4000, 2);
    for (int y = 0; y < 2; ++y)
        source.At(3994, y)[1] = 200;
    wxImage src = ToImage(source);
    wxImage dst;
    Resize(src, dst, 800, 1);
    EXPECT_EQ(GetXYPos(dst, 799, 0)[1], (200u * 511u * 512u) >> 18);
    EXPECT_EQ(GetXYPos(dst, 798, 0)[1], 0);
}

TEST(Resize, DropsEarlierContentAndAlpha)
{
    wxImage src = ToImage(NoisePicture(5, 5, 3));
    // A destination that is larger and has alpha shows that Resize replaces the picture instead of
    // drawing into it.
    wxImage dst(20, 20, false);
    dst.SetAlpha();
    ASSERT_TRUE(Resize(src, dst, 3, 2));
    EXPECT_EQ(dst.GetWidth(), 3);
    EXPECT_EQ(dst.GetHeight(), 2);
    EXPECT_FALSE(dst.HasAlpha());
}

TEST(Resize, ZeroSizeGivesEmptyPicture)
{
    wxImage src = ToImage(NoisePicture(5, 5, 3));
    for (const auto& size : {std::make_pair(0, 5), std::make_pair(5, 0), std::make_pair(-1, -1)}) {
        // The destination starts out valid, so IsOk() turning false proves that Resize reset it.
        // The call still returns true, so success alone does not mean there are pixels to read.
        wxImage dst(4, 4, true);
        EXPECT_TRUE(Resize(src, dst, size.first, size.second));
        EXPECT_FALSE(dst.IsOk());
    }
}

TEST(Resize, EmptySourceLeavesBlackPicture)
{
    wxImage src;
    wxImage dst;
    EXPECT_TRUE(Resize(src, dst, 4, 3));
    ASSERT_TRUE(dst.IsOk());
    EXPECT_EQ(FromImage(dst).pixels, RgbPicture(4, 3).pixels);
}

// Sub-rectangles: only the destination rectangle changes, and it matches the
// reference run on the same rectangles.
TEST(BilinearInterpolation, SubRectanglesMatchReference)
{
    struct Rects
    {
        int dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH;
    };
    // The second case spreads the source's last pixel over 100 pixels, the third takes a single
    // pixel from the source's corner, and the last three end exactly on the source's right or
    // bottom edge, where a read one too far would leave the rectangle.
    const Rects cases[] = {
        {7, 2, 30, 25, 5, 3, 20, 15},
        {0, 0, 10, 10, 39, 29, 1, 1},
        {39, 29, 1, 1, 0, 0, 40, 30},
        {3, 4, 17, 9, 11, 0, 29, 30},
        {5, 5, 3, 20, 20, 10, 1, 20},
        {1, 1, 3, 2, 2, 1, 38, 29},
    };
    const RgbPicture source = NoisePicture(40, 30, 11);
    // Noise rather than black around the rectangle, so a stray write outside it shows up when the
    // whole pictures are compared.
    const RgbPicture background = NoisePicture(41, 33, 12);
    for (const Rects& r : cases) {
        RgbPicture expected = background;
        ReferenceBilinear(source, expected, r.dstX, r.dstY, r.dstW, r.dstH, r.srcX, r.srcY, r.srcW, r.srcH);
        for (ResizePath path : kPaths) {
            if (!ResizePathAvailable(path))
                continue;
            wxImage src = ToImage(source);
            wxImage dst = ToImage(background);
            BilinearInterpolationWith(path, src, dst, r.dstX, r.dstY, r.dstW, r.dstH, r.srcX, r.srcY, r.srcW,
                                      r.srcH);
            EXPECT_EQ(FirstDifference(FromImage(dst), expected), "")
                << "path " << int(path) << " dst " << r.dstX << "," << r.dstY << " " << r.dstW << "x" << r.dstH
                << " src " << r.srcX << "," << r.srcY << " " << r.srcW << "x" << r.srcH;
        }
    }
}

// Rectangles that are empty or reach outside either picture write nothing.
TEST(BilinearInterpolation, EmptyOrOutsideRectanglesWriteNothing)
{
    struct Rects
    {
        int dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH;
    };
    // A rectangle that does not fit is refused whole, not clipped: 6 + 5 = 11 passes the
    // destination's 10 columns by one, yet the four columns that would fit must stay as they were.
    const Rects cases[] = {
        {0, 0, 0, 5, 0, 0, 8, 8},  {0, 0, 5, 0, 0, 0, 8, 8},  {0, 0, 5, 5, 0, 0, 0, 8},
        {0, 0, 5, 5, 0, 0, 9, 8},  {0, 0, 5, 5, -1, 0, 8, 8}, {0, 0, 5, 5, 4, 4, 5, 4},
        {6, 0, 5, 5, 0, 0, 8, 8},  {0, -1, 5, 5, 0, 0, 8, 8}, {0, 0, 11, 5, 0, 0, 8, 8},
    };
    const RgbPicture background = NoisePicture(10, 10, 5);
    for (const Rects& r : cases) {
        wxImage src = ToImage(NoisePicture(8, 8, 4));
        wxImage dst = ToImage(background);
        BilinearInterpolation(src, dst, r.dstX, r.dstY, r.dstW, r.dstH, r.srcX, r.srcY, r.srcW, r.srcH);
        EXPECT_EQ(FromImage(dst).pixels, background.pixels) << r.dstX << "," << r.dstY << " " << r.dstW << "x"
                                                              << r.dstH << " src " << r.srcX << "," << r.srcY
                                                              << " " << r.srcW << "x" << r.srcH;
    }
}

TEST(ResizePaths, ScalarAndBestAlwaysAvailable)
{
    EXPECT_TRUE(ResizePathAvailable(ResizePath::Scalar));
    EXPECT_TRUE(ResizePathAvailable(BestResizePath()));
}

TEST(GetXYPos, AddressesPixelsAndRows)
{
    wxImage image(7, 5, true);
    EXPECT_EQ(GetXYPos(image, 0, 0), image.GetData());
    // Rows of 7 pixels take 21 bytes with no padding, so (3, 2) is at byte 51 and row 4 starts at
    // byte 84.
    EXPECT_EQ(GetXYPos(image, 3, 2), image.GetData() + (2 * 7 + 3) * 3);
    EXPECT_EQ(GetXYPos_Fast(image, 4), image.GetData() + 4 * 7 * 3);
}

} // namespace
