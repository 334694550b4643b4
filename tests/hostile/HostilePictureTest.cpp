// Pictures that lie: a JPEG XR header claiming 100,000 x 100,000 pixels,
// made from a real encoder's output, must be refused by the glue before any
// picture of that size is made, with no sanitizer report in this process or
// in the decoder process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/image.h>

#include "DecoderEngine.h"
#include "HostileKit.h"
#include "LoadWMP.h"

#include <JXRGlue.h>

using hostile::Bytes;

namespace {

// A 16 x 16 picture from the codec's own command-line encoder; empty when
// the encoder is missing.
Bytes EncodeWithJxrEncApp()
{
    const std::string bmp = hostile::ScratchDir() + "/small.bmp";
    const std::string jxr = hostile::ScratchDir() + "/small.jxr";
    wxImage source(16, 16);
    source.SetRGB(wxRect(0, 0, 16, 16), 200, 40, 40);
    if (!source.SaveFile(bmp, wxBITMAP_TYPE_BMP))
        return Bytes();
    const std::string command = "JxrEncApp -i '" + bmp + "' -o '" + jxr + "' -q 1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return Bytes();
    std::ifstream in(jxr, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned Get16(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}

// Rewrites the picture's size to width x height in the container's tags and
// in the codestream's image header, which then needs the long form of the
// size fields. False when the layout is not the expected one.
bool ClaimSize(Bytes& b, unsigned width, unsigned height)
{
    const size_t header = hostile::Find(b, std::string("WMPHOTO\0", 8));
    if (header == std::string::npos || header + 16 > b.size() || !(b[header + 10] & 0x80))
        return false;
    // Short form: 16-bit width - 1 and height - 1, big-endian, at byte 12.
    b[header + 10] &= 0x7F;
    const Bytes wide = {(unsigned char)((width - 1) >> 24), (unsigned char)((width - 1) >> 16),
                        (unsigned char)((width - 1) >> 8),  (unsigned char)(width - 1),
                        (unsigned char)((height - 1) >> 24), (unsigned char)((height - 1) >> 16),
                        (unsigned char)((height - 1) >> 8), (unsigned char)(height - 1)};
    b.erase(b.begin() + (long)header + 12, b.begin() + (long)header + 16);
    b.insert(b.begin() + (long)header + 12, wide.begin(), wide.end());

    const size_t ifd = hostile::Get32(b, 4);
    if (ifd + 2 > b.size())
        return false;
    const unsigned count = Get16(b, ifd);
    int found = 0;
    for (unsigned i = 0; i < count && ifd + 2 + (i + 1) * 12 <= b.size(); ++i) {
        const size_t entry = ifd + 2 + i * 12;
        const unsigned tag = Get16(b, entry);
        if (tag == 0xBC80)
            hostile::Put32(b, entry + 8, width), ++found;
        else if (tag == 0xBC81)
            hostile::Put32(b, entry + 8, height), ++found;
        else if (tag == 0xBCC1)
            hostile::Put32(b, entry + 8, hostile::Get32(b, entry + 8) + 4), ++found;
    }
    return found == 3;
}

TEST(HostilePicture, JpegXRClaimingHundredThousandSquaredIsRefused)
{
    Bytes bytes = EncodeWithJxrEncApp();
    if (bytes.empty())
        GTEST_SKIP() << "JxrEncApp is missing (scripts/setup installs it)";
    ASSERT_TRUE(ClaimSize(bytes, 100000, 100000));

    // The codec takes the header as it stands: the refusal is the glue's.
    {
        CXDibMemIO io;
        io.buffer = bytes.data();
        io.size = (int)bytes.size();
        PKImageDecode* decoder = nullptr;
        ASSERT_GE(_PKCodecFactory_CreateWMPDecoder(&io, &decoder), 0);
        EXPECT_EQ(decoder->WMP.wmiI.cWidth, 100000u);
        EXPECT_EQ(decoder->WMP.wmiI.cHeight, 100000u);
        decoder->Release(&decoder);
    }

    wxImage previous(3, 2);
    previous.SetRGB(wxRect(0, 0, 3, 2), 1, 2, 3);
    wxImage image = previous.Copy();
    hostile::CStderrCapture capture;
    // The decoders write their diagnostics to this process's standard error.
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    SDecodeOrder order;
    order.bytes = bytes.data();
    order.size = bytes.size();
    order.fitArea = wxSize(800, 600);
    SDecodeAnswer answer;
    EXPECT_FALSE(engine.DecodeNow(order, answer));
    // Refused by the glue, not a decoder that died trying.
    EXPECT_EQ(answer.failure, EDecodeFailure::Undecodable) << answer.decoderStatus;
    EXPECT_FALSE(answer.image.IsOk());
    // And in this process, where no address-space limit would stop it.
    EXPECT_FALSE(LoadWMP(image, bytes.data(), (int)bytes.size()));
    engine.Stop();
    const std::string printed = capture.Text();
    EXPECT_FALSE(hostile::HasSanitizerReport(printed)) << printed;
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetRed(2, 1), 1);
}

} // namespace
