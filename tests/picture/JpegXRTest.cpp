/*
 * Encodes small generated pictures to JPEG XR in memory, decodes them with LoadWMP and again
 * through DecodeEntryImage, and compares the pixels with the source. Lossless pictures must match
 * exactly, lossy ones within a tolerance per byte. Damaged variants of one small picture go only
 * through DecodeEntryImage, where they may fail but must not crash. Signature tests fix which
 * bytes count as JPEG XR and which go to the toolkit. The last group drives CXDibMemIO directly
 * and through its stream callbacks, checking bounds, positions and buffer ownership.
 */
#include "ImageDecode.h"
#include "JxrTestEncoder.h"
#include "LoadWMP.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <cstdlib>
#include <string>

namespace {

// Takes the red byte of each pixel as its grey value, with no weighting of the channels. GrayAsRgb
// picks the same byte, so the two must change together.
std::vector<unsigned char> GrayOf(const RgbPicture& p)
{
    std::vector<unsigned char> gray(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = p.pixels[i * 3];
    return gray;
}

// Adds an alpha byte that varies from pixel to pixel and wraps at 256: pixel 1 starts at byte 3
// and gets 21, pixel 13 starts at byte 39 and gets 273 - 256 = 17. The decode test expects the
// colours unchanged and no alpha in the image.
std::vector<unsigned char> RgbaOf(const RgbPicture& p)
{
    std::vector<unsigned char> rgba;
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        rgba.insert(rgba.end(), p.pixels.begin() + ptrdiff_t(i), p.pixels.begin() + ptrdiff_t(i) + 3);
        rgba.push_back(static_cast<unsigned char>(i * 7));
    }
    return rgba;
}

RgbPicture GrayAsRgb(const RgbPicture& p)
{
    RgbPicture rgb(p.width, p.height);
    // i / 3 * 3 rounds down to the first byte of the pixel, so bytes 3, 4 and 5 all take the value
    // of byte 3.
    for (size_t i = 0; i < rgb.pixels.size(); ++i)
        rgb.pixels[i] = p.pixels[i / 3 * 3];
    return rgb;
}

// The loop runs over the size of the first picture, so the second must be at least as large; the
// test asserts width and height before it calls this. Converting to int first keeps the difference
// of two bytes signed.
int MaxDifference(const RgbPicture& a, const RgbPicture& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

struct JxrCase
{
    const char* name;
    JxrPixels format;
    int width, height;
    unsigned qp;
    int tolerance;  // largest difference allowed per byte
};

class LoadWMPDecodes : public testing::TestWithParam<JxrCase>
{
};

TEST_P(LoadWMPDecodes, EncodedPixelsWithinCodecLoss)
{
    const JxrCase& c = GetParam();
    // Lossless pictures are noise, lossy ones smooth gradients.
    const RgbPicture source = c.qp == 1 ? NoisePicture(c.width, c.height, 99) : SmoothPicture(c.width, c.height);
    std::vector<unsigned char> input;
    // Expected pixels are always in RGB order, whatever goes into the encoder. The BGR cases leave
    // them equal to the source, so the decoder has to put the channels back in order to pass.
    RgbPicture expected = source;
    switch (c.format) {
    case JxrPixels::Rgb24:
        input = source.pixels;
        break;
    case JxrPixels::Rgba32:
        input = RgbaOf(source);
        break;
    case JxrPixels::Gray8:
        input = GrayOf(source);
        expected = GrayAsRgb(source);
        break;
    case JxrPixels::Bgr24:
        input = source.pixels;
        for (size_t i = 0; i < input.size(); i += 3)
            std::swap(input[i], input[i + 2]);
        break;
    case JxrPixels::Bgr32:
        for (size_t i = 0; i < source.pixels.size(); i += 3)
            input.insert(input.end(), {source.pixels[i + 2], source.pixels[i + 1], source.pixels[i], 0});
        break;
    // Wide channels have a test of their own, where they are refused. No row of the table uses
    // this format; the case only completes the switch.
    case JxrPixels::Rgb48:
        break;
    }
    std::vector<unsigned char> encoded = EncodeJxr(c.format, c.width, c.height, input, c.qp);
    ASSERT_GE(encoded.size(), 4u);
    ASSERT_TRUE(IsJpegXR(encoded.data(), int(encoded.size())));

    wxImage image;
    ASSERT_TRUE(LoadWMP(image, encoded.data(), int(encoded.size())));
    ASSERT_EQ(image.GetWidth(), c.width);
    ASSERT_EQ(image.GetHeight(), c.height);
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_LE(MaxDifference(FromImage(image), expected), c.tolerance);

    // The entry decoder takes the same road.
    wxImage viaEntry;
    ASSERT_TRUE(DecodeEntryImage(viaEntry, encoded.data(), int(encoded.size())));
    EXPECT_EQ(FromImage(viaEntry).pixels, FromImage(image).pixels);
}

// JPEG XR codes macroblocks of 16x16 pixels. 48x32 fills them exactly, while 129x67 needs 9
// columns and 5 rows with the last ones partly used. A qp of 1 goes with tolerance 0, and it also
// makes the test choose noise as the source.
const JxrCase kJxrCases[] = {
    {"Rgb24Lossless", JxrPixels::Rgb24, 48, 32, 1, 0},
    {"Rgb24LosslessOddSize", JxrPixels::Rgb24, 37, 23, 1, 0},
    {"Rgb24LosslessSeveralMacroblockRows", JxrPixels::Rgb24, 129, 67, 1, 0},
    {"Rgb24Lossy", JxrPixels::Rgb24, 64, 48, 20, 12},
    {"RgbaLossless", JxrPixels::Rgba32, 33, 17, 1, 0},
    {"Gray8Lossless", JxrPixels::Gray8, 35, 19, 1, 0},
    {"Gray8Lossy", JxrPixels::Gray8, 64, 40, 20, 12},
    {"Bgr24Lossless", JxrPixels::Bgr24, 21, 18, 1, 0},
    {"Bgr32Lossless", JxrPixels::Bgr32, 21, 18, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Pictures, LoadWMPDecodes, testing::ValuesIn(kJxrCases),
                         [](const testing::TestParamInfo<JxrCase>& info) { return std::string(info.param.name); });

// Channels wider than 8 bits would come out clipped, not scaled: refused.
TEST(LoadWMP, SixteenBitChannelsAreRefused)
{
    const RgbPicture source = NoisePicture(19, 17, 8);
    std::vector<unsigned char> input;
    // Little-endian channels: the low byte comes first and the source byte is the high one. A
    // source byte of 10 gives 370 - 256 = 114 and 10, which is the channel value 2674, so the low
    // bytes carry detail too.
    for (unsigned char byte : source.pixels)
        input.insert(input.end(), {static_cast<unsigned char>(byte * 37), byte});
    std::vector<unsigned char> encoded = EncodeJxr(JxrPixels::Rgb48, 19, 17, input, 1);
    ASSERT_FALSE(encoded.empty());
    wxImage image = ToImage(NoisePicture(3, 2, 1));
    EXPECT_FALSE(LoadWMP(image, encoded.data(), int(encoded.size())));
    // The image held a 3x2 picture before the call. Its width shows that the refusal did not
    // replace it.
    EXPECT_EQ(image.GetWidth(), 3);
}

// The base for the damaged inputs: lossless noise, so there is plenty of coded data behind the
// headers. The truncation test repeats the size 40x24 as literals, so change both together.
std::vector<unsigned char> SmallJxr()
{
    const RgbPicture source = NoisePicture(40, 24, 5);
    return EncodeJxr(JxrPixels::Rgb24, source.width, source.height, source.pixels, 1);
}

// Damaged data goes to the codec in a decoder process (it crashes on some),
// through the same entry decode the viewer uses.
// Truncated data must never crash or read outside the buffer. Cut inside the
// headers it cannot decode at all; cut inside the coded data, the codec decides.
TEST(LoadWMPDamaged, TruncatedDataFailsCleanly)
{
    const std::vector<unsigned char> whole = SmallJxr();
    ASSERT_GT(whole.size(), 200u);
    for (size_t length : {size_t(4), size_t(8), size_t(16), size_t(40), size_t(100), whole.size() / 2,
                          whole.size() - 16, whole.size() - 1}) {
        // A copy of exactly the cut length, so that ASan sees any read past it.
        std::vector<unsigned char> cut(whole.begin(), whole.begin() + ptrdiff_t(length));
        wxImage image;
        const bool ok = DecodeEntryImage(image, cut.data(), int(cut.size()));
        // The first five lengths end inside the headers and have to fail. Longer cuts may decode,
        // but then the picture must still have its full size.
        if (length <= 100) {
            EXPECT_FALSE(ok) << "cut at " << length;
        }
        if (ok) {
            EXPECT_EQ(image.GetWidth(), 40);
            EXPECT_EQ(image.GetHeight(), 24);
        }
    }
}

TEST(LoadWMPDamaged, DirectoryOffsetPastTheEndFails)
{
    std::vector<unsigned char> bytes = SmallJxr();
    ASSERT_GT(bytes.size(), 8u);
    // An offset equal to the size already points one byte past the data. The last value lies just
    // below the 32-bit limit: adding 16 to it in 32 bits wraps to 0, which would slip past a
    // simple comparison with the size.
    for (uint32_t offset : {uint32_t(bytes.size()), uint32_t(bytes.size() + 1000), 0xFFFFFFF0u}) {
        // Overwrites bytes 4 to 7, the little-endian offset of the directory, starting with the
        // lowest byte.
        for (int i = 0; i < 4; ++i)
            bytes[4 + size_t(i)] = static_cast<unsigned char>(offset >> (8 * i));
        wxImage image;
        EXPECT_FALSE(DecodeEntryImage(image, bytes.data(), int(bytes.size()))) << offset;
    }
}

// Flipped bytes across the headers and the coded data: any result but a crash.
TEST(LoadWMPDamaged, CorruptedBytesDoNotCrash)
{
    const std::vector<unsigned char> whole = SmallJxr();
    // A fixed seed makes the same damage on every run, so a failing round can be repeated.
    TestRandom rnd(77);
    for (int round = 0; round < 60; ++round) {
        std::vector<unsigned char> bytes = whole;
        // The first 30 rounds damage only the first 160 bytes, where a change hits the structure
        // of the file; the other 30 spread over the whole of it.
        const size_t span = round < 30 ? std::min<size_t>(bytes.size(), 160) : bytes.size();
        // Positions start at 4 to keep the signature, without which the data would go to the
        // toolkit and not to the codec. The XOR value is between 1 and 255, so each step changes
        // the byte it hits.
        for (int k = 0; k < 3; ++k)
            bytes[4 + rnd.Next() % (span - 4)] ^= static_cast<unsigned char>(1 + rnd.Next() % 255);
        wxImage image;
        if (DecodeEntryImage(image, bytes.data(), int(bytes.size()))) {
            EXPECT_TRUE(image.IsOk());
        }
    }
}

TEST(LoadWMPDamaged, RejectedDataLeavesImageUntouched)
{
    // A valid signature with a directory offset of 8. The directory there claims 65535 entries,
    // but only six bytes follow the count.
    std::vector<unsigned char> bytes = {0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    wxImage image = ToImage(NoisePicture(3, 2, 1));
    const RgbPicture before = FromImage(image);
    EXPECT_FALSE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
    EXPECT_EQ(FromImage(image).pixels, before.pixels);
}

TEST(EntrySignature, OnlyTheFullJpegXRHeaderMatches)
{
    const unsigned char jxr[] = {0x49, 0x49, 0xBC, 0x01};
    const unsigned char version2[] = {0x49, 0x49, 0xBC, 0x02};
    const unsigned char tiff[] = {0x49, 0x49, 0x2A, 0x00};
    EXPECT_TRUE(IsJpegXR(jxr, 4));
    // The right bytes with a length of 3 must not match: the length is checked as well as the
    // content.
    EXPECT_FALSE(IsJpegXR(jxr, 3));
    EXPECT_FALSE(IsJpegXR(version2, 4));
    EXPECT_FALSE(IsJpegXR(tiff, 4));
}

// A JPEG XR picture whose version byte is not 1 is no JPEG XR to the entry
// decoder, and the toolkit has no handler for it.
TEST(EntrySignature, OtherVersionByteGoesToToolkitAndFails)
{
    std::vector<unsigned char> bytes = SmallJxr();
    bytes[3] = 0x02;
    wxLogNull quiet;
    wxImage image;
    EXPECT_FALSE(DecodeEntryImage(image, bytes.data(), int(bytes.size())));
}

// Entries shorter than the signature, or empty, go to the toolkit's loader,
// which fails without reading past them.
TEST(EntrySignature, ShortEntriesFailWithoutOverread)
{
    wxLogNull quiet;
    for (size_t length : {0, 1, 2, 3}) {
        // The block has exactly the length of the entry, so a memory checker sees a read past it.
        // One byte is allocated for length 0 because malloc(0) may return null.
        unsigned char* bytes = static_cast<unsigned char*>(malloc(length > 0 ? length : 1));
        memcpy(bytes, "II\xBC", length);
        wxImage image;
        EXPECT_FALSE(DecodeEntryImage(image, bytes, int(length))) << length;
        free(bytes);
    }
}

// The in-memory reader below the codec stream.
TEST(CXDibMemIO, SetPointerMovesClampsAndRefuses)
{
    struct Case
    {
        int start;
        long offset;
        unsigned origin;
        int result;
        int position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 back from the end, so
    // offset 4 gives 10 - 4 = 6. Targets past the end stop at 10, targets before the start return
    // -1 and keep the position, and an unknown origin changes nothing. The two huge offsets would
    // become 3 and 0 if cut to 32 bits; the expected results show that the full value counts.
    const Case cases[] = {
        {5, 3, 0, 3, 3},          {5, 2, 1, 7, 7},   {5, 4, 2, 6, 6},    {5, 0, 2, 10, 10},
        {5, 11, 0, 10, 10},       {5, 20, 1, 10, 10}, {5, 1, 7, 5, 5},    {5, -1, 0, -1, 5},
        {5, -6, 1, -1, 5},        {5, 11, 2, -1, 5},  {5, 0x100000003L, 0, 10, 10},
        {5, -0x100000000L, 1, -1, 5},
    };
    unsigned char data[10] = {};
    for (const Case& c : cases) {
        CXDibMemIO io;
        io.buffer = data;
        io.size = 10;
        io.position = c.start;
        EXPECT_EQ(io.SetPointer(c.offset, c.origin), c.result) << c.offset << " origin " << c.origin;
        EXPECT_EQ(io.GetCurrentPosition(), c.position) << c.offset << " origin " << c.origin;
    }
    // Without a buffer the size is 0, so every forward move is clamped to 0 and still succeeds.
    CXDibMemIO empty;
    EXPECT_EQ(empty.SetPointer(4, 0), 0);
    EXPECT_EQ(empty.GetCurrentPosition(), 0);
}

// Read and Write transfer everything or nothing. After 4 of 6 bytes a request for 3 returns 0 and
// leaves the position at 4, so the 2-byte write that follows fits exactly and ends at 6.
TEST(CXDibMemIO, ReadAndWriteStayInsideBuffer)
{
    unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    CXDibMemIO io;
    io.buffer = data;
    io.size = 6;
    unsigned char out[8] = {};
    EXPECT_EQ(io.Read(out, 4), 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(io.Read(out, 3), 0);
    EXPECT_EQ(io.GetCurrentPosition(), 4);
    const unsigned char in[3] = {9, 9, 9};
    EXPECT_EQ(io.Write(in, 3), 0);
    EXPECT_EQ(io.Write(in, 2), 1);
    EXPECT_EQ(data[5], 9);
    EXPECT_EQ(io.GetCurrentPosition(), 6);
}

// Codec stream callbacks: a read past the end delivers what is left and
// succeeds, a read at the end fails, positions past the end fail.
TEST(CXDibMemIO, StreamCallbacks)
{
    unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    CXDibMemIO io;
    io.buffer = data;
    io.size = 6;
    WMPStream* stream = nullptr;
    ASSERT_EQ(_CreateWS_File(&stream, &io), 0);

    unsigned char out[8];
    // The fill value shows which bytes the read writes: two bytes remain from position 4, and the
    // other six of the request must come back as zeros instead of 0xAA.
    memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(SetPosWS_wxImageIO(stream, 4), 0);
    EXPECT_EQ(ReadWS_wxImageIO(stream, out, 8), 0);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[7], 0);
    EXPECT_NE(EOSWS_wxImageIO(stream), 0);
    EXPECT_LT(ReadWS_wxImageIO(stream, out, 1), 0);

    size_t position = 99;
    // The end itself is a valid position, one past it is not. size_t(-1) would turn into -1 in a
    // signed type, so it covers the conversion. Both refusals must leave the position at 6, as the
    // query below confirms.
    EXPECT_EQ(SetPosWS_wxImageIO(stream, 6), 0);
    EXPECT_LT(SetPosWS_wxImageIO(stream, 7), 0);
    EXPECT_LT(SetPosWS_wxImageIO(stream, size_t(-1)), 0);
    EXPECT_EQ(GetPosWS_wxImageIO(stream, &position), 0);
    EXPECT_EQ(position, 6u);
    // Moving back from the end must clear the end-of-stream state, since it follows from the
    // position.
    EXPECT_EQ(SetPosWS_wxImageIO(stream, 1), 0);
    EXPECT_EQ(EOSWS_wxImageIO(stream), 0);
    EXPECT_EQ(ReadWS_wxImageIO(stream, out, 2), 0);
    EXPECT_EQ(out[0], 2);

    EXPECT_EQ(CloseWS_wxImageIO(&stream), 0);
}

// The checks happen in the destructors at the end of the scope: the malloc block has to be freed
// and the stack array left alone. There is nothing to assert, so a mistake shows as a crash or in
// a memory checker. The second object relies on ownsBuffer being off by default.
TEST(CXDibMemIO, FreesOnlyOwnedBuffer)
{
    CXDibMemIO owning;
    owning.buffer = static_cast<unsigned char*>(malloc(16));
    owning.size = 16;
    owning.ownsBuffer = 1;
    unsigned char local[4];
    CXDibMemIO borrowing;
    borrowing.buffer = local;
    borrowing.size = 4;
}

} // namespace
