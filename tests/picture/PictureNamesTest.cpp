// Picture names: the extensions of every kind the viewer decodes, in any
// case, after the last separator of either kind.
#include <gtest/gtest.h>

#include "PictureNames.h"

namespace {

TEST(PictureNames, ByExtension)
{
    struct Case
    {
        const wchar_t* name;
        bool picture;
    };
    // Only what follows the last dot of the last path part counts: "page.png.txt" is judged by its
    // txt, "pages.png/" has nothing left after the separator, and "jpg" has no dot, so the bare
    // word is not taken for an extension.
    const Case cases[] = {
        {L"page01.jpg", true},     {L"PAGE01.JPG", true},         {L"a/b/cover.Jpeg", true},
        {L"dir\\scan.png", true},  {L"x.jxr", true},              {L"x.wdp", true},
        {L"x.hdp", true},          {L"x.gif", true},              {L"x.bmp", true},
        {L"x.tif", true},          {L"x.tiff", true},             {L"x.ppm", true},
        {L"x.pcx", true},          {L"x.tga", true},              {L"x.xpm", true},
        {L"x.ico", true},          {L"x.cur", true},              {L"x.ani", true},
        {L"notes.txt", false},     {L"ComicInfo.xml", false},     {L"jpg", false},
        {L"pages.png/", false},    {L"pages.png\\readme", false}, {L"page.png.txt", false},
        {L"", false},              {L".", false},                 {L"archive.zip", false},
    };
    // PrintToString puts quotes round the name, so even the empty one can be seen in a failure
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(c.picture, IsPictureName(c.name)) << testing::PrintToString(std::wstring(c.name));
}

} // namespace
