/*
 * Checks a stream held in memory whose size is fixed by SetSize before anything is written. Reads
 * and writes move one shared position and either happen completely or not at all. Refusals return
 * 0, and many also print a diagnostic, which the tests capture. Seeking is covered by a table run
 * through one parameterised test, and the end shows how SetSize and Close treat the buffer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "KivIO.h"

namespace {

// Searching backwards from position 0 can only match at the start, so the diagnostic has to be the
// first thing printed. Empty output gives false.
bool DiagnosticPrinted(const std::string& err)
{
    return err.rfind("assert at:", 0) == 0;
}

TEST(CKivMemIO, WriteBeforeSetSizeFails)
{
    CKivMemIO io;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, io.Write("abc", 3));
    EXPECT_TRUE(DiagnosticPrinted(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(nullptr, io.GetMemBuf());
}

TEST(CKivMemIO, WritesNeverGrowTheStream)
{
    CKivMemIO io;
    ASSERT_EQ(1, io.SetSize(100));
    std::string sixty(60, 'a'), fifty(50, 'b');
    EXPECT_EQ(1, io.Write(sixty.data(), 60));
    testing::internal::CaptureStderr();
    // 60 + 50 is more than 100, so nothing is copied and the position stays at 60. The 40 bytes
    // written afterwards end exactly at 100, which is the end of the stream.
    EXPECT_EQ(0, io.Write(fifty.data(), 50));
    EXPECT_TRUE(DiagnosticPrinted(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(60, io.GetPos());
    EXPECT_EQ(0, std::memcmp(io.GetMemBuf(), sixty.data(), 60));
    EXPECT_EQ(1, io.Write(fifty.data(), 40));
    EXPECT_EQ(1, io.IsEof());
}

TEST(CKivMemIO, ReadPastEndChangesNothing)
{
    CKivMemIO io;
    ASSERT_EQ(1, io.SetSize(4));
    ASSERT_EQ(1, io.Write("wxyz", 4));
    // From position 1 only three of the four bytes remain. Asking for four fails without a partial
    // copy, and asking for three then succeeds from the same place.
    io.SetPos(1, 0);
    char out[8] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, io.Read(out, 4));
    EXPECT_TRUE(DiagnosticPrinted(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(1, io.GetPos());
    EXPECT_EQ(1, io.Read(out, 3));
    EXPECT_EQ(std::string("xyz"), std::string(out));
}

TEST(CKivMemIO, ZeroByteTransfers)
{
    CKivMemIO io;
    char c = 0;
    // A zero-byte read needs no buffer, unlike the zero-byte write that follows.
    EXPECT_EQ(1, io.Read(&c, 0));
    EXPECT_EQ(0, io.Write(&c, 0)) << "a zero-byte write still needs a sized stream";
    ASSERT_EQ(1, io.SetSize(1));
    EXPECT_EQ(1, io.Write(&c, 0));
}

// One row of the seek table, on a stream of 100 bytes. Origin 0 counts from the start, 1 from the
// current position and 2 back from the end; diagnostic says whether a message must appear.
struct SeekCase
{
    const char* what;
    long long offset;
    unsigned origin;
    long long start;
    long long expected;
    bool diagnostic;
};

class MemSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(MemSeek, Moves)
{
    const SeekCase& c = GetParam();
    CKivMemIO io;
    ASSERT_EQ(1, io.SetSize(100));
    // The starting position is set before the capture begins, so only the seek under test can add
    // to the output.
    io.SetPos(c.start, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.expected, io.SetPos(c.offset, c.origin)) << c.what;
    EXPECT_EQ(c.diagnostic, DiagnosticPrinted(testing::internal::GetCapturedStderr())) << c.what;
    EXPECT_EQ(c.expected, io.GetPos()) << c.what;
}

// Origin 2 subtracts the offset: 100 - 10 = 90, while -10 would give 110 and is clamped to 100.
// Targets below zero are refused and the position stays, as with 100 - 101 = -1. An unknown origin
// also leaves the position alone, but silently. 0x100000005 loses everything above its low 32 bits
// and becomes 5.
INSTANTIATE_TEST_SUITE_P(
    Table, MemSeek,
    testing::Values(SeekCase{"from start", 30, 0, 0, 30, false},
                    SeekCase{"past the end clamps", 150, 0, 0, 100, true},
                    SeekCase{"from current", 5, 1, 20, 25, false},
                    SeekCase{"back from current", -5, 1, 20, 15, false},
                    SeekCase{"end counts backwards", 10, 2, 0, 90, false},
                    SeekCase{"negative end offset clamps", -10, 2, 0, 100, true},
                    SeekCase{"before the start is refused", -30, 1, 20, 20, true},
                    SeekCase{"negative absolute is refused", -1, 0, 40, 40, true},
                    SeekCase{"beyond the end from the end is refused", 101, 2, 40, 40, true},
                    SeekCase{"unknown origin", 7, 3, 40, 40, false},
                    SeekCase{"offset taken as 32 bits", 0x100000005LL, 0, 0, 5, false}));

TEST(CKivMemIO, SeekOnEmptyStream)
{
    CKivMemIO io;
    // The size is 0 before SetSize, so the target is clamped to 0, and position 0 already counts
    // as the end.
    EXPECT_EQ(0, io.SetPos(10, 0));
    EXPECT_EQ(1, io.IsEof());
}

TEST(CKivMemIO, SetSizeReusesAndRewinds)
{
    CKivMemIO io;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, io.SetSize(0)) << "no buffer is made for zero bytes";
    EXPECT_TRUE(DiagnosticPrinted(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(0, io.SetSize(-1));
    ASSERT_EQ(1, io.SetSize(100));
    char* first = io.GetMemBuf();
    io.SetPos(50, 0);
    // A smaller size keeps the same allocation: the capacity stays 100 and the earlier pointer
    // still matches, but the position goes back to 0.
    ASSERT_EQ(1, io.SetSize(10));
    EXPECT_EQ(first, io.GetMemBuf());
    EXPECT_EQ(100, io.GetCapacity());
    EXPECT_EQ(10, io.GetSize());
    EXPECT_EQ(0, io.GetPos());
    EXPECT_EQ(1, io.SetSize(0)) << "an existing buffer serves a size of zero";
    EXPECT_EQ(1, io.IsEof());
}

TEST(CKivMemIO, CloseEmptiesAndFileOperationsAreRefused)
{
    CKivMemIO io;
    ASSERT_EQ(1, io.SetSize(8));
    // Close drops the buffer, so the stream is as before its first SetSize and the write below is
    // refused.
    EXPECT_EQ(1, io.Close());
    EXPECT_EQ(nullptr, io.GetMemBuf());
    EXPECT_EQ(0, io.GetSize());
    EXPECT_EQ(0, io.Write("a", 1));
    // There is no file behind this stream, so times, attributes and opening by name all answer 0.
    EXPECT_EQ(0, io.SetFileTime(0));
    EXPECT_EQ(0, io.SetFileAttributes(0));
    EXPECT_EQ(0, io.OpenFileToRead("x"));
    EXPECT_EQ(0, io.OpenFileToRead(L"x"));
    EXPECT_EQ(0, io.OpenFileToWrite("x"));
    EXPECT_EQ(0, io.OpenFileToWrite(L"x"));
}

} // namespace
