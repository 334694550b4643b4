#include "ImageDecode.h"
#include "PictureTestSupport.h"
#include "../common/TestFiles.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Six colours on an odd-sized grid: palette formats keep them exactly.
RgbPicture FewColours()
{
    static const unsigned char palette[6][3] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255},
                                                {250, 250, 10}, {20, 20, 20}, {240, 240, 240}};
    RgbPicture p(7, 5);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            memcpy(p.At(x, y), palette[(x + 2 * y) % 6], 3);
    return p;
}

// Per process: ctest runs tests side by side.
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "picture_formats_" + std::to_string(getpid()) + "_" + name;
}

bool WritePpm(const std::string& path, const RgbPicture& p)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    const bool ok = fwrite(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    return fclose(f) == 0 && ok;
}

using testfiles::ReadFile;

// The picture as written by ImageMagick's convert with the given options.
std::vector<unsigned char> Convert(const RgbPicture& p, const std::string& options, const std::string& outName)
{
    const std::string in = TempPath("source.ppm");
    const std::string out = TempPath(outName);
    if (!WritePpm(in, p))
        return {};
    const std::string command = "convert '" + in + "' " + options + " '" + out + "'";
    std::vector<unsigned char> bytes;
    if (std::system(command.c_str()) == 0)
        bytes = ReadFile(out);
    remove(in.c_str());
    remove(out.c_str());
    return bytes;
}

// A cursor is an icon file of type 2 whose directory entries hold the hot
// spot where an icon keeps its plane and bit counts.
std::vector<unsigned char> CursorOf(std::vector<unsigned char> icon)
{
    if (icon.size() < 22)
        return {};
    icon[2] = 2;
    icon[6 + 4] = 3;
    icon[6 + 5] = 0;
    icon[6 + 6] = 2;
    icon[6 + 7] = 0;
    return icon;
}

void PutLe32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutChunk(std::vector<unsigned char>& out, const char* id, const std::vector<unsigned char>& body)
{
    out.insert(out.end(), id, id + 4);
    PutLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back(0);
}

// An animated cursor of one frame: RIFF "ACON" with its header chunk and a
// frame list holding the cursor.
std::vector<unsigned char> AnimatedCursor(const std::vector<unsigned char>& cursor)
{
    std::vector<unsigned char> header;
    for (uint32_t v : {36u, 1u, 1u, 0u, 0u, 0u, 0u, 10u, 1u})
        PutLe32(header, v);
    std::vector<unsigned char> frames = {'f', 'r', 'a', 'm'};
    PutChunk(frames, "icon", cursor);
    std::vector<unsigned char> body = {'A', 'C', 'O', 'N'};
    PutChunk(body, "anih", header);
    PutChunk(body, "LIST", frames);
    std::vector<unsigned char> riff;
    PutChunk(riff, "RIFF", body);
    return riff;
}

int MaxDifference(const RgbPicture& a, const RgbPicture& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

struct FormatCase
{
    const char* name;
    const char* convertOptions;  // null: not made by convert
    const char* fileName;
    bool smooth;                 // gradient picture (lossy formats)
    int tolerance;
};

class ToolkitFormat : public testing::TestWithParam<FormatCase>
{
};

std::vector<unsigned char> MakeFile(const FormatCase& c, const RgbPicture& p)
{
    const std::string name = c.name;
    if (name == "CUR")
        return CursorOf(Convert(p, "", "c.ico"));
    if (name == "ANI")
        return AnimatedCursor(CursorOf(Convert(p, "", "a.ico")));
    return Convert(p, c.convertOptions, c.fileName);
}

TEST_P(ToolkitFormat, DecodesFromMemory)
{
    const FormatCase& c = GetParam();
    const RgbPicture source = c.smooth ? SmoothPicture(32, 24) : FewColours();
    std::vector<unsigned char> bytes = MakeFile(c, source);
    ASSERT_FALSE(bytes.empty()) << "could not make the " << c.name << " file";
    ASSERT_FALSE(IsJpegXR(bytes.data(), int(bytes.size())));

    wxImage image;
    ASSERT_TRUE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
    ASSERT_EQ(image.GetWidth(), source.width);
    ASSERT_EQ(image.GetHeight(), source.height);
    EXPECT_LE(MaxDifference(FromImage(image), source), c.tolerance);
}

const FormatCase kFormats[] = {
    {"BMP", "", "p.bmp", false, 0},
    {"PNG", "", "p.png", false, 0},
    {"JPEG", "-quality 100 -sampling-factor 1x1", "p.jpg", true, 8},
    {"GIF", "", "p.gif", false, 0},
    {"PPM", "", "p.ppm", false, 0},
    {"PlainPPM", "-compress none", "p.ppm", false, 0},
    {"PCX", "", "p.pcx", false, 0},
    {"TIFF", "-endian LSB", "p.tif", false, 0},
    // Without an orientation the rows are stored top first but flagged bottom first.
    {"TGA", "-orient TopLeft", "p.tga", false, 0},
    {"XPM", "", "p.xpm", false, 0},
    {"ICO", "", "p.ico", false, 0},
    {"CUR", nullptr, nullptr, false, 0},
    {"ANI", nullptr, nullptr, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, ToolkitFormat, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// "II*\0" shares its first two bytes with the JPEG XR header; it is a TIFF.
TEST(ToolkitFormats, LittleEndianTiffIsNotJpegXR)
{
    const RgbPicture source = FewColours();
    std::vector<unsigned char> bytes = Convert(source, "-endian LSB", "p.tif");
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
    EXPECT_FALSE(IsJpegXR(bytes.data(), int(bytes.size())));
    wxImage image;
    ASSERT_TRUE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
    EXPECT_EQ(FromImage(image).pixels, source.pixels);
}

TEST(ToolkitFormats, UnknownDataFails)
{
    wxLogNull quiet;
    std::vector<unsigned char> bytes(300, 0x5A);
    wxImage image;
    EXPECT_FALSE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
}

// A truncated PNG fails through the toolkit's loader without a crash.
TEST(ToolkitFormats, TruncatedPngFails)
{
    wxLogNull quiet;
    std::vector<unsigned char> bytes = Convert(FewColours(), "", "t.png");
    ASSERT_GT(bytes.size(), 40u);
    bytes.resize(bytes.size() / 2);
    wxImage image;
    EXPECT_FALSE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
}

} // namespace
