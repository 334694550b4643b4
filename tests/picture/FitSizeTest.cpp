#include "FitSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct FitCase
{
    int pictureW, pictureH, clientW, clientH;
    bool ok;
    int targetW, targetH;
};

TEST(ComputeFitSize, TargetSizes)
{
    const FitCase cases[] = {
        // Wider than the client: full width, height truncated.
        {1000, 500, 800, 600, true, 800, 400},
        // Taller: full height, width truncated.
        {500, 1000, 800, 600, true, 300, 600},
        // Equal aspects take the full-width branch.
        {400, 300, 800, 600, true, 800, 600},
        // Smaller pictures are enlarged.
        {100, 50, 800, 600, true, 800, 400},
        // Truncation, not rounding: 600 x 333 / 1000 = 199.8, 700 / (1000 / 333) = 233.1.
        {333, 1000, 800, 600, true, 199, 600},
        {1000, 333, 700, 600, true, 700, 233},
        // A sliver keeps one pixel across.
        {1, 5000, 800, 600, true, 1, 600},
        {5000, 1, 800, 600, true, 800, 1},
        // No picture or no client area: refused.
        {0, 10, 800, 600, false, -1, -1},
        {10, 0, 800, 600, false, -1, -1},
        {-5, 10, 800, 600, false, -1, -1},
        {10, 10, 800, 0, false, -1, -1},
        {10, 10, 0, 600, false, -1, -1},
        {10, 10, 800, -1, false, -1, -1},
    };
    for (const FitCase& c : cases) {
        int w = -1;
        int h = -1;
        EXPECT_EQ(ComputeFitSize(c.pictureW, c.pictureH, c.clientW, c.clientH, &w, &h), c.ok)
            << c.pictureW << "x" << c.pictureH << " in " << c.clientW << "x" << c.clientH;
        EXPECT_EQ(w, c.targetW) << c.pictureW << "x" << c.pictureH << " in " << c.clientW << "x" << c.clientH;
        EXPECT_EQ(h, c.targetH) << c.pictureW << "x" << c.pictureH << " in " << c.clientW << "x" << c.clientH;
    }
}

} // namespace

namespace {

struct ViewCase
{
    EViewFit fit;
    double scale;
    int pictureW, pictureH, areaW, areaH;
    bool ok;
    int viewW, viewH, copyW, copyH;
};

TEST(ComputeViewSize, ViewsAndTheirBoundedCopies)
{
    const ViewCase cases[] = {
        // The window: the fit above, whatever the scale says.
        {VIEW_FIT_WINDOW, 1, 1000, 500, 800, 600, true, 800, 400, 800, 400},
        // The width: the height follows, truncated, past the area's.
        {VIEW_FIT_WIDTH, 1, 500, 1000, 800, 600, true, 800, 1600, 800, 1600},
        {VIEW_FIT_WIDTH, 1, 333, 1000, 700, 600, true, 700, 2102, 700, 2102},
        {VIEW_FIT_WIDTH, 1, 4000, 3000, 800, 600, true, 800, 600, 800, 600},
        // The height.
        {VIEW_FIT_HEIGHT, 1, 1000, 500, 800, 600, true, 1200, 600, 1200, 600},
        {VIEW_FIT_HEIGHT, 1, 5000, 1, 800, 600, true, 3000000, 600, 32767, 6},
        // A scale, rounded; the area does not count.
        {VIEW_SCALE, 1.25, 1000, 500, 0, 0, true, 1250, 625, 1250, 625},
        {VIEW_SCALE, 0.05, 30, 10, 800, 600, true, 2, 1, 2, 1},
        {VIEW_SCALE, 0.05, 3, 1, 800, 600, true, 1, 1, 1, 1},
        // 1600 % of a 12-megapixel page: the copy keeps to its pixel bound.
        {VIEW_SCALE, 16, 4000, 3000, 800, 600, true, 64000, 48000, 4729, 3547},
        // A 100 x 10,000 strip fitted to its width: the copy keeps to the side bound.
        {VIEW_FIT_WIDTH, 1, 100, 10000, 800, 600, true, 800, 80000, 327, 32767},
        // Refused: no picture, no area to fit to, a scale out of range.
        {VIEW_FIT_WIDTH, 1, 0, 10, 800, 600, false, -1, -1, -1, -1},
        {VIEW_FIT_WIDTH, 1, 10, 10, 0, 600, false, -1, -1, -1, -1},
        {VIEW_FIT_HEIGHT, 1, 10, 10, 800, 0, false, -1, -1, -1, -1},
        {VIEW_SCALE, 16.5, 10, 10, 800, 600, false, -1, -1, -1, -1},
        {VIEW_SCALE, 0.01, 10, 10, 800, 600, false, -1, -1, -1, -1},
        {VIEW_SCALE, std::nan(""), 10, 10, 800, 600, false, -1, -1, -1, -1},
        {EViewFit(7), 1, 10, 10, 800, 600, false, -1, -1, -1, -1},
    };
    for (const ViewCase& c : cases) {
        SViewFit fit;
        fit.fit = c.fit;
        fit.scale = c.scale;
        fit.areaW = c.areaW;
        fit.areaH = c.areaH;
        int view[2] = {-1, -1};
        int copy[2] = {-1, -1};
        const std::string what = std::to_string(int(c.fit)) + " " + std::to_string(c.pictureW) + "x" +
                                 std::to_string(c.pictureH) + " at " + std::to_string(c.scale);
        EXPECT_EQ(ComputeViewSize(fit, c.pictureW, c.pictureH, &view[0], &view[1], &copy[0], &copy[1]), c.ok)
            << what;
        EXPECT_EQ(view[0], c.viewW) << what;
        EXPECT_EQ(view[1], c.viewH) << what;
        EXPECT_EQ(copy[0], c.copyW) << what;
        EXPECT_EQ(copy[1], c.copyH) << what;
        if (c.ok) {
            EXPECT_LE(int64_t(copy[0]) * copy[1], kMaxViewCopyPixels) << what;
            EXPECT_LE(std::max(copy[0], copy[1]), kMaxViewCopySide) << what;
        }
    }
}

} // namespace
