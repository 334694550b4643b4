// Colour-managed pages. The profile each container carries is found as its
// encoder wrote it; the conversion gives the pixels of Little CMS's own
// tools (tificc, jpgicc) for pages carrying an Adobe RGB or a Display P3
// profile; damaged, lying, truncated and huge profiles leave the page as it
// was decoded, with a reason; pages without a profile are untouched.
#include "CodecFixtures.h"
#include "PictureTestSupport.h"

#include "ColourManage.h"
#include "DecoderEngine.h"
#include "EmbeddedProfile.h"
#include "FitSize.h"
#include "ImageDecode.h"
#include "ImageResize.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes SaveProfile(cmsHPROFILE profile)
{
    Bytes bytes;
    cmsUInt32Number size = 0;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile != nullptr)
        cmsCloseProfile(profile);
    return bytes;
}

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

Bytes RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* r, cmsToneCurve* g, cmsToneCurve* b)
{
    cmsToneCurve* curves[3] = {r, g, b};
    const Bytes bytes = SaveProfile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    for (cmsToneCurve* curve : {r, g, b})
        if (curve != curves[0] || curve == r)
            cmsFreeToneCurve(curve);
    return bytes;
}

// Adobe RGB (1998): its primaries and a gamma of 563/256.
Bytes AdobeRgb()
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    return RgbProfile(primaries, cmsBuildGamma(nullptr, 563.0 / 256.0), cmsBuildGamma(nullptr, 563.0 / 256.0),
                      cmsBuildGamma(nullptr, 563.0 / 256.0));
}

// Display P3: the P3 primaries, D65 and the sRGB curve.
Bytes DisplayP3()
{
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return RgbProfile(primaries, cmsBuildParametricToneCurve(nullptr, 4, srgbCurve),
                      cmsBuildParametricToneCurve(nullptr, 4, srgbCurve),
                      cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
}

// Adobe RGB primaries with three tabulated curves of `entries` points each:
// a profile of about 6 x entries bytes.
Bytes LargeRgb(int entries)
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> table(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i)
            table[size_t(i)] = cmsUInt16Number(65535.0 * std::pow(double(i) / (entries - 1), 1.8 + 0.2 * c) + 0.5);
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(entries), table.data());
    }
    return RgbProfile(primaries, curves[0], curves[1], curves[2]);
}

Bytes GreyGamma18()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    const Bytes bytes = SaveProfile(cmsCreateGrayProfile(&kD65, curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A scratch file's path; the files go when the test ends.
std::vector<std::string>& TempFiles()
{
    static std::vector<std::string> files;
    return files;
}

std::string Temp(const std::string& name)
{
    TempFiles().push_back(codecfix::Scratch("colour_" + name));
    return TempFiles().back();
}

struct SRemoveTempFiles : testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (const std::string& file : TempFiles())
            std::remove(file.c_str());
        TempFiles().clear();
    }
};
const bool kRemoveTempFiles = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SRemoveTempFiles);
    return true;
}();

bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool WritePpm(const std::string& path, const wxImage& image)
{
    std::string head = "P6\n" + std::to_string(image.GetWidth()) + " " + std::to_string(image.GetHeight()) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), image.GetData(), image.GetData() + size_t(image.GetWidth()) * image.GetHeight() * 3);
    return WriteBytes(path, bytes);
}

// Saturated colours (where the gamuts differ), a grey ramp and gradients.
wxImage ColourfulPicture(int w, int h)
{
    wxImage image(w, h, false);
    unsigned char* p = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            const int band = y * 4 / h;
            const int ramp = x * 255 / (w - 1);
            switch (band) {
            case 0: p[0] = 255, p[1] = (unsigned char)ramp, p[2] = 0; break;
            case 1: p[0] = 0, p[1] = 255, p[2] = (unsigned char)ramp; break;
            case 2: p[0] = p[1] = p[2] = (unsigned char)ramp; break;
            default: p[0] = (unsigned char)ramp, p[1] = (unsigned char)(255 - ramp), p[2] = (unsigned char)(y * 255 / h);
            }
        }
    return image;
}

Bytes Encode(const wxImage& image, wxBitmapType type, int pngType = 0)
{
    wxImage copy = image;
    if (pngType != 0)
        copy.SetOption(wxIMAGE_OPTION_PNG_FORMAT, pngType);
    wxMemoryOutputStream out;
    if (!copy.SaveFile(out, type))
        return Bytes();
    Bytes bytes(out.GetLength());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = (unsigned char)(v >> (24 - 8 * i));
}

uint32_t GetU32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes NoiseBytes(size_t n)
{
    TestRandom random(7);
    Bytes b(n);
    for (unsigned char& byte : b)
        byte = (unsigned char)random.Next();
    return b;
}

Bytes U32Bytes(uint32_t v)
{
    Bytes b(4);
    PutU32(b, 0, v);
    return b;
}

// A PNG with an iCCP chunk after its header: the name, method 0 and the
// deflated profile (or the given stream).
Bytes PngWithIccp(const Bytes& png, const Bytes& profile, const Bytes* rawStream = nullptr, bool badCrc = false)
{
    Bytes data = {'i', 'c', 'c', 0, 0};
    if (rawStream) {
        data.insert(data.end(), rawStream->begin(), rawStream->end());
    } else {
        uLongf size = compressBound(uLong(profile.size()));
        Bytes z(size);
        compress(z.data(), &size, profile.data(), uLong(profile.size()));
        data.insert(data.end(), z.begin(), z.begin() + long(size));
    }
    Bytes chunk = U32Bytes(uint32_t(data.size()));
    const char type[] = "iCCP";
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
    const Bytes sum = U32Bytes(uint32_t(crc) ^ (badCrc ? 1u : 0u));
    chunk.insert(chunk.end(), sum.begin(), sum.end());
    // After the signature and IHDR.
    Bytes out = png;
    out.insert(out.begin() + 33, chunk.begin(), chunk.end());
    return out;
}

// A JPEG with APP2 segments after its SOI: each piece with its sequence
// number and count as given.
struct SApp2
{
    Bytes data;
    int sequence;
    int count;
};
Bytes JpegWithApp2(const Bytes& jpeg, const std::vector<SApp2>& pieces)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const SApp2& piece : pieces) {
        const size_t length = 2 + 12 + 2 + piece.data.size();
        const unsigned char head[] = {0xFF, 0xE2, (unsigned char)(length >> 8), (unsigned char)length};
        out.insert(out.end(), head, head + 4);
        const char tag[] = "ICC_PROFILE";
        out.insert(out.end(), tag, tag + 12);
        out.push_back((unsigned char)piece.sequence);
        out.push_back((unsigned char)piece.count);
        out.insert(out.end(), piece.data.begin(), piece.data.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The profile cut into segments as an encoder cuts it.
std::vector<SApp2> App2Pieces(const Bytes& profile, size_t most = 65519)
{
    std::vector<SApp2> pieces;
    const int count = int((profile.size() + most - 1) / most);
    for (int i = 0; i < count; ++i) {
        const size_t at = size_t(i) * most;
        pieces.push_back({Bytes(profile.begin() + long(at), profile.begin() + long(std::min(profile.size(), at + most))),
                          i + 1, count});
    }
    return pieces;
}

// A plain uncompressed TIFF (little-endian, RGB or grey) with nothing but
// the pixels and, when a profile is given, an ICC tag written as given: its
// type, count and offset may lie. Other writers add chromaticity tags,
// which the lcms tool would take over a profile it is given.
struct STiffIcc
{
    uint16_t type = 7;
    uint32_t count = 0;       // 0: the profile's size
    uint32_t offset = 0;      // 0: where the profile is
};
Bytes PlainTiff(const wxImage& image, bool grey, const Bytes& profile, STiffIcc icc = STiffIcc())
{
    const uint32_t w = uint32_t(image.GetWidth());
    const uint32_t h = uint32_t(image.GetHeight());
    const uint32_t samples = grey ? 1 : 3;
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&b](uint32_t v) { b.push_back((unsigned char)v), b.push_back((unsigned char)(v >> 8)); };
    auto u32 = [&b, &u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t entries = profile.empty() ? 9 : 10;
    const uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
    const uint32_t profileAt = bitsAt + 6;
    const uint32_t pixelsAt = profileAt + uint32_t(profile.size());
    const uint32_t pixels = w * h * samples;
    u16(entries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, samples, grey ? 8 : bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, grey ? 1 : 2);
    entry(273, 4, 1, pixelsAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, h);
    entry(279, 4, 1, pixels);
    if (!profile.empty())
        entry(34675, icc.type, icc.count ? icc.count : uint32_t(profile.size()), icc.offset ? icc.offset : profileAt);
    u32(0);
    u16(8), u16(8), u16(8);
    b.insert(b.end(), profile.begin(), profile.end());
    const unsigned char* p = image.GetData();
    for (uint32_t i = 0; i < w * h; ++i, p += 3)
        b.insert(b.end(), p, p + samples);
    return b;
}

Bytes TiffWithIcc(const wxImage& image, const Bytes& profile, STiffIcc icc = STiffIcc())
{
    return PlainTiff(image, false, profile, icc);
}

wxImage Decode(const Bytes& bytes, bool managed, std::string* message = nullptr)
{
    Bytes copy = bytes;
    wxImage image;
    std::string said;
    wxLogNull quiet;
    if (!DecodeInThisProcess(image, copy.data(), int(copy.size()), said, EPictureKind::None, managed))
        return wxImage();
    if (message)
        *message = said;
    return image;
}

// The largest difference of a sample between two pictures of the same size; 256 when they differ in size.
int MaxDifference(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return 256;
    int most = 0;
    const size_t n = size_t(a.GetWidth()) * a.GetHeight() * 3;
    for (size_t i = 0; i < n; ++i)
        most = std::max(most, std::abs(int(a.GetData()[i]) - int(b.GetData()[i])));
    return most;
}

wxImage LoadFile(const std::string& path, wxBitmapType type)
{
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path, type);
    return image;
}

// What tificc makes of pixels in the given profile: the reference of every
// conversion (the same engine, driven by its own tool).
wxImage TificcReference(const wxImage& pixels, const std::string& profilePath, const std::string& name,
                        bool grey = false)
{
    const std::string tif = Temp(name + "_in.tif");
    const std::string out = Temp(name + "_out.tif");
    if (!WriteBytes(tif, PlainTiff(pixels, grey, Bytes())) ||
        !codecfix::Run("tificc -t0 '-i" + profilePath + "' '" + tif + "' '" + out + "'"))
        return wxImage();
    return LoadFile(out, wxBITMAP_TYPE_TIFF);
}

class ColourManageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"tificc", "jpgicc", "convert", "cjpeg", "cwebp", "avifenc", "heif-enc", "cjxl"})
            if (!codecfix::HasTool(tool))
                missing += std::string(" ") + tool;
    }
    void SetUp() override
    {
        if (!missing.empty())
            GTEST_SKIP() << "missing tools:" << missing;
    }
    static std::string missing;
};
std::string ColourManageTest::missing;

struct SProfileCase
{
    const char* name;
    Bytes (*make)();
};
const SProfileCase kProfiles[] = {{"adobe", AdobeRgb}, {"p3", DisplayP3}};

// One page in each container, made by that format's own encoder with the
// profile embedded (PNG by ImageMagick, which the others read it from).
struct SContainerCase
{
    const char* name;
    const char* command; // {src} the PPM, {png} the PNG with the profile, {icc} the profile, {out}
    EProfileFind (*find)(const unsigned char*, size_t, Bytes&);
};
const SContainerCase kContainers[] = {
    {"jpg", "cjpeg -icc {icc} -quality 95 {src} > {out}", FindJpegProfile},
    {"png", "cp {png} {out}", FindPngProfile},
    {"tif", "convert {src} -profile {icc} -compress none {out}", FindTiffProfile},
    {"webp", "cwebp -quiet -lossless -metadata icc {png} -o {out}", FindWebpProfile},
    {"avif", "avifenc -j 1 -s 10 -l --icc {icc} {png} {out}", FindIsoBmffProfile},
    {"heic", "heif-enc -L {png} -o {out}", FindIsoBmffProfile},
    // Lossless: the codec gives the profile of the pixels it decodes, which
    // for a lossy picture is not always the file's.
    {"jxl", "cjxl {png} {out} -d 0 --quiet", FindJxlProfile},
};

std::string Fill(std::string command, const std::map<std::string, std::string>& values)
{
    for (const auto& value : values) {
        const std::string key = "{" + value.first + "}";
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), "'" + value.second + "'");
    }
    return command;
}

struct SPage
{
    Bytes bytes;
    Bytes profile;
    std::string profilePath;
};

SPage MakePage(const SContainerCase& container, const SProfileCase& kind, const wxImage& source)
{
    SPage page;
    page.profile = kind.make();
    const std::string base = std::string(kind.name) + "_" + container.name;
    page.profilePath = Temp(base + ".icc");
    const std::string src = Temp(base + ".ppm");
    const std::string png = Temp(base + "_src.png");
    const std::string out = Temp(base + "." + container.name);
    if (page.profile.empty() || !WriteBytes(page.profilePath, page.profile) || !WritePpm(src, source) ||
        !codecfix::Run("convert '" + src + "' -profile '" + page.profilePath + "' '" + png + "'") ||
        !codecfix::Run(Fill(container.command, {{"src", src}, {"png", png}, {"icc", page.profilePath}, {"out", out}})))
        return SPage();
    page.bytes = codecfix::ReadBytes(out);
    return page;
}

// Each container's profile is found as its encoder wrote it, by the
// container's reader and by the search over every kind, and the reader of
// every other kind finds nothing in it.
TEST_F(ColourManageTest, EachContainerGivesItsProfile)
{
    const wxImage source = ColourfulPicture(48, 32);
    for (const SProfileCase& kind : kProfiles) {
        for (const SContainerCase& container : kContainers) {
            SCOPED_TRACE(std::string(kind.name) + " in " + container.name);
            const SPage page = MakePage(container, kind, source);
            ASSERT_FALSE(page.bytes.empty());
            Bytes found;
            ASSERT_EQ(container.find(page.bytes.data(), page.bytes.size(), found), EProfileFind::Found);
            EXPECT_EQ(found, page.profile);
            Bytes searched;
            EXPECT_EQ(FindEmbeddedProfile(page.bytes.data(), page.bytes.size(), searched), EProfileFind::Found);
            EXPECT_EQ(searched, found);
            for (const SContainerCase& other : kContainers) {
                Bytes none;
                if (other.find != container.find) {
                    EXPECT_EQ(other.find(page.bytes.data(), page.bytes.size(), none), EProfileFind::None)
                        << other.name;
                }
            }
        }
    }
}

// The profiles the lcms tools save from a JPEG and a TIFF (-s) are the ones
// found, also for a profile cut into several APP2 segments.
TEST_F(ColourManageTest, ProfilesMatchWhatTheLcmsToolsExtract)
{
    const wxImage source = ColourfulPicture(40, 24);
    const Bytes large = LargeRgb(30000);
    ASSERT_GT(large.size(), size_t(2 * 65519));
    const std::string largePath = Temp("large.icc");
    const std::string src = Temp("large.ppm");
    ASSERT_TRUE(WriteBytes(largePath, large));
    ASSERT_TRUE(WritePpm(src, source));
    struct SCase
    {
        const char* make; // {src}, {icc}, {out}
        const char* tool;
        const char* suffix;
    };
    const SCase cases[] = {{"cjpeg -icc {icc} {src} > {out}", "jpgicc", "jpg"},
                           {"convert {src} -profile {icc} {out}", "tificc", "tif"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::string out = Temp(std::string("large.") + c.suffix);
        const std::string saved = Temp(std::string("saved_") + c.suffix + ".icc");
        ASSERT_TRUE(codecfix::Run(Fill(c.make, {{"src", src}, {"icc", largePath}, {"out", out}})));
        ASSERT_TRUE(codecfix::Run(std::string(c.tool) + " '-s" + saved + "' '" + out + "' '" + Temp("converted") + "'"));
        const Bytes bytes = codecfix::ReadBytes(out);
        Bytes found;
        ASSERT_EQ(FindEmbeddedProfile(bytes.data(), bytes.size(), found), EProfileFind::Found);
        EXPECT_EQ(found, codecfix::ReadBytes(saved));
        EXPECT_EQ(found, large);
    }
}

// Managed pages in every container give the pixels tificc makes of the same
// page decoded unmanaged, for both profiles; unmanaged pages keep their
// pixels. The conversion really changes them: both profiles' gamuts are
// wider than sRGB's.
TEST_F(ColourManageTest, ConversionGivesTificcPixels)
{
    const wxImage source = ColourfulPicture(64, 48);
    for (const SProfileCase& kind : kProfiles) {
        for (const SContainerCase& container : kContainers) {
            SCOPED_TRACE(std::string(kind.name) + " in " + container.name);
            const SPage page = MakePage(container, kind, source);
            ASSERT_FALSE(page.bytes.empty());
            const wxImage plain = Decode(page.bytes, false);
            std::string message = "unset";
            const wxImage managed = Decode(page.bytes, true, &message);
            ASSERT_TRUE(plain.IsOk());
            ASSERT_TRUE(managed.IsOk());
            EXPECT_EQ(message, "");
            EXPECT_GT(MaxDifference(plain, managed), 8);
            const wxImage reference = TificcReference(plain, page.profilePath, std::string(kind.name) + container.name);
            ASSERT_TRUE(reference.IsOk());
            EXPECT_EQ(MaxDifference(managed, reference), 0);
        }
    }
}

// The lcms tools on the files themselves: tificc on the TIFF page gives
// exactly the managed pixels; jpgicc on the JPEG page re-encodes its result
// as JPEG (at quality 100, with the encoder's chroma subsampling), so its
// pixels are within a few steps, and far from the unmanaged ones.
TEST_F(ColourManageTest, LcmsToolsOnThePagesThemselves)
{
    const wxImage source = ToImage(SmoothPicture(64, 48));
    for (const SProfileCase& kind : kProfiles) {
        SCOPED_TRACE(kind.name);
        const SPage tiff = MakePage(kContainers[2], kind, source);
        ASSERT_FALSE(tiff.bytes.empty());
        const std::string tiffPath = Temp(std::string(kind.name) + "_page.tif");
        ASSERT_TRUE(WriteBytes(tiffPath, tiff.bytes));
        const std::string tiffOut = Temp(std::string(kind.name) + "_tificc.tif");
        ASSERT_TRUE(codecfix::Run("tificc -t0 '" + tiffPath + "' '" + tiffOut + "'"));
        EXPECT_EQ(MaxDifference(Decode(tiff.bytes, true), LoadFile(tiffOut, wxBITMAP_TYPE_TIFF)), 0);

        const SPage jpeg = MakePage(kContainers[0], kind, source);
        ASSERT_FALSE(jpeg.bytes.empty());
        const std::string jpegPath = Temp(std::string(kind.name) + "_page.jpg");
        ASSERT_TRUE(WriteBytes(jpegPath, jpeg.bytes));
        const std::string jpegOut = Temp(std::string(kind.name) + "_jpgicc.jpg");
        ASSERT_TRUE(codecfix::Run("jpgicc -t0 -q100 '" + jpegPath + "' '" + jpegOut + "'"));
        const wxImage tool = Decode(codecfix::ReadBytes(jpegOut), false);
        const wxImage managed = Decode(jpeg.bytes, true);
        EXPECT_LE(MaxDifference(managed, tool), 6);
        EXPECT_GT(MaxDifference(Decode(jpeg.bytes, false), tool), 12);
    }
}

// A grey page with a grey profile comes out as tificc makes it of the same
// grey pixels: grey again, in sRGB's curve.
TEST_F(ColourManageTest, GreyProfilesConvertGreyPages)
{
    const wxImage grey = ColourfulPicture(64, 16).ConvertToGreyscale();
    const Bytes profile = GreyGamma18();
    const std::string profilePath = Temp("grey.icc");
    ASSERT_TRUE(WriteBytes(profilePath, profile));
    const Bytes page = PngWithIccp(Encode(grey, wxBITMAP_TYPE_PNG, wxPNG_TYPE_GREY), profile);
    const wxImage managed = Decode(page, true);
    ASSERT_TRUE(managed.IsOk());
    EXPECT_GT(MaxDifference(managed, Decode(page, false)), 8);
    EXPECT_EQ(MaxDifference(managed, TificcReference(Decode(page, false), profilePath, "grey", true)), 0);
}

// Pages without a profile, and sRGB JPEG XL pages (the codec describes
// their colours, it makes no profile for them), keep their pixels.
TEST_F(ColourManageTest, PagesWithoutProfileAreUntouched)
{
    const wxImage source = ColourfulPicture(32, 24);
    const std::string png = Temp("plain.png");
    const std::string jxl = Temp("plain.jxl");
    ASSERT_TRUE(source.SaveFile(png, wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(codecfix::Run("cjxl '" + png + "' '" + jxl + "' -d 0 --quiet"));
    for (const Bytes& page : {Encode(source, wxBITMAP_TYPE_PNG), Encode(source, wxBITMAP_TYPE_JPEG),
                              Encode(source, wxBITMAP_TYPE_TIFF), codecfix::ReadBytes(jxl)}) {
        Bytes found;
        EXPECT_EQ(FindEmbeddedProfile(page.data(), page.size(), found), EProfileFind::None);
        std::string message = "unset";
        const wxImage managed = Decode(page, true, &message);
        ASSERT_TRUE(managed.IsOk());
        EXPECT_EQ(MaxDifference(managed, Decode(page, false)), 0);
        EXPECT_EQ(message, "");
    }
}

// Profiles made wrong in the ways a hostile file can: each leaves the page
// exactly as decoded, with a reason in the decoder's message.
TEST(ColourManage, DamagedLyingTruncatedAndHugeProfilesLeaveThePage)
{
    const Bytes good = AdobeRgb();
    ASSERT_GT(good.size(), size_t(200));
    auto changed = [&good](std::function<void(Bytes&)> change) {
        Bytes b = good;
        change(b);
        return b;
    };
    Bytes huge = good;
    huge.resize(kMaxProfileBytes + 1000, 0);
    PutU32(huge, 0, uint32_t(huge.size()));
    Bytes lab = SaveProfile(cmsCreateLab4Profile(nullptr));
    struct SCase
    {
        const char* what;
        Bytes profile;
        EColourOutcome outcome;
    };
    const SCase cases[] = {
        {"truncated: the header claims more than there is", Bytes(good.begin(), good.begin() + long(good.size() / 2)),
         EColourOutcome::Damaged},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 100), EColourOutcome::Damaged},
        {"claims a size below its header", changed([](Bytes& b) { PutU32(b, 0, 64); }), EColourOutcome::Damaged},
        {"no profile signature", changed([](Bytes& b) { b[36] = 'x'; }), EColourOutcome::Damaged},
        {"no tags", changed([](Bytes& b) { PutU32(b, 128, 0); }), EColourOutcome::Damaged},
        {"a million tags", changed([](Bytes& b) { PutU32(b, 128, 1000000); }), EColourOutcome::Damaged},
        {"a tag beyond the end", changed([](Bytes& b) { PutU32(b, 136, uint32_t(b.size()) + 10); }),
         EColourOutcome::Damaged},
        {"a tag whose size wraps", changed([](Bytes& b) { PutU32(b, 140, 0xFFFFFFF0u); }), EColourOutcome::Damaged},
        {"a tag inside the header", changed([](Bytes& b) { PutU32(b, 136, 16); }), EColourOutcome::Damaged},
        {"every tag's type unknown",
         changed([](Bytes& b) {
             for (uint32_t i = 0; i < GetU32(b, 128); ++i)
                 memcpy(&b[GetU32(b, 136 + 12 * i)], "junk", 4);
         }),
         EColourOutcome::Refused},
        {"noise", NoiseBytes(600), EColourOutcome::Damaged},
        {"larger than any profile taken", huge, EColourOutcome::TooLarge},
        {"Lab, not RGB", lab, EColourOutcome::NotRgb},
    };
    const wxImage source = ColourfulPicture(24, 16);
    const Bytes png = Encode(source, wxBITMAP_TYPE_PNG);
    const Bytes jpeg = Encode(source, wxBITMAP_TYPE_JPEG);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        wxImage image = source.Copy();
        EXPECT_EQ(ConvertProfileToSrgb(image, c.profile), c.outcome);
        EXPECT_EQ(MaxDifference(image, source), 0);
        for (const Bytes& page : {PngWithIccp(png, c.profile), JpegWithApp2(jpeg, App2Pieces(c.profile)),
                                  TiffWithIcc(source, c.profile)}) {
            wxImage decoded = Decode(page, false);
            ASSERT_TRUE(decoded.IsOk());
            wxImage converted = decoded.Copy();
            EXPECT_EQ(ConvertToSrgb(converted, page.data(), page.size()), c.outcome);
            std::string message;
            EXPECT_EQ(MaxDifference(Decode(page, true, &message), decoded), 0);
            EXPECT_FALSE(message.empty());
        }
    }
}

// Containers whose pieces of a good profile do not fit together: each
// leaves the page as decoded; pieces in another order are still one profile.
TEST(ColourManage, DamagedContainersLeaveThePage)
{
    const Bytes good = AdobeRgb();
    const wxImage source = ColourfulPicture(24, 16);
    const Bytes png = Encode(source, wxBITMAP_TYPE_PNG);
    const Bytes jpeg = Encode(source, wxBITMAP_TYPE_JPEG);
    const std::vector<SApp2> three = App2Pieces(good, good.size() / 3 + 1);
    ASSERT_EQ(three.size(), 3u);
    const Bytes a = three[0].data, b = three[1].data, c = three[2].data;
    Bytes deflated(compressBound(uLong(good.size())));
    uLongf deflatedSize = uLongf(deflated.size());
    compress(deflated.data(), &deflatedSize, good.data(), uLong(good.size()));
    deflated.resize(deflatedSize);
    const Bytes cut(deflated.begin(), deflated.begin() + long(deflated.size() / 2));
    const Bytes notZlib = NoiseBytes(200);
    const Bytes zeros(kMaxProfileBytes + 1, 0);
    Bytes bomb(compressBound(uLong(zeros.size())));
    uLongf bombSize = uLongf(bomb.size());
    compress(bomb.data(), &bombSize, zeros.data(), uLong(zeros.size()));
    bomb.resize(bombSize);
    const uint32_t tiffProfileAt = 8 + 2 + 10 * 12 + 4 + 6;
    struct SCase
    {
        const char* what;
        Bytes page;
        EColourOutcome outcome;
    };
    const SCase cases[] = {
        {"JPEG: pieces out of order", JpegWithApp2(jpeg, {{c, 3, 3}, {a, 1, 3}, {b, 2, 3}}), EColourOutcome::Converted},
        {"JPEG: the second of three missing", JpegWithApp2(jpeg, {{a, 1, 3}, {c, 3, 3}}), EColourOutcome::Damaged},
        {"JPEG: a piece twice", JpegWithApp2(jpeg, {{a, 1, 3}, {b, 2, 3}, {b, 2, 3}, {c, 3, 3}}),
         EColourOutcome::Damaged},
        {"JPEG: piece 0", JpegWithApp2(jpeg, {{a, 0, 3}, {b, 2, 3}, {c, 3, 3}}), EColourOutcome::Damaged},
        {"JPEG: counts that disagree", JpegWithApp2(jpeg, {{a, 1, 3}, {b, 2, 4}, {c, 3, 3}}), EColourOutcome::Damaged},
        {"JPEG: a number past the count", JpegWithApp2(jpeg, {{a, 1, 2}, {b, 3, 2}}), EColourOutcome::Damaged},
        {"JPEG: only empty pieces", JpegWithApp2(jpeg, {{{}, 1, 1}}), EColourOutcome::Damaged},
        {"PNG: check sum wrong", PngWithIccp(png, good, nullptr, true), EColourOutcome::Damaged},
        {"PNG: not deflate", PngWithIccp(png, good, &notZlib), EColourOutcome::Damaged},
        {"PNG: deflate cut short", PngWithIccp(png, good, &cut), EColourOutcome::Damaged},
        {"PNG: inflates past the largest profile", PngWithIccp(png, good, &bomb), EColourOutcome::TooLarge},
        {"TIFF: profile past the end", TiffWithIcc(source, good, {7, 0, 1u << 30}), EColourOutcome::Damaged},
        {"TIFF: count past the end", TiffWithIcc(source, good, {7, 1u << 20, 0}), EColourOutcome::Damaged},
        {"TIFF: count past the largest profile", TiffWithIcc(source, good, {7, 0xFFFFFFF0u, 0}),
         EColourOutcome::TooLarge},
        {"TIFF: not bytes", TiffWithIcc(source, good, {3, 0, 0}), EColourOutcome::Damaged},
        {"TIFF: fine", TiffWithIcc(source, good, {7, 0, tiffProfileAt}), EColourOutcome::Converted},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const wxImage decoded = Decode(c.page, false);
        ASSERT_TRUE(decoded.IsOk());
        wxImage converted = decoded.Copy();
        EXPECT_EQ(ConvertToSrgb(converted, c.page.data(), c.page.size()), c.outcome);
        std::string message;
        const wxImage managed = Decode(c.page, true, &message);
        if (c.outcome == EColourOutcome::Converted) {
            EXPECT_GT(MaxDifference(managed, decoded), 8);
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(MaxDifference(managed, decoded), 0);
            EXPECT_FALSE(message.empty());
        }
    }
}

// Every container cut short at every length: the profile is found whole or
// not at all, and nothing is read past the end (each prefix is a block of
// its own, so a sanitizer sees a read past it).
TEST_F(ColourManageTest, TruncatedFilesGiveTheWholeProfileOrNone)
{
    const wxImage source = ColourfulPicture(24, 16);
    for (const SContainerCase& container : kContainers) {
        SCOPED_TRACE(container.name);
        const SPage page = MakePage(container, kProfiles[0], source);
        ASSERT_FALSE(page.bytes.empty());
        Bytes whole;
        ASSERT_EQ(FindEmbeddedProfile(page.bytes.data(), page.bytes.size(), whole), EProfileFind::Found);
        for (size_t n = 0; n < page.bytes.size(); ++n) {
            std::unique_ptr<unsigned char[]> prefix(new unsigned char[n]);
            memcpy(prefix.get(), page.bytes.data(), n);
            Bytes found;
            const EProfileFind result = FindEmbeddedProfile(prefix.get(), n, found);
            if (result == EProfileFind::Found)
                ASSERT_EQ(found, whole) << n;
            else
                ASSERT_TRUE(found.empty()) << n;
            ASSERT_NE(result, EProfileFind::TooLarge) << n;
        }
    }
}

// Through the decoder processes: the order's flag converts the picture
// before it is fitted, so the fitted copy is the managed picture's; the
// same entry asked for again without the flag (the decoder keeps the last
// picture) comes back unmanaged; a damaged profile answers ok, unmanaged,
// with the reason in the answer's message.
TEST(ColourManageEngine, OrdersCarryTheFlagAndFittedCopiesAreConverted)
{
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    const wxImage source = ColourfulPicture(120, 80);
    const Bytes page = JpegWithApp2(Encode(source, wxBITMAP_TYPE_JPEG), App2Pieces(DisplayP3()));
    Bytes lying = DisplayP3();
    PutU32(lying, 0, uint32_t(lying.size() + 4096));
    const Bytes damaged = JpegWithApp2(Encode(source, wxBITMAP_TYPE_JPEG), App2Pieces(lying));
    struct SCase
    {
        const Bytes* page;
        bool managed;
        bool converted;
    };
    const SCase cases[] = {{&page, true, true}, {&page, false, false}, {&page, true, true}, {&damaged, true, false}};
    uint64_t tag = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(tag);
        SDecodeOrder order;
        order.tag = ++tag;
        order.bytes = c.page->data();
        order.size = c.page->size();
        order.fitArea = wxSize(60, 60);
        order.colourManaged = c.managed;
        SDecodeAnswer answer;
        ASSERT_TRUE(engine.DecodeNow(order, answer));
        ASSERT_TRUE(answer.ok);
        wxImage expected = Decode(*c.page, c.converted);
        ASSERT_TRUE(expected.IsOk());
        EXPECT_EQ(MaxDifference(answer.image, expected), 0);
        int w = 0;
        int h = 0;
        ASSERT_TRUE(ComputeFitSize(120, 80, 60, 60, &w, &h));
        wxImage fit;
        ASSERT_TRUE(Resize(expected, fit, w, h));
        EXPECT_EQ(MaxDifference(answer.fitImage, fit), 0);
        EXPECT_EQ(answer.message.empty(), c.page == &page);
        if (c.managed && c.converted) {
            EXPECT_GT(MaxDifference(answer.image, Decode(*c.page, false)), 8);
        }
    }
}

} // namespace
