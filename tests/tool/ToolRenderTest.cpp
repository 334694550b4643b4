// render: the fitted copy equals the reference resize byte for byte, the real
// size equals the decoded picture, and the output is a 24-bit PNG.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <lcms2.h>

#include <wx/image.h>

#include "FitSize.h"
#include "ImageDecode.h"
#include "ImageResize.h"
#include "PictureTestSupport.h"
#include "ResizeReference.h"
#include "SmoothResize.h"
#include "ToolTestSupport.h"

namespace {

// Colour type and bit depth of a PNG's header.
void ExpectRgb24Png(const std::string& bytes)
{
    // A PNG has 8 signature bytes, then the IHDR chunk's length and type (8 bytes), width and
    // height (8 bytes), which puts the bit depth at 24 and the colour type at 25. The size check
    // guards both reads. Depth 8 with type 2, RGB without alpha, makes 24 bits a pixel.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x89PNG", 4));
    EXPECT_EQ(8, bytes[24]) << "bit depth";
    EXPECT_EQ(2, bytes[25]) << "colour type";
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void.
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

// The target size comes from ComputeFitSize in process, so this checks that the tool arrives at
// the same size and pixels, not that the fit rule itself is right. The page is stored as PNG,
// which is lossless, so the tool starts from the same pixels as the reference.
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
    // Maps the whole page onto the whole target: the target rectangle comes first, then the source
    // rectangle.
    ReferenceBilinear(page, expected, 0, 0, w, h, 0, 0, c.pictureW, c.pictureH);
    const RgbPicture got = LoadRgb(dir.Path("out.png"));
    // Sizes are settled first, so that a pixel mismatch below means wrong values and not another
    // shape.
    ASSERT_EQ(w, got.width);
    ASSERT_EQ(h, got.height);
    EXPECT_TRUE(expected.pixels == got.pixels);
}

// The width limits the first case (200/640 is less than 200/360), the height the second (90/517 is
// less than 120/301), and the third scales up. Labels become test names unchanged, so they may
// hold no spaces.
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
    // The page is 300x200. Fitted into 120x120 it scales by 0.4 to 120x80; a 64 pixel thumbnail
    // gets 200 * 64 / 300 = 42.67 rows, of which 42 are kept. Both commands write out.png, so it
    // must be read before the next round.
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

// --colour-managed: a page carrying an Adobe RGB profile is converted before
// it is fitted, as the decoders do it in process; without the option it is
// not. A profile that claims more bytes than it has leaves the page as
// decoded, with a warning line and exit status 0.
TEST(Render, ColourManagedPages)
{
    Scratch dir;
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // The three channels share one curve, which is why it is freed once, after the profile has
    // been saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &adobe, curves);
    cmsUInt32Number size = 0;
    // With a null buffer lcms2 just reports the size needed; the second call fills the buffer.
    ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::vector<unsigned char> icc(size);
    ASSERT_TRUE(cmsSaveProfileToMem(profile, icc.data(), &size));
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    std::vector<unsigned char> lying = icc;
    // Bytes 0 to 3 of an ICC profile hold its size, high byte first, so one more in byte 1 claims
    // 65536 bytes beyond the real end.
    lying[1] = (unsigned char)(lying[1] + 1);
    const RgbPicture page = SmoothPicture(200, 150);
    // plain.jpg lies outside pages/, so it is not packed and the book holds just 1.jpg as entry 0
    // and 2.jpg as entry 1.
    ASSERT_TRUE(ToImage(page).SaveFile(dir.Path("plain.jpg"), wxBITMAP_TYPE_JPEG));
    // The profile goes into an APP2 segment right after the SOI.
    auto withProfile = [&dir](const std::vector<unsigned char>& profile, const std::string& name) {
        std::ifstream in(dir.Path("plain.jpg"), std::ios::binary);
        std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Counts the length field itself, the tag, two chunk numbers and the profile, but not the
        // FF E2 marker. A 500 byte profile gives 516, written as 02 04. The field has 16 bits, so
        // a profile above 65519 bytes would not fit in one segment.
        const size_t length = 2 + 12 + 2 + profile.size();
        std::vector<unsigned char> segment = {0xFF, 0xE2, (unsigned char)(length >> 8), (unsigned char)length};
        const char tag[] = "ICC_PROFILE";
        // Eleven letters and the terminating NUL, which belongs to the tag.
        segment.insert(segment.end(), tag, tag + 12);
        // Chunk 1 of 1: the whole profile is in this segment.
        segment.push_back(1);
        segment.push_back(1);
        segment.insert(segment.end(), profile.begin(), profile.end());
        std::vector<unsigned char> out = jpeg;
        out.insert(out.begin() + 2, segment.begin(), segment.end());
        std::ofstream(dir.Path("pages/" + name), std::ios::binary).write((const char*)out.data(), out.size());
        return out;
    };
    // Must come before the calls below, as opening an output stream does not create folders.
    std::filesystem::create_directories(dir.Path("pages"));
    std::vector<unsigned char> good = withProfile(icc, "1.jpg");
    std::vector<unsigned char> bad = withProfile(lying, "2.jpg");
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pages"}).status);
    // Takes the bytes by value, so the decoder gets a writable copy and `good` and `bad` can be
    // used again.
    auto decoded = [](std::vector<unsigned char> bytes, bool managed) {
        wxImage image;
        std::string message;
        DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message, EPictureKind::None, managed);
        return image;
    };
    struct Case
    {
        const char* entry;
        bool option;
        bool converted;
    };
    // The last case asks for management on the page with the false size and expects the plain
    // decode.
    const Case cases[] = {{"0", true, true}, {"0", false, false}, {"1", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.option ? " managed" : ""));
        std::vector<std::string> args = {"render", "b.zk8", c.entry, "--fit", "100x100", "-o", "out.png"};
        if (c.option)
            args.push_back("--colour-managed");
        const ToolResult r = dir.Tool(args);
        ASSERT_EQ(0, r.status) << r.err;
        // Standard error must be empty for entry 0 and hold something for entry 1. The std::string
        // makes this compare text and not pointers.
        EXPECT_EQ(r.err.empty(), c.entry == std::string("0"));
        wxImage full = decoded(c.entry == std::string("0") ? good : bad, c.converted);
        wxImage expected;
        // 200x150 fitted into 100x100 is 100x75. The colours are converted at full size before
        // shrinking; the other order could round differently.
        ASSERT_TRUE(Resize(full, expected, 100, 75));
        EXPECT_TRUE(FromImage(expected).pixels == LoadRgb(dir.Path("out.png")).pixels);
    }
    const ToolResult real = dir.Tool({"render", "b.zk8", "0", "--real", "--colour-managed", "-o", "real.png"});
    ASSERT_EQ(0, real.status) << real.err;
    EXPECT_TRUE(FromImage(decoded(good, true)).pixels == LoadRgb(dir.Path("real.png")).pixels);
    // Shows that conversion really changes this page. Without it the checks above could pass with
    // the profile ignored on both sides.
    EXPECT_FALSE(FromImage(decoded(good, false)).pixels == LoadRgb(dir.Path("real.png")).pixels);
}

TEST(Render, RealSizeFromAZipWithAlpha)
{
    Scratch dir;
    const RgbPicture page = NoisePicture(37, 23, 9);
    wxImage image = ToImage(page);
    image.InitAlpha();
    // One alpha byte for each of the 37 * 23 = 851 pixels, all partly transparent. The render must
    // keep the stored colours, so alpha is dropped and not blended with a background.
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
    // A failed decode must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.png")));
}

} // namespace
