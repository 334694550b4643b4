// The GUI tests drive the real frame and canvas on an X display (Xvfb under
// scripts/test). Without a display every test reports itself skipped.
#include <gtest/gtest.h>

#include "GuiSupport.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (!testing::GTEST_FLAG(list_tests))
        gui::StartApp(argv[0]);
    const int result = RUN_ALL_TESTS();
    gui::StopApp();
    return result;
}
