/*
 * Exercises CBondIOStdio against real files: opening, reading, seeking, writing and the path forms
 * it takes. The fixture makes a temporary folder and a ten-byte file before each test, and tests
 * open that file or place their own beside it. Refused calls are judged by their return value,
 * with stderr captured around those that log an assertion, and one capture has to end before the
 * next starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "BondIOStdio.h"
#include "BondTempDir.h"

using namespace bondtest;

namespace {

class BondIOStdioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // With an empty folder path, the join on the next line would give "/ten.bin", a file in
        // the root folder.
        ASSERT_FALSE(dir.Path().empty());
        ten = dir / "ten.bin";
        ASSERT_TRUE(WriteFile(ten, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    }
    TempDir dir;
    std::string ten;
};

TEST_F(BondIOStdioTest, ReadModeBasics)
{
    CBondIOStdio io(2048);
    ASSERT_EQ(io.OpenFileToRead(ten.c_str()), 1);
    EXPECT_EQ(io.GetSize(), 10);
    EXPECT_EQ(io.IsEof(), 0);
    char buf[8];
    EXPECT_EQ(io.Read(buf, 0), 1);
    EXPECT_EQ(io.Read(buf, 4), 1);
    EXPECT_EQ(io.GetPos(), 4);
    EXPECT_EQ(io.SetPos(0, 2), 10);
    EXPECT_EQ(io.GetSize(), 10);
    // Three back from the end of ten bytes is 7, so the four-byte read that follows finds only
    // three, fails and sets the end flag.
    EXPECT_EQ(io.SetPos(-3, 2), 7);
    EXPECT_EQ(io.Read(buf, 4), 0);
    EXPECT_EQ(io.IsEof(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.Write("x", 1), 0);
    EXPECT_EQ(io.SetFileTime(0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
    EXPECT_EQ(io.SetSize(5), 1);
    EXPECT_EQ(io.SetFileAttributes(0), 0);
}

TEST_F(BondIOStdioTest, WriteModeBasics)
{
    CBondIOStdio io;
    std::string out = dir / "out.bin";
    ASSERT_EQ(io.OpenFileToWrite(out.c_str()), 1);
    EXPECT_EQ(io.Write("abc", 3), 1);
    EXPECT_EQ(io.Write("", 0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.GetPos(), -1);
    char c;
    EXPECT_EQ(io.Read(&c, 1), 0);
    // Drops the captured text; googletest allows one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(io.Close(), 1);
    // Compared only after Close, when buffered bytes must have reached the file.
    EXPECT_EQ(ReadFile(out), (std::vector<unsigned char>{'a', 'b', 'c'}));

    testing::internal::CaptureStderr();
    EXPECT_EQ(io.OpenFileToWrite(L"/tmp/wide.bin"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
}

TEST_F(BondIOStdioTest, OpeningAgainClosesTheFirstFile)
{
    std::string other = dir / "three.bin";
    ASSERT_TRUE(WriteFile(other, {'x', 'y', 'z'}));
    CBondIOStdio io;
    ASSERT_EQ(io.OpenFileToRead(ten.c_str()), 1);
    ASSERT_EQ(io.OpenFileToRead(other.c_str()), 1);
    EXPECT_EQ(io.GetSize(), 3);
    char buf[3];
    ASSERT_EQ(io.Read(buf, 3), 1);
    EXPECT_EQ(buf[0], 'x');
}

TEST_F(BondIOStdioTest, MissingFileLeavesNothingOpen)
{
    CBondIOStdio io;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.OpenFileToRead((dir / "missing").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
    char c;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.Read(&c, 1), 0);
    testing::internal::GetCapturedStderr();
    // Close succeeds although the failed open left no file behind.
    EXPECT_EQ(io.Close(), 1);
}

TEST_F(BondIOStdioTest, PathsUseSlashesAndUtf8)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // A hex escape takes every hex digit after it; 't' and '.' are not hex digits, so they end
    // each one.
    std::string utf8 = dir / "sub/\xC3\xA9t\xC3\xA9.bin";
    ASSERT_TRUE(WriteFile(utf8, {1, 2}));

    std::string back = dir.Path() + "\\sub\\\xC3\xA9t\xC3\xA9.bin";
    CBondIOStdio io;
    ASSERT_EQ(io.OpenFileToRead(back.c_str()), 1);
    EXPECT_EQ(io.GetSize(), 2);

    // Turns each byte into one wide character, which gives the right path while the folder's path
    // is ASCII.
    std::wstring wide(dir.Path().begin(), dir.Path().end());
    wide += L"\\sub\\\u00e9t\u00e9.bin";
    ASSERT_EQ(io.OpenFileToRead(wide.c_str()), 1);
    EXPECT_EQ(io.GetSize(), 2);
}

}  // namespace
