/*
 * Checks the file stream through real files in a scratch folder: opening, seeking, reading,
 * end-of-file state and the difference between reading and writing mode. One stream object can be
 * closed and opened again in the other mode, and what it wrote is then measured through it. Calls
 * that do not fit the current mode return a failure value and print a diagnostic.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "KivIOStdio.h"
#include "TestTemp.h"

namespace {

TEST(CKivStdFileIO, ReadsAndMeasuresAFile)
{
    TempDir dir;
    const auto path = dir.Write("ten.bin", "0123456789");
    CKivStdFileIO io(2048);
    ASSERT_EQ(1, io.OpenFileToRead(path.wstring().c_str()));
    EXPECT_EQ(10, io.GetSize());
    EXPECT_EQ(0, io.IsEof());
    // SetPos returns the new position, so seeking 0 bytes from the end gives the length, 10. The
    // stream then goes back to 3 for the read.
    EXPECT_EQ(10, io.SetPos(0, 2));
    EXPECT_EQ(3, io.SetPos(3, 0));
    char buf[8] = {};
    EXPECT_EQ(1, io.Read(buf, 4));
    EXPECT_EQ(std::string("3456"), std::string(buf));
    // After four bytes from position 3 the stream is at 7 with three left, so eight cannot be
    // delivered. Hitting the end here is what turns IsEof to 1.
    EXPECT_EQ(0, io.Read(buf, 8)) << "a short read fails";
    EXPECT_EQ(1, io.IsEof());
    EXPECT_EQ(10, io.GetSize()) << "reading does not change the measured size";
}

TEST(CKivStdFileIO, EmptyFileIsNotAtEofUntilRead)
{
    TempDir dir;
    const auto path = dir.Write("empty", "");
    CKivStdFileIO io(2048);
    ASSERT_EQ(1, io.OpenFileToRead(path.string().c_str()));
    // The end is noticed by a read that fails, not worked out from the size, so even an empty file
    // starts with 0.
    EXPECT_EQ(0, io.IsEof());
    char c;
    EXPECT_EQ(0, io.Read(&c, 1));
    EXPECT_EQ(1, io.IsEof());
}

TEST(CKivStdFileIO, MissingFile)
{
    CKivStdFileIO io(2048);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, io.OpenFileToRead(L"/nonexistent/zk8/file"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    // Close succeeds although no file was ever opened, and the size then reads as 0.
    EXPECT_EQ(1, io.Close());
    EXPECT_EQ(0, io.GetSize());
}

TEST(CKivStdFileIO, WriteModeRules)
{
    TempDir dir;
    const std::wstring wide = (dir.path() / "w.bin").wstring();
    CKivStdFileIO io(2048);
    ASSERT_EQ(1, io.OpenFileToWrite(wide.c_str())) << "the wide form opens for writing like the 8-bit one";
    EXPECT_EQ(1, io.Write("hello", 5));
    testing::internal::CaptureStderr();
    // Position and reading are not available in writing mode: GetPos answers -1 and Read answers
    // 0.
    EXPECT_EQ(-1, io.GetPos());
    char c;
    EXPECT_EQ(0, io.Read(&c, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("assert at:"));
    EXPECT_EQ(0, io.SetFileTime(0));
    EXPECT_EQ(0, io.SetFileAttributes(0x20));
    // SetSize reports success but does not resize anything; the file measures 5 bytes after
    // reopening, not 99.
    EXPECT_EQ(1, io.SetSize(99));
    io.Close();

    ASSERT_EQ(1, io.OpenFileToRead(wide.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, io.Write("x", 1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_EQ(5, io.GetSize());
}

TEST(CKivStdFileIO, BackslashesReachTheFileSystemAsSlashes)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Write("sub/f.txt", "abc");
    // Without the conversion Linux would look for a single file whose name contains the
    // backslashes.
    const std::wstring winPath = dir.wstr() + L"\\sub\\f.txt";
    CKivStdFileIO io(2048);
    ASSERT_EQ(1, io.OpenFileToRead(winPath.c_str()));
    EXPECT_EQ(3, io.GetSize());
}

TEST(CKivStdFileIO, PositionsBeyondTwoGigabytes)
{
    TempDir dir;
    const auto path = dir.path() / "sparse.bin";
    {
        // The inner block destroys the ofstream, which flushes and closes it before the file is
        // opened for reading.
        std::ofstream f(path, std::ios::binary);
        // Writing one byte after a seek leaves a hole, so the file is 3221225473 bytes long
        // without that much data being written. The offset is beyond 2147483647, the largest
        // signed 32-bit value.
        f.seekp(3LL * 1024 * 1024 * 1024);
        f.put('Z');
    }
    CKivStdFileIO io(2048);
    ASSERT_EQ(1, io.OpenFileToRead(path.wstring().c_str()));
    const long long far = 3LL * 1024 * 1024 * 1024;
    EXPECT_EQ(far + 1, io.GetSize());
    EXPECT_EQ(far, io.SetPos(far, 0));
    char c = 0;
    EXPECT_EQ(1, io.Read(&c, 1));
    EXPECT_EQ('Z', c);
    EXPECT_EQ(far + 1, io.GetPos());
}

} // namespace
