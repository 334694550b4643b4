#include "PictureMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Pictures on both sides of the huge-page size and beyond, written end to
// end and handed back through the toolkit's picture, which frees with
// free(); a sanitizer build checks the pairing.
TEST(PictureMemory, PicturesOfEverySizeAreWholeAndFreedByTheToolkit)
{
    struct SCase
    {
        int width;
        int height;
        bool ok;
    };
    const SCase cases[] = {
        {1, 1, true},         {700, 998, true},    // just under 2 MiB
        {1137, 853, true},    {2048, 1024, true},  // just over, and a whole number of huge pages
        {4000, 3000, true},   {0, 5, false},       {5, 0, false}, {-3, 4, false},
    };
    for (const SCase& c : cases) {
        wxImage image = MakePictureImage(c.width, c.height);
        ASSERT_EQ(image.IsOk(), c.ok) << c.width << "x" << c.height;
        if (!c.ok)
            continue;
        EXPECT_EQ(image.GetSize(), wxSize(c.width, c.height));
        EXPECT_FALSE(image.HasAlpha());
        const size_t bytes = size_t(c.width) * size_t(c.height) * 3;
        memset(image.GetData(), 0x7E, bytes);
        EXPECT_EQ(image.GetData()[bytes - 1], 0x7E);
        // Copies and clean-up go through the toolkit as for any picture.
        const wxImage copy = image.Copy();
        EXPECT_EQ(memcmp(copy.GetData(), image.GetData(), bytes), 0);
    }
    unsigned char* tiny = AllocatePictureMemory(0);
    ASSERT_NE(tiny, nullptr);
    free(tiny);
}
