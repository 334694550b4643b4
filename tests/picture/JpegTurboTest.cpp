// TurboJPEG against the toolkit's JPEG loader: over every kind of JPEG a real
// encoder makes, the pixels must be identical, and what TurboJPEG cannot give
// identically must be left to the toolkit.
#include "ImageDecode.h"
#include "JpegTurbo.h"
#include "PictureTestSupport.h"
#include "../common/TestFiles.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps test processes that run side by side apart. Within one process a name gives
// the same path again, so Encode removes its files before it returns.
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "jpeg_turbo_" + std::to_string(getpid()) + "_" + name;
}

// Writes a binary PPM: a text header, then the raw RGB bytes. A full disk may show only when
// buffered data is flushed, so the result of fclose counts too. It stands first in the return
// expression so that the file is closed even after a short write.
bool WritePpm(const std::string& path, const RgbPicture& p)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    const bool ok = fwrite(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    return fclose(f) == 0 && ok;
}

// Texture and gradients, so that every subsampling and the DCT show.
RgbPicture Scene(int w, int h)
{
    RgbPicture p = SmoothPicture(w, h);
    const RgbPicture noise = NoisePicture(w, h, uint32_t(w * 31 + h));
    // Dividing by 3 turns the byte index into a pixel index, so all three channels of every
    // seventh pixel come from the noise: bytes 21, 22 and 23 belong to pixel 7 and are replaced
    // together.
    for (size_t i = 0; i < p.pixels.size(); ++i)
        if ((i / 3) % 7 == 0)
            p.pixels[i] = noise.pixels[i];
    return p;
}

// The picture as encoded by a real encoder: tool is "cjpeg" (libjpeg-turbo)
// or "convert" (ImageMagick), options its command-line options.
std::vector<unsigned char> Encode(const RgbPicture& p, const std::string& tool, const std::string& options)
{
    const std::string in = TempPath("in.ppm");
    const std::string out = TempPath("out.jpg");
    if (!WritePpm(in, p))
        return {};
    // cjpeg takes its options first and the input last; convert must read the input before its
    // options can act on it. The jpg: prefix sets the output format.
    const std::string command = tool == "cjpeg" ? "cjpeg " + options + " -outfile '" + out + "' '" + in + "'"
                                                : "convert '" + in + "' " + options + " 'jpg:" + out + "'";
    std::vector<unsigned char> bytes;
    // A tool that is missing or fails gives a non-zero status and leaves bytes empty, which the
    // callers assert against. The scratch files are removed either way.
    if (std::system(command.c_str()) == 0)
        bytes = testfiles::ReadFile(out);
    remove(in.c_str());
    remove(out.c_str());
    return bytes;
}

// The reference decode. The type is detected from the content, and log messages are silenced
// because damaged input is loaded here too. A failed load shows only as an image that is not OK,
// so callers must check it.
wxImage ToolkitLoad(const std::vector<unsigned char>& bytes)
{
    wxLogNull quiet;
    wxImage image;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    image.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
    return image;
}

// Both images must be OK and of equal size before memcmp runs, since the length comes from the
// first image alone. For alpha only its presence is compared, not its values.
bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() && a.HasAlpha() == b.HasAlpha() &&
           memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

struct SJpegCase
{
    const char* name;
    int width;
    int height;
    const char* tool;
    const char* options;
};

// 96x64 fills whole coding units, while the odd sizes leave partial ones at the right and bottom
// edges. At 33x17 with 2x2 sampling the units are 16x16, so 3 columns by 2 rows are coded and the
// last of each is mostly padding.
const SJpegCase kTurboCases[] = {
    {"baseline 4:2:0", 96, 64, "cjpeg", "-quality 85 -sample 2x2"},
    {"progressive", 96, 64, "cjpeg", "-progressive -sample 2x2"},
    {"grey", 96, 64, "cjpeg", "-grayscale"},
    {"4:2:2", 96, 64, "cjpeg", "-sample 2x1"},
    {"4:4:4", 96, 64, "cjpeg", "-sample 1x1 -quality 95"},
    {"4:4:0", 96, 64, "cjpeg", "-sample 1x2"},
    {"4:1:1", 96, 64, "cjpeg", "-sample 4x1"},
    {"restart every row", 96, 64, "cjpeg", "-restart 1 -sample 2x2"},
    {"restart every 3 blocks", 96, 64, "cjpeg", "-restart 3B"},
    {"odd size 4:2:0", 33, 17, "cjpeg", "-sample 2x2"},
    {"odd size 4:2:2 progressive", 1001, 7, "cjpeg", "-sample 2x1 -progressive"},
    {"one pixel", 1, 1, "cjpeg", ""},
    {"odd size grey", 15, 31, "cjpeg", "-grayscale -progressive"},
    {"optimised tables", 50, 50, "cjpeg", "-optimize"},
    {"arithmetic coding", 50, 50, "cjpeg", "-arithmetic"},
    {"RGB colour space", 40, 24, "cjpeg", "-rgb"},
    {"ImageMagick baseline", 77, 45, "convert", "-quality 90"},
    {"ImageMagick 4:4:4 progressive", 77, 45, "convert", "-sampling-factor 1x1 -interlace JPEG"},
};

class JpegTurboIdentical : public testing::TestWithParam<SJpegCase>
{
};

// The toolkit's own result is asserted before TurboJPEG runs, so a broken encoder or fixture is
// told apart from a refusal by DecodeJpegWithTurbo.
TEST_P(JpegTurboIdentical, SamePixelsAsTheToolkit)
{
    const SJpegCase& c = GetParam();
    const std::vector<unsigned char> bytes = Encode(Scene(c.width, c.height), c.tool, c.options);
    ASSERT_FALSE(bytes.empty()) << c.name;
    const wxImage toolkit = ToolkitLoad(bytes);
    ASSERT_TRUE(toolkit.IsOk()) << c.name;
    wxImage turbo;
    ASSERT_TRUE(DecodeJpegWithTurbo(turbo, bytes.data(), int(bytes.size()))) << c.name;
    EXPECT_TRUE(SamePixels(turbo, toolkit)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Encoders, JpegTurboIdentical, testing::ValuesIn(kTurboCases),
                         [](const testing::TestParamInfo<SJpegCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so
                             // "4:2:2" becomes "4_2_2". Names in the table must stay distinct
                             // after this replacement, or the suite cannot be registered.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Left to the toolkit: what TurboJPEG cannot give identically or at all.
TEST(JpegTurbo, LeavesOtherPicturesToTheToolkit)
{
    const RgbPicture scene = Scene(200, 150);
    std::vector<unsigned char> cmyk = Encode(scene, "convert", "-colorspace CMYK");
    ASSERT_FALSE(cmyk.empty());
    std::vector<unsigned char> truncated = Encode(scene, "cjpeg", "");
    ASSERT_GT(truncated.size(), 200u);
    // Half the file keeps the headers but loses coded data, so the size can still be read while
    // the pixels run out. The toolkit accepts such a picture, as the second loop asserts.
    truncated.resize(truncated.size() / 2);
    std::vector<unsigned char> notJpeg = {'G', 'I', 'F', '8', '9', 'a'};
    for (const auto* bytes : {&cmyk, &truncated, &notJpeg}) {
        wxImage turbo;
        EXPECT_FALSE(DecodeJpegWithTurbo(turbo, bytes->data(), int(bytes->size())));
        // A refusal must leave the image empty, with no partly decoded picture for a caller to
        // take as a result.
        EXPECT_FALSE(turbo.IsOk());
    }
    // The decode the decoders run hands them to the toolkit: same pixels,
    // CMYK converted, the truncated picture filled in as the toolkit does.
    for (const auto* bytes : {&cmyk, &truncated}) {
        const wxImage toolkit = ToolkitLoad(*bytes);
        ASSERT_TRUE(toolkit.IsOk());
        wxImage decoded;
        std::string message;
        wxLogNull quiet;
        // The decode takes a non-const buffer, hence the cast. The toolkit's picture is the
        // reference again, so the fallback has to match it even in the part that was filled in for
        // the missing data.
        ASSERT_TRUE(DecodeInThisProcess(decoded, const_cast<unsigned char*>(bytes->data()), int(bytes->size()),
                                        message));
        EXPECT_TRUE(SamePixels(decoded, toolkit));
    }
}

} // namespace
