// The hostile-file tests need no display: wxBase is initialised and every
// image handler registered, as the viewer does it.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include "BondAssert.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxInitAllImageHandlers();
    // Thousands of damaged archives: their diagnostic lines say nothing here.
    g_diagQuiet = true;
    return RUN_ALL_TESTS();
}
