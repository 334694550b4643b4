// Pictures of the codec libraries' formats that are damaged or lie, made from
// their own encoders' output: truncated at many offsets, bytes flipped, a
// header claiming 60000 x 60000 pixels, an AVIF or HEIF item of no size or
// of a huge one. Each fails as one page does, in a decoder process and in
// this one: no decoder dies or runs out of time, no sanitizer report, and
// nothing near the claimed size is allocated.

#include <gtest/gtest.h>

#include <string>

#include <wx/image.h>

#include "CodecFixtures.h"
#include "DecoderEngine.h"
#include "HostileKit.h"
#include "ImageDecode.h"

#include <jxl/decode.h>

using hostile::Bytes;

namespace {

struct CodecCase
{
    const char* name;
    const char* tool;
    int channels;
    const char* encode; // {pam}, {png}: the source; {file}: the picture
};

const CodecCase kCodecs[] = {
    {"WebpLossyAlpha", "cwebp", 4, "cwebp -quiet -q 70 {png} -o {file}"},
    {"WebpLosslessAlpha", "cwebp", 4, "cwebp -quiet -lossless {png} -o {file}"},
    {"Avif", "avifenc", 4, "avifenc -j 1 -s 10 {png} {file}.avif && mv {file}.avif {file}"},
    {"Jxl", "cjxl", 3, "cjxl {pam} {file} -d 1 -e 3"},
    {"Heic", "heif-enc", 3, "heif-enc {png} -o {file}.heic && mv {file}.heic {file}"},
    {"Jp2", "opj_compress", 4, "opj_compress -n 2 -i {pam} -o {file}.jp2 && mv {file}.jp2 {file}"},
    {"J2k", "opj_compress", 3, "opj_compress -n 2 -r 10 -i {pam} -o {file}.j2k && mv {file}.j2k {file}"},
};

// The picture, 23 x 13; empty when the tool is missing or fails.
Bytes Encode(const CodecCase& c)
{
    if (!codecfix::HasTool(c.tool))
        return Bytes();
    const std::string stem = hostile::ScratchDir() + "/" + c.name;
    const std::string pam = stem + ".pam";
    const std::string png = stem + ".png";
    const std::string file = stem + ".picture";
    if (!codecfix::WriteSource(codecfix::MakeSource(23, 13, c.channels, 255), pam, png))
        return Bytes();
    std::string command = c.encode;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{pam}", pam}, {"{png}", png}, {"{file}", file}})
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), "'" + value + "'");
    return codecfix::Run(command) ? codecfix::ReadBytes(file) : Bytes();
}

// A decode of bytes that may fail but only as a picture does, in both places.
void ExpectCleanOutcome(CDecoderEngine& engine, Bytes bytes, const std::string& what)
{
    SDecodeOrder order;
    order.bytes = bytes.data();
    order.size = bytes.size();
    order.fitArea = wxSize(40, 30);
    SDecodeAnswer answer;
    if (!engine.DecodeNow(order, answer)) {
        EXPECT_EQ(answer.failure, EDecodeFailure::Undecodable) << what << " status " << answer.decoderStatus;
    }
    wxImage image;
    std::string message;
    if (DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message)) {
        EXPECT_TRUE(image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0) << what;
    }
}

class HostileCodec : public testing::TestWithParam<CodecCase>
{
};

TEST_P(HostileCodec, TruncatedAndFlippedFailCleanly)
{
    const CodecCase& c = GetParam();
    const Bytes whole = Encode(c);
    if (whole.empty())
        GTEST_SKIP() << c.tool << " is missing (scripts/setup installs it)";
    hostile::CStderrCapture capture;
    CDecoderEngine engine;
    engine.SetTimeLimit(5);
    ASSERT_TRUE(engine.Start(1));
    // Every offset in the headers, then 40 spread over the rest.
    std::vector<size_t> cuts;
    for (size_t at = 0; at < std::min<size_t>(whole.size(), 96); ++at)
        cuts.push_back(at);
    for (size_t i = 0; i < 40; ++i)
        cuts.push_back(96 + (whole.size() - 96) * i / 40);
    for (size_t cut : cuts)
        if (cut < whole.size())
            ExpectCleanOutcome(engine, Bytes(whole.begin(), whole.begin() + long(cut)),
                               "cut at " + std::to_string(cut));
    // One byte turned over at a time, across the whole file.
    const size_t step = std::max<size_t>(1, whole.size() / 120);
    for (size_t at = 0; at < whole.size(); at += step) {
        Bytes flipped = whole;
        flipped[at] ^= 0xFF;
        ExpectCleanOutcome(engine, flipped, "flipped at " + std::to_string(at));
    }
    engine.Stop();
    const std::string printed = capture.Text();
    EXPECT_FALSE(hostile::HasSanitizerReport(printed)) << printed;
}

INSTANTIATE_TEST_SUITE_P(Codecs, HostileCodec, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

void Put24Le(Bytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
    b[at + 2] = static_cast<unsigned char>(v >> 16);
}

void Put32Be(Bytes& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

uint64_t GetBe(const Bytes& b, size_t at, size_t size)
{
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v = v << 8 | b[at + i];
    return v;
}

void PutBe(Bytes& b, size_t at, size_t size, uint64_t v)
{
    for (size_t i = 0; i < size; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * (size - 1 - i)));
}

// The image spatial extent property of the first item: width and height.
bool ClaimIspe(Bytes& b, uint64_t width, uint64_t height)
{
    const size_t box = hostile::Find(b, "ispe");
    if (box == std::string::npos || box + 16 > b.size())
        return false;
    Put32Be(b, box + 8, width);
    Put32Be(b, box + 12, height);
    return true;
}

// The length of the first extent of the first item in the item location box.
bool ClaimExtentLength(Bytes& b, uint64_t length)
{
    size_t at = hostile::Find(b, "iloc");
    if (at == std::string::npos || at + 12 > b.size())
        return false;
    at += 4;
    const unsigned version = b[at];
    at += 4;
    const size_t offsetSize = b[at] >> 4, lengthSize = b[at] & 15, baseSize = b[at + 1] >> 4;
    const size_t indexSize = version >= 1 ? (b[at + 1] & 15) : 0;
    at += 2;
    const size_t idSize = version < 2 ? 2 : 4;
    at += idSize;                         // item count
    at += idSize;                         // the first item's id
    at += version >= 1 ? 2 : 0;           // construction method
    at += 2 + baseSize;                   // data reference index, base offset
    at += 2;                              // extent count
    at += indexSize + offsetSize;         // extent index, offset
    if (lengthSize == 0 || at + lengthSize > b.size())
        return false;
    EXPECT_GT(GetBe(b, at, lengthSize), 0u);
    PutBe(b, at, lengthSize, lengthSize == 4 ? std::min<uint64_t>(length, 0xFFFFFFFF) : length);
    return true;
}

// VP8X's canvas: 24-bit width - 1 and height - 1 at 24.
bool ClaimWebpCanvas(Bytes& b, unsigned width, unsigned height)
{
    if (b.size() < 30 || std::string(b.begin() + 12, b.begin() + 16) != "VP8X")
        return false;
    Put24Le(b, 24, width - 1);
    Put24Le(b, 27, height - 1);
    return true;
}

// SIZ: the reference grid and one tile of the same size.
bool ClaimSiz(Bytes& b, unsigned width, unsigned height)
{
    const size_t siz = hostile::Find(b, std::string("\xFF\x51", 2));
    if (siz == std::string::npos || siz + 24 > b.size())
        return false;
    Put32Be(b, siz + 6, width);
    Put32Be(b, siz + 10, height);
    Put32Be(b, siz + 14, 0);
    Put32Be(b, siz + 18, 0);
    Put32Be(b, siz + 22, width);
    Put32Be(b, siz + 26, height);
    return true;
}

// A bare JPEG XL codestream whose size header says width x height and whose
// image header takes every default, then noise.
Bytes JxlClaiming(unsigned width, unsigned height)
{
    Bytes b = {0xFF, 0x0A};
    unsigned bitsUsed = 0;
    auto bits = [&](uint64_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bitsUsed) {
            if (bitsUsed % 8 == 0)
                b.push_back(0);
            b.back() |= static_cast<unsigned char>(((value >> i) & 1) << (bitsUsed % 8));
        }
    };
    bits(0, 1);                       // not small
    bits(3, 2), bits(height - 1, 30); // height: the 30-bit form
    bits(0, 3);                       // no ratio: the width follows
    bits(3, 2), bits(width - 1, 30);
    bits(1, 1);                       // all image metadata default
    for (int i = 0; i < 64; ++i)
        b.push_back(static_cast<unsigned char>(i * 37));
    return b;
}

struct SLie
{
    const char* name;
    size_t codec; // index into kCodecs; npos: made here
    bool (*lie)(Bytes&);
    // The library takes the size from the coded picture, which is whole: it
    // may decode, at that size.
    bool mayDecode = false;
};

const SLie kLies[] = {
    {"WebpCanvas60000", 0, [](Bytes& b) { return ClaimWebpCanvas(b, 60000, 60000); }},
    {"AvifExtent60000", 2, [](Bytes& b) { return ClaimIspe(b, 60000, 60000); }},
    {"AvifNoSize", 2, [](Bytes& b) { return ClaimIspe(b, 0, 0); }},
    {"AvifItemOfNoBytes", 2, [](Bytes& b) { return ClaimExtentLength(b, 0); }},
    {"AvifHugeItem", 2, [](Bytes& b) { return ClaimExtentLength(b, 0xFFFFFFF0); }},
    {"Jxl60000", std::string::npos, nullptr},
    {"HeicExtent60000", 4, [](Bytes& b) { return ClaimIspe(b, 60000, 60000); }},
    {"HeicNoSize", 4, [](Bytes& b) { return ClaimIspe(b, 0, 0); }, true},
    {"HeicItemOfNoBytes", 4, [](Bytes& b) { return ClaimExtentLength(b, 0); }},
    {"HeicHugeItem", 4, [](Bytes& b) { return ClaimExtentLength(b, 0xFFFFFFF0); }},
    {"Jp2Grid60000", 5, [](Bytes& b) { return ClaimSiz(b, 60000, 60000); }},
    {"J2kGrid60000", 6, [](Bytes& b) { return ClaimSiz(b, 60000, 60000); }},
};

class HostileCodecLie : public testing::TestWithParam<SLie>
{
};

TEST_P(HostileCodecLie, FailsWithoutAllocatingTheClaim)
{
    const SLie& lie = GetParam();
    Bytes bytes;
    if (lie.codec == std::string::npos) {
        bytes = JxlClaiming(60000, 60000);
        // The library takes the header as it stands: the refusal is ours.
        JxlDecoder* decoder = JxlDecoderCreate(nullptr);
        ASSERT_EQ(JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO), JXL_DEC_SUCCESS);
        ASSERT_EQ(JxlDecoderSetInput(decoder, bytes.data(), bytes.size()), JXL_DEC_SUCCESS);
        EXPECT_EQ(JxlDecoderProcessInput(decoder), JXL_DEC_BASIC_INFO);
        JxlBasicInfo info;
        EXPECT_EQ(JxlDecoderGetBasicInfo(decoder, &info), JXL_DEC_SUCCESS);
        EXPECT_EQ(info.xsize, 60000u);
        EXPECT_EQ(info.ysize, 60000u);
        JxlDecoderDestroy(decoder);
    } else {
        bytes = Encode(kCodecs[lie.codec]);
        if (bytes.empty())
            GTEST_SKIP() << kCodecs[lie.codec].tool << " is missing (scripts/setup installs it)";
        ASSERT_TRUE(lie.lie(bytes)) << "the encoder's layout is not the expected one";
    }
    hostile::CStderrCapture capture;
    CDecoderEngine engine;
    engine.SetTimeLimit(5);
    ASSERT_TRUE(engine.Start(1));
    SDecodeOrder order;
    order.bytes = bytes.data();
    order.size = bytes.size();
    order.fitArea = wxSize(800, 600);
    SDecodeAnswer answer;
    if (engine.DecodeNow(order, answer)) {
        EXPECT_TRUE(lie.mayDecode);
        EXPECT_EQ(answer.size, wxSize(23, 13));
    } else {
        EXPECT_EQ(answer.failure, EDecodeFailure::Undecodable) << answer.decoderStatus;
    }
    engine.Stop();
    wxImage image;
    std::string message;
    size_t largest = 0;
    {
        hostile::CAllocationProbe probe;
        if (DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message)) {
            EXPECT_TRUE(lie.mayDecode);
            EXPECT_EQ(image.GetSize(), wxSize(23, 13));
        }
        largest = probe.Largest();
    }
    EXPECT_LT(largest, size_t(64) << 20);
    const std::string printed = capture.Text();
    EXPECT_FALSE(hostile::HasSanitizerReport(printed)) << printed;
}

INSTANTIATE_TEST_SUITE_P(Codecs, HostileCodecLie, testing::ValuesIn(kLies),
                         [](const testing::TestParamInfo<SLie>& info) { return std::string(info.param.name); });

} // namespace
