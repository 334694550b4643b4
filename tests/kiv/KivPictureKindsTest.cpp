// Picture names: the extensions of every kind the viewer decodes, in any
// case, after the last separator of either kind.
#include <gtest/gtest.h>

#include <set>

#include "KivPictureKinds.h"

namespace {

// Where the name has several dots, the last one decides, so `page.png.txt` is refused. A word
// without a dot, such as `jpg`, is refused too, even though it equals an extension.
// `pages.png\\readme` fails because the dot lies before the last separator.
TEST(PictureNames, ByExtension)
{
    struct Case
    {
        const wchar_t* name;
        bool picture;
    };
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
        {L"x.jfif", true},         {L"x.dib", true},              {L"x.iff", true},
        {L"x.tpic", true},         {L"x.WEBP", true},             {L"x.avif", true},
        {L"x.jxl", true},          {L"x.heic", true},             {L"x.heif", true},
        {L"x.jp2", true},          {L"x.j2k", true},              {L"x.j2c", true},
    };
    // EXPECT lets the loop go on after a wrong row, so one run lists every name that is misjudged.
    for (const Case& c : cases)
        EXPECT_EQ(c.picture, Kiv_IsPictureName(c.name)) << testing::PrintToString(std::wstring(c.name));
}

// Each extension once, in lower case, so that a lookup cannot depend on the
// order of the rows.
TEST(PictureNames, TableRowsAreDistinctLowerCase)
{
    size_t count = 0;
    // The function hands back the first row and sets `count` through its reference argument, so
    // `count` must be read only after this call.
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    std::set<std::wstring> seen;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring extension = rows[i].extension;
        // `insert(...).second` is false when the extension is already in the set, so a repeat is
        // reported at its later row.
        EXPECT_TRUE(seen.insert(extension).second) << testing::PrintToString(extension);
        for (wchar_t c : extension)
            EXPECT_TRUE((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) << testing::PrintToString(extension);
        EXPECT_NE(rows[i].kind, EPictureKind::None);
        // Ties the table to the lookup: the kind found for a name must be that of the row it was
        // built from. Two rows with one extension but different kinds could not both pass.
        EXPECT_EQ(Kiv_PictureKindOfName(L"P." + extension), rows[i].kind);
    }
}

} // namespace
