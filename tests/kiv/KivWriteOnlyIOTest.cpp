/*
 * Puts two write-only streams, one on a memory file and one a sink built with a null pointer,
 * through the same checks by way of their common base CKivWriteOnlyIO. Each stream takes five
 * bytes in two writes and must then keep its size at 5 through seeks, a read and attempts to open
 * files. Calls that should complain run inside Diagnosed, which looks for the complaint on stderr.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "KivFdIO.h"
#include "KivIOSink.h"

namespace {

// Googletest allows one stderr capture at a time, so calls to this helper must not be nested.
bool Diagnosed(const std::function<void()>& call)
{
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr().find("assert at:") != std::string::npos;
}

// Every write-only stream stands where its bytes end: only that position can
// be sought, nothing reads back and no file opens.
TEST(CKivWriteOnlyIO, StandsWhereTheBytesEnd)
{
    const int fd = memfd_create("test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Stream
    {
        const char* what;
        std::function<std::unique_ptr<CKivWriteOnlyIO>()> make;
    };
    const Stream streams[] = {
        {"descriptor", [fd] { return std::make_unique<CKivFdIO>(fd, 16); }},
        {"sink", [] { return std::make_unique<CKivSinkIO>(nullptr); }},
    };
    struct Seek
    {
        long long offset;
        unsigned origin;
        bool diagnosed;
    };
    // Five bytes are written before these run, and origins 0, 1 and 2 count from the start, the
    // position and the end. The first three rows therefore all mean 5, while the others aim at 0,
    // 6, 4 and 6.
    const Seek seeks[] = {
        {5, 0, false}, {0, 1, false}, {0, 2, false}, {0, 0, true}, {6, 0, true}, {-1, 1, true}, {1, 2, true},
    };
    for (const Stream& s : streams) {
        const std::unique_ptr<CKivWriteOnlyIO> io = s.make();
        EXPECT_EQ(io->GetPos(), 0) << s.what;
        ASSERT_EQ(io->Write("abc", 3), 1) << s.what;
        ASSERT_EQ(io->Write("de", 2), 1) << s.what;
        EXPECT_EQ(io->GetPos(), 5) << s.what;
        EXPECT_EQ(io->GetSize(), 5) << s.what;
        for (const Seek& k : seeks) {
            // Starting from 0 makes the later check for 5 prove that SetPos returned the position,
            // for refused seeks as well.
            long long pos = 0;
            EXPECT_EQ(Diagnosed([&] { pos = io->SetPos(k.offset, k.origin); }), k.diagnosed)
                << s.what << " " << k.offset << "/" << k.origin;
            EXPECT_EQ(pos, 5) << s.what << " " << k.offset << "/" << k.origin;
        }
        char byte = 0;
        // Starts at 1 so that the 0 expected below has to come from Read.
        int read = 1;
        EXPECT_TRUE(Diagnosed([&] { read = io->Read(&byte, 1); })) << s.what;
        EXPECT_EQ(read, 0) << s.what;
        EXPECT_EQ(io->IsEof(), 0) << s.what;
        EXPECT_EQ(io->SetFileTime(0), 1) << s.what;
        EXPECT_EQ(io->SetFileAttributes(0644), 1) << s.what;
        EXPECT_EQ(io->OpenFileToRead("/dev/null"), 0) << s.what;
        EXPECT_EQ(io->OpenFileToRead(L"/dev/null"), 0) << s.what;
        EXPECT_EQ(io->OpenFileToWrite("/dev/null"), 0) << s.what;
        EXPECT_EQ(io->OpenFileToWrite(L"/dev/null"), 0) << s.what;
        EXPECT_EQ(io->GetSize(), 5) << s.what;
    }
    close(fd);
}

} // namespace
