// Every finding of the fuzz targets, replayed: the reproducer through the
// target's own body (whose checks abort on a broken promise, as they did
// under the fuzzer) and through the code that was fixed, with what it must
// do now.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/mstream.h>

#include "DecoderEngine.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivUnArchive.h"
#include "KivUnZip.h"

namespace {

// fuzz_zip: a local header behind two bytes of junk (so the reader scans for
// it) claims a 15 MB deflate entry from 3.9 GB of packed data in a 40-byte
// file. The plausibility check accepted the sizes and the output was sized
// to 15 MB before a byte was read.
const unsigned char kZipSizedPastTheFile[] = {
    0x61, 0xe0, 0x50, 0x4b, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x50, 0xe1, 0xe0, 0x00, 0xe0, 0x00, 0x00, 0xe9, 0xe9, 0xf0, 0xe9, 0xec, 0x00,
    0x03, 0x00, 0x05, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(FuzzRegression, ZipEntryPackedPastTheEndIsNotSized)
{
    fuzz::InitZip();
    fuzz::RunZip(kZipSizedPastTheFile, sizeof kZipSizedPastTheFile);

    CKivUnZip zip;
    CKivMemIO* io = new CKivMemIO;
    ASSERT_TRUE(fuzz::FillMemIO(*io, kZipSizedPastTheFile, sizeof kZipSizedPastTheFile));
    zip.OpenStream(io);
    ASSERT_EQ(zip.GetFileList()->GetCount(), 1);
    EXPECT_EQ(zip.GetFileList()->GetAt(0)->uncompressedSize, 0xECE9F0);
    zip.SetCurrentFile(0);
    CKivMemIO out;
    EXPECT_EQ(zip.ExtractCurrentFileTo(&out), 0);
    EXPECT_EQ(zip.GetLastErr(), KIV_ERR_DAMAGED_ARCHIVE);
    EXPECT_EQ(out.GetCapacity(), 0);
}

// fuzz_zip: a scanned local header claims 0xFFFFFFB6 bytes of packed data.
// The scan skipped the data with a relative move, which a memory stream takes
// as -74: back onto the same header, listed again and again without end.
const unsigned char kZipScanMovesBackwards[] = {
    0x50, 0x4b, 0x05, 0x06, 0x50, 0x4b, 0x0a, 0x50, 0x4b, 0xe8, 0x5c, 0x00, 0x50, 0x4b, 0x03, 0x04,
    0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0xdc, 0x19, 0x8f, 0x5d, 0x00, 0x00, 0x00, 0x00, 0xb6, 0xff,
    0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x20, 0x00, 0x73, 0x75, 0x62, 0x2f, 0x55, 0x54,
    0x0d, 0x00, 0x07, 0xb1, 0xb0, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00,
    0x50, 0x4b, 0x03, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc, 0xbc,
    0x03, 0x04, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
};

TEST(FuzzRegression, ZipScanNeverMovesBackwards)
{
    fuzz::InitZip();
    fuzz::RunZip(kZipScanMovesBackwards, sizeof kZipScanMovesBackwards);

    CKivUnZip zip;
    CKivMemIO* io = new CKivMemIO;
    ASSERT_TRUE(fuzz::FillMemIO(*io, kZipScanMovesBackwards, sizeof kZipScanMovesBackwards));
    EXPECT_EQ(zip.OpenStream(io), 1);
    ASSERT_EQ(zip.GetFileList()->GetCount(), 1);
    EXPECT_EQ(std::strncmp(zip.GetFileList()->GetAt(0)->fileName, "sub\\", 4), 0);
}

// fuzz_detect: a small CAB seed. The target still held that only ZIP and
// ZK8 books open, but every kind the readers know opens now; the target's
// check follows the kind the file was recognised as.
const unsigned char kDetectCabOpens[] = {
    0x04, 0x2e, 0x63, 0x61, 0x62, 0x4d, 0x53, 0x43, 0x46, 0x00, 0x00, 0x00, 0x00, 0x53,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x8f, 0x5d, 0x59, 0x53, 0x20, 0x00, 0x70, 0x6c, 0x61, 0x69, 0x6e,
    0x2e, 0x74, 0x78, 0x74, 0x00, 0x6b, 0x61, 0x71, 0x61, 0x05, 0x00, 0x05, 0x00, 0x64,
    0x61, 0x74, 0x61, 0x0a,
};

// fuzz_detect: a zstd frame; the target's range of kinds ended at NSIS.
const unsigned char kDetectZstdKind[] = {
    0x75, 0x28, 0xb5, 0x2f, 0xfd, 0x6e, 0x61, 0x76, 0x61, 0x69, 0x6c, 0x61, 0x62, 0x6c,
    0x65, 0x7a, 0x4c, 0x04, 0x00, 0x01, 0x5a, 0x0a, 0x40,
};

TEST(FuzzRegression, DetectOpensEveryRecognisedKind)
{
    fuzz::InitDetect();
    EXPECT_EQ(fuzz::RunDetect(kDetectCabOpens, sizeof kDetectCabOpens), 0);
    EXPECT_EQ(fuzz::RunDetect(kDetectZstdKind, sizeof kDetectZstdKind), 0);
}

// fuzz_archive: a 7z whose LZMA coder names a dictionary of 4 GiB - 1, the
// largest the format has, in a 123-byte file. The codec reserves the whole
// dictionary up front, which the fuzzer's 2 GB allocation limit took for
// running out of memory; the reservation is only touched as far as the
// output goes, so the entry extracts with the process's resident size
// unchanged. scripts/fuzz lets this target make allocations that large.
const unsigned char kSevenZipLargestDictionary[] = {
    0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0x00, 0x04, 0xc4, 0xe6, 0xcd, 0x11, 0x15, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x61, 0x3a, 0xda, 0x2a, 0x00, 0x30, 0x88, 0x0a, 0x06, 0x54, 0x00, 0x69, 0x42, 0xcc,
    0xa2, 0xdf, 0x93, 0x9b, 0xe5, 0x68, 0x7a, 0xc4, 0xb9, 0x00, 0x00, 0x01, 0x04, 0x06,
    0x00, 0x01, 0x09, 0x15, 0x00, 0x07, 0x0b, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01,
    0x05, 0x5d, 0xff, 0xff, 0xff, 0xff, 0x0c, 0x0f, 0x00, 0x08, 0x0a, 0x01, 0x3f, 0x94,
    0x6e, 0x33, 0x00, 0x00, 0x05, 0x01, 0x19, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x11, 0x0d, 0x00, 0x70, 0x00, 0x2e, 0x00, 0x74, 0x00, 0x78, 0x00, 0x74, 0x00, 0x00,
    0x00, 0x15, 0x06, 0x01, 0x00, 0x20, 0x80, 0xa4, 0x81, 0x00, 0x00,
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

TEST(FuzzRegression, LargestDictionaryIsReservedNotTouched)
{
    fuzz::InitArchive();
    fuzz::RunArchive(kSevenZipLargestDictionary, sizeof kSevenZipLargestDictionary);

    CKivUnArchive reader;
    CKivMemIO* io = new CKivMemIO;
    ASSERT_TRUE(fuzz::FillMemIO(*io, kSevenZipLargestDictionary, sizeof kSevenZipLargestDictionary));
    ASSERT_EQ(reader.OpenStream(io), 1);
    ASSERT_EQ(reader.GetFileList()->GetCount(), 1);
    const long before = ResidentKiB();
    reader.SetCurrentFile(0);
    CKivMemIO out;
    ASSERT_EQ(reader.ExtractCurrentFileTo(&out), 1);
    const long after = ResidentKiB();
    const std::string text = "a page of text\n";
    ASSERT_EQ(out.GetSize(), (long long)text.size());
    EXPECT_EQ(std::memcmp(out.GetMemBuf(), text.data(), text.size()), 0);
    EXPECT_LT(after - before, 64 * 1024);
}

// fuzz_picture: a damaged GIF whose codes run past the toolkit decoder's
// table. The toolkit's GIF reader fails an assertion and then crashes with a
// segmentation fault, which took the viewer down with it; it now decodes in
// a decoder process and the entry simply fails.
const unsigned char kGifCrashesTheToolkit[] = {
    0x47, 0x49, 0x46, 0x37, 0x04, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x04, 0x04, 0x24, 0x03, 0x58, 0x2f, 0x47, 0x49, 0x46, 0x37, 0x04, 0x00, 0xf0, 0x00,
    0x00, 0xff, 0x00, 0xff, 0x00, 0xc2, 0x01, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c,
    0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x04, 0x00, 0x00, 0x02, 0x04, 0x84, 0x8f, 0x09, 0x05, 0x08,
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58,
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58,
};

// fuzz_picture: a GIF whose code size makes the toolkit's reader ask its
// stream to give back -1 bytes, which clears 4 GB of the stack.
const unsigned char kGifClearsTheStack[] = {
    0x47, 0x49, 0x46, 0x34, 0x34, 0x61, 0x04, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0xff, 0x00, 0xff,
    0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x92, 0x00, 0x92, 0x00, 0x00, 0x2c, 0x00,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x04, 0x00, 0x05, 0x00, 0x3b,
};

class FuzzRegressionPicture : public testing::TestWithParam<std::vector<unsigned char>>
{
};

TEST_P(FuzzRegressionPicture, ToolkitCrashStaysInTheDecoder)
{
    const std::vector<unsigned char> bytes = GetParam();
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    const std::vector<int> before = engine.GetDecoderPids();
    SDecodeOrder order;
    order.bytes = bytes.data();
    order.size = bytes.size();
    order.fitArea = wxSize(800, 600);
    SDecodeAnswer answer;
    EXPECT_FALSE(engine.DecodeNow(order, answer));
    EXPECT_FALSE(answer.image.IsOk());
    EXPECT_FALSE(answer.fitImage.IsOk());

    // The fuzz target's input starts with the client area's size.
    std::vector<unsigned char> input = {0x20, 0x03, 0x58, 0x02};
    input.insert(input.end(), bytes.begin(), bytes.end());
    fuzz::InitPicture();
    fuzz::RunPicture(input.data(), input.size());
}

INSTANTIATE_TEST_SUITE_P(Gifs, FuzzRegressionPicture,
                         testing::Values(std::vector<unsigned char>(std::begin(kGifCrashesTheToolkit),
                                                                    std::end(kGifCrashesTheToolkit)),
                                         std::vector<unsigned char>(std::begin(kGifClearsTheStack),
                                                                    std::end(kGifClearsTheStack))),
                         [](const testing::TestParamInfo<std::vector<unsigned char>>& info) {
                             return info.index == 0 ? std::string("CodesPastTheTable")
                                                    : std::string("StreamGivesBackMinusOne");
                         });

// fuzz_picture: a GIF whose one frame is interlaced and has no rows. The
// toolkit's GIF reader never returns on it, and the page turn that decoded
// it never ended; the decoder is now killed at the time limit and replaced.
const unsigned char kGifInterlacedWithoutRows[] = {
    0x47, 0x49, 0x46, 0x34, 0x34, 0x00, 0xfc, 0x00, 0xff, 0x00, 0x40, 0x00, 0x00, 0x21, 0xf9, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x04,
    0x04, 0x84, 0x8f, 0x09, 0x05, 0x00, 0x3b,
};

TEST(FuzzRegression, ToolkitThatNeverReturnsIsStoppedAtTheTimeLimit)
{
    std::vector<unsigned char> bytes(std::begin(kGifInterlacedWithoutRows), std::end(kGifInterlacedWithoutRows));
    CDecoderEngine engine;
    engine.SetTimeLimit(1);
    ASSERT_TRUE(engine.Start(1));
    SDecodeOrder order;
    order.bytes = bytes.data();
    order.size = bytes.size();
    SDecodeAnswer answer;
    EXPECT_FALSE(engine.DecodeNow(order, answer));
    EXPECT_EQ(answer.failure, EDecodeFailure::TimedOut);
    // The decoder was replaced: the next picture decodes.
    wxImage small(3, 2);
    wxMemoryOutputStream out;
    ASSERT_TRUE(small.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<unsigned char> png(out.GetLength());
    out.CopyTo(png.data(), png.size());
    order.bytes = png.data();
    order.size = png.size();
    EXPECT_TRUE(engine.DecodeNow(order, answer));

    // The target keeps its own limit, well inside the fuzzer's time-out.
    std::vector<unsigned char> input = {0xdd, 0xfc, 0xa7, 0x7d};
    input.insert(input.end(), bytes.begin(), bytes.end());
    fuzz::InitPicture();
    fuzz::RunPicture(input.data(), input.size());
}

} // namespace
