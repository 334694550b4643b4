#include "FitSize.h"

#include <gtest/gtest.h>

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
