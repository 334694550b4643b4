// render: the fitted copy equals the reference resize byte for byte, the real
// size equals the decoded picture, and the output is a 24-bit PNG.

#include <cstring>

#include <wx/image.h>

#include "FitSize.h"
#include "PictureTestSupport.h"
#include "ResizeReference.h"
#include "SmoothResize.h"
#include "ToolTestSupport.h"

namespace {

// Colour type and bit depth of a PNG's header.
void ExpectRgb24Png(const std::string& bytes)
{
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x89PNG", 4));
    EXPECT_EQ(8, bytes[24]) << "bit depth";
    EXPECT_EQ(2, bytes[25]) << "colour type";
}

RgbPicture LoadRgb(const std::string& path)
{
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
    return FromImage(image);
}

struct FitCase
{
    const char* label;
    int pictureW, pictureH;
    int clientW, clientH;
};

class RenderFit : public testing::TestWithParam<FitCase>
{
};

TEST_P(RenderFit, EqualsTheReferenceResize)
{
    const FitCase& c = GetParam();
    Scratch dir;
    const RgbPicture page = NoisePicture(c.pictureW, c.pictureH, 5);
    std::filesystem::create_directories(dir.Path("pages"));
    ASSERT_TRUE(ToImage(page).SaveFile(dir.Path("pages/page.png"), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pages"}).status);

    const std::string fit = std::to_string(c.clientW) + "x" + std::to_string(c.clientH);
    const ToolResult r = dir.Tool({"render", "b.zk8", "0", "--fit", fit, "-o", "out.png"});
    ASSERT_EQ(0, r.status) << r.err;
    ExpectRgb24Png(dir.Read("out.png"));

    int w = 0;
    int h = 0;
    ASSERT_TRUE(ComputeFitSize(c.pictureW, c.pictureH, c.clientW, c.clientH, &w, &h));
    RgbPicture expected(w, h);
    ReferenceBilinear(page, expected, 0, 0, w, h, 0, 0, c.pictureW, c.pictureH);
    const RgbPicture got = LoadRgb(dir.Path("out.png"));
    ASSERT_EQ(w, got.width);
    ASSERT_EQ(h, got.height);
    EXPECT_TRUE(expected.pixels == got.pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderFit,
                         testing::Values(FitCase{"shrinkWide", 640, 360, 200, 200},
                                         FitCase{"shrinkTall", 301, 517, 120, 90},
                                         FitCase{"enlarge", 17, 11, 333, 250}),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

// --smooth: render and thumbnail shrink with the smooth filter, the same
// bytes it gives in process.
TEST(Render, SmoothShrinkingInRenderAndThumbnail)
{
    Scratch dir;
    const RgbPicture page = NoisePicture(300, 200, 8);
    std::filesystem::create_directories(dir.Path("pages"));
    ASSERT_TRUE(ToImage(page).SaveFile(dir.Path("pages/page.png"), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pages"}).status);
    struct Case
    {
        std::vector<std::string> args;
        int w, h;
    };
    const Case cases[] = {{{"render", "b.zk8", "0", "--fit", "120x120", "--smooth", "-o", "out.png"}, 120, 80},
                          {{"thumbnail", "--smooth", "-s", "64", "b.zk8", "out.png"}, 64, 42}};
    for (const Case& c : cases) {
        const ToolResult r = dir.Tool(c.args);
        ASSERT_EQ(0, r.status) << r.err;
        wxImage src = ToImage(page);
        wxImage expected;
        ASSERT_TRUE(ResizeSmooth(src, expected, c.w, c.h));
        EXPECT_TRUE(FromImage(expected).pixels == LoadRgb(dir.Path("out.png")).pixels) << c.args[0];
    }
}

TEST(Render, RealSizeFromAZipWithAlpha)
{
    Scratch dir;
    const RgbPicture page = NoisePicture(37, 23, 9);
    wxImage image = ToImage(page);
    image.InitAlpha();
    std::memset(image.GetAlpha(), 100, 37 * 23);
    ASSERT_TRUE(image.SaveFile(dir.Path("page.png"), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(0, dir.Shell("zip -q a.zip page.png"));

    const ToolResult r = dir.Tool({"render", "a.zip", "0", "--real", "-o", "real.png"});
    ASSERT_EQ(0, r.status) << r.err;
    ExpectRgb24Png(dir.Read("real.png"));
    EXPECT_TRUE(page.pixels == LoadRgb(dir.Path("real.png")).pixels);
}

TEST(Render, NotAPicture)
{
    Scratch dir;
    dir.Write("notes.txt", "no picture here");
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "notes.txt"}).status);
    const ToolResult r = dir.Tool({"render", "b.zk8", "0", "--real", "-o", "x.png"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: b.zk8: notes.txt: cannot decode the picture\n", r.err);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.png")));
}

} // namespace
