// The picture tests run without a display: wxBase is initialised and every
// image handler registered, as the viewer and zk8tool do it.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxInitAllImageHandlers();
    return RUN_ALL_TESTS();
}
