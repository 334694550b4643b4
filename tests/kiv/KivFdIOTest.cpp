/*
 * Checks a stream that writes to a file descriptor and accepts no more than a given number of
 * bytes. The files are anonymous memory files from memfd_create, so nothing is left on disk. The
 * test keeps ownership of the descriptor: it reads the contents after the stream's Close and only
 * then closes the descriptor itself.
 */
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KivFdIO.h"

namespace {

// Reading with pread from offset 0 makes the position left by the writes irrelevant. Failures
// return marker texts that match none of the expected contents.
std::string Contents(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "<no stat>";
    std::string bytes(size_t(st.st_size), '\0');
    return pread(fd, bytes.data(), bytes.size(), 0) == st.st_size ? bytes : "<short>";
}

// Writes in order up to the bound; one byte past it fails the stream and
// leaves the file as it was, however the writes are cut.
TEST(CKivFdIO, WritesUpToTheBoundOnly)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> writes;
        long long bound;
        bool ok;
        std::string file;
    };
    // In "one past", 4 + 5 = 9 exceeds 8, and the second write is dropped whole, not cut to fit.
    // In the next case the single byte would fit, but the earlier failure blocks it.
    const Case cases[] = {
        {"within", {"abc", "de"}, 8, true, "abcde"},
        {"the bound exactly", {"abcd", "efgh"}, 8, true, "abcdefgh"},
        {"one past", {"abcd", "efghi"}, 8, false, "abcd"},
        {"nothing after a failure", {"abcdefghi", "a"}, 8, false, ""},
        {"empty", {"", ""}, 0, true, ""},
    };
    for (const Case& c : cases) {
        const int fd = memfd_create("test", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        CKivFdIO io(fd, c.bound);
        bool ok = true;
        // Write stands before the && so that it still runs once ok is false; otherwise writes
        // after a failure would go untested.
        for (const std::string& w : c.writes)
            ok = io.Write(w.data(), unsigned(w.size())) != 0 && ok;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(io.GetError(), c.ok ? 0 : EFBIG) << c.what;
        EXPECT_EQ(io.Close(), c.ok ? 1 : 0) << c.what;
        EXPECT_EQ(Contents(fd), c.file) << c.what;
        close(fd);
    }
}

TEST(CKivFdIO, SizeAndPositionStayWithinWhatIsWritten)
{
    const int fd = memfd_create("test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    CKivFdIO io(fd, 10);
    // SetSize only compares with the bound. It reserves nothing: GetSize below reports the 3 bytes
    // written, not 10.
    EXPECT_EQ(io.SetSize(10), 1);
    EXPECT_EQ(io.SetSize(11), 0);
    EXPECT_EQ(io.SetSize(-1), 0);
    ASSERT_EQ(io.Write("abc", 3), 1);
    EXPECT_EQ(io.SetPos(3, 0), 3);
    EXPECT_EQ(io.SetPos(0, 1), 3);
    EXPECT_EQ(io.GetSize(), 3);
    char byte;
    EXPECT_EQ(io.Read(&byte, 1), 0);
    // A failed write does not count.
    const int closed = memfd_create("test", MFD_CLOEXEC);
    // The descriptor is closed beforehand to make the system call itself fail, with EBADF.
    close(closed);
    CKivFdIO broken(closed, 10);
    EXPECT_EQ(broken.Write("abc", 3), 0);
    EXPECT_EQ(broken.GetError(), EBADF);
    EXPECT_EQ(broken.GetSize(), 0);
    close(fd);
}

} // namespace
