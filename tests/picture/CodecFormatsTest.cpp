// The decoders of the codec libraries' formats against the libraries' own
// reference decoders, on pictures their own encoders make at test time: odd
// sizes, alpha, grey, 16 bits. Each picture is decoded twice, in this
// process and through a sandboxed decoder process, which must agree.
#include "CodecFixtures.h"
#include "ImageDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using codecfix::Rgba;

struct CodecCase
{
    const char* name;
    const char* encoder;   // the tool that makes the file
    const char* reference; // the reference decoder
    int width, height, channels, maxval;
    // {pam} and {png}: the source; {file}: the encoded picture; {ref}: the
    // reference decoder's output, named refName.
    const char* encode;
    const char* decode;
    const char* refName;
    // 0 where the same library decodes both ways to the same format;
    // otherwise the largest difference a conversion step explains.
    int tolerance;
};

std::string Fill(std::string command, const std::string& key, const std::string& value)
{
    for (size_t at = command.find(key); at != std::string::npos; at = command.find(key, at + value.size()))
        command.replace(at, key.size(), "'" + value + "'");
    return command;
}

Rgba FromImage(const wxImage& image)
{
    Rgba out;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.hasAlpha = image.HasAlpha();
    out.pixels.assign(size_t(out.width) * out.height * 4, 255);
    for (size_t i = 0; i < size_t(out.width) * out.height; ++i) {
        std::copy_n(image.GetData() + i * 3, 3, &out.pixels[i * 4]);
        if (out.hasAlpha)
            out.pixels[i * 4 + 3] = image.GetAlpha()[i];
    }
    return out;
}

// The largest difference of any sample; a picture without alpha counts as
// opaque.
int MaxDifference(const Rgba& a, const Rgba& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

class CodecFormat : public testing::TestWithParam<CodecCase>
{
};

TEST_P(CodecFormat, DecodesLikeItsReference)
{
    const CodecCase& c = GetParam();
    for (const char* tool : {c.encoder, c.reference})
        if (!codecfix::HasTool(tool))
            GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    const std::string stem = std::string(c.name) + "_";
    const std::string pam = codecfix::Scratch(stem + "source.pam");
    const std::string png = codecfix::Scratch(stem + "source.png");
    const std::string file = codecfix::Scratch(stem + "picture");
    const std::string ref = codecfix::Scratch(stem + c.refName);
    ASSERT_TRUE(codecfix::WriteSource(codecfix::MakeSource(c.width, c.height, c.channels, c.maxval), pam, png));
    std::string encode = Fill(Fill(Fill(c.encode, "{pam}", pam), "{png}", png), "{file}", file);
    ASSERT_TRUE(codecfix::Run(encode)) << encode;
    std::vector<unsigned char> bytes = codecfix::ReadBytes(file);
    const std::string decode = Fill(Fill(Fill(c.decode, "{file}", file), "{ref}", ref), "{pam}", pam);
    ASSERT_TRUE(codecfix::Run(decode)) << decode;
    Rgba expected;
    ASSERT_TRUE(codecfix::ReadPicture(ref, expected));
    for (const std::string& path : {pam, png, file, ref})
        remove(path.c_str());

    wxImage here;
    std::string message;
    ASSERT_TRUE(DecodeInThisProcess(here, bytes.data(), int(bytes.size()), message)) << message;
    const Rgba got = FromImage(here);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    EXPECT_LE(MaxDifference(got, expected), c.tolerance);

    wxImage there;
    ASSERT_TRUE(DecodeEntryImage(there, bytes.data(), int(bytes.size())));
    const Rgba sandboxed = FromImage(there);
    EXPECT_EQ(sandboxed.hasAlpha, got.hasAlpha);
    EXPECT_EQ(sandboxed.pixels, got.pixels);
}

const CodecCase kCases[] = {
    // WebP: libwebp decodes both ways, into RGB(A) with the same upsampling.
    {"WebpLossy", "cwebp", "dwebp", 33, 17, 3, 255, "cwebp -quiet -q 75 {png} -o {file}", "dwebp {file} -pam -o {ref}",
     "ref.pam", 0},
    {"WebpLossyAlpha", "cwebp", "dwebp", 31, 19, 4, 255, "cwebp -quiet -q 60 -alpha_q 50 {png} -o {file}",
     "dwebp {file} -pam -o {ref}", "ref.pam", 0},
    {"WebpLosslessAlpha", "cwebp", "dwebp", 29, 23, 4, 255, "cwebp -quiet -lossless {png} -o {file}",
     "dwebp {file} -pam -o {ref}", "ref.pam", 0},
    {"WebpLosslessGrey", "cwebp", "dwebp", 15, 9, 1, 255, "cwebp -quiet -lossless {png} -o {file}",
     "dwebp {file} -pam -o {ref}", "ref.pam", 0},
    // dwebp reads no animation: the first frame of a lossless one is the
    // source itself.
    {"WebpAnimatedFirstFrame", "img2webp", "img2webp", 21, 13, 3, 255,
     "convert {png} -negate {file}.png && img2webp -lossless {png} {file}.png -o {file}", "cp {pam} {ref}",
     "ref.pam", 0},
    // AVIF: libavif decodes both ways and converts YUV to 8-bit RGB by its
    // defaults, also for 10 and 12 bits.
    {"Avif420", "avifenc", "avifdec", 33, 17, 3, 255, "avifenc -j 1 -s 10 -y 420 {png} {file}",
     "avifdec -d 8 {file} {ref}", "ref.png", 0},
    {"Avif422TenBits", "avifenc", "avifdec", 31, 19, 3, 65535, "avifenc -j 1 -s 10 -d 10 -y 422 {png} {file}",
     "avifdec -d 8 {file} {ref}", "ref.png", 0},
    {"Avif444TwelveBitsAlpha", "avifenc", "avifdec", 27, 15, 4, 65535, "avifenc -j 1 -s 10 -d 12 -y 444 {png} {file}",
     "avifdec -d 8 {file} {ref}", "ref.png", 0},
    {"AvifMonochromeAlpha", "avifenc", "avifdec", 17, 11, 2, 255, "avifenc -j 1 -s 10 -y 400 {png} {file}",
     "avifdec -d 8 {file} {ref}", "ref.png", 0},
    {"AvifSequenceFirstFrame", "avifenc", "avifdec", 19, 9, 3, 255,
     "convert {png} -negate {file}.png && avifenc -j 1 -s 10 {png} {file}.png {file}", "avifdec -d 8 {file} {ref}",
     "ref.png", 0},
    // JPEG XL: libjxl decodes both ways and rounds to 8 bits itself.
    {"JxlLosslessAlpha", "cjxl", "djxl", 29, 23, 4, 255, "cjxl {pam} {file} -d 0 -e 1",
     "djxl {file} {ref} --bits_per_sample=8", "ref.png", 0},
    // djxl asked for 8 bits of this one writes wrong colours; its 16 bits,
    // rounded here, are a level off where the two roundings part.
    {"JxlLossySixteenBits", "cjxl", "djxl", 33, 17, 3, 65535, "cjxl {pam} {file} -d 1 -e 3", "djxl {file} {ref}",
     "ref.ppm", 1},
    {"JxlGreyProgressive", "cjxl", "djxl", 15, 9, 1, 255, "cjxl {pam} {file} -d 1 -e 3 -p",
     "djxl {file} {ref} --bits_per_sample=8", "ref.png", 0},
    // djxl shows the last frame; the first frame of a lossless animation is
    // the first frame of the GIF it was made from (frames of no duration
    // would be drawn into the next one).
    {"JxlAnimationFirstFrame", "cjxl", "convert", 21, 13, 3, 255,
     "convert -delay 10 {png} \\( {png} -negate \\) -loop 0 {file}.gif && cjxl {file}.gif {file} -d 0 -e 1",
     "convert {file}.gif[0] {ref}", "ref.pam", 0},
    // HEIF: libheif decodes both ways, with its own YUV to RGB conversion.
    {"HeicOddSize", "heif-enc", "heif-convert", 33, 17, 3, 255, "heif-enc -q 80 {png} -o {file}.heic && mv {file}.heic {file}",
     "heif-convert {file} {ref}", "ref.png", 0},
    {"HeicAlpha", "heif-enc", "heif-convert", 30, 18, 4, 255, "heif-enc -q 80 {png} -o {file}.heic && mv {file}.heic {file}",
     "heif-convert {file} {ref}", "ref.png", 0},
    // JPEG 2000: OpenJPEG decodes both ways; both round to 8 bits the same
    // way (the reference keeps 16 bits, which this test rounds).
    {"Jp2Lossless", "opj_compress", "opj_decompress", 33, 17, 3, 255,
     "opj_compress -n 2 -i {pam} -o {file}.jp2 && cp {file}.jp2 {file}", "opj_decompress -i {file}.jp2 -o {ref}",
     "ref.pnm", 0},
    {"Jp2LossyAlpha", "opj_compress", "opj_decompress", 31, 19, 4, 255,
     "opj_compress -n 2 -r 8 -i {pam} -o {file}.jp2 && cp {file}.jp2 {file}", "opj_decompress -i {file}.jp2 -o {ref}",
     "ref.pnm", 0},
    {"J2kGreySixteenBits", "opj_compress", "opj_decompress", 17, 11, 1, 65535,
     "opj_compress -n 2 -i {pam} -o {file}.j2k && cp {file}.j2k {file}", "opj_decompress -i {file}.j2k -o {ref}",
     "ref.pnm", 0},
};

INSTANTIATE_TEST_SUITE_P(Codecs, CodecFormat, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

} // namespace
