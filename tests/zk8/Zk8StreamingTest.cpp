#include <gtest/gtest.h>

#include <malloc.h>
#include <vector>

#include <zlib.h>

#include "BondTempDir.h"
#include "BondZK8Writer.h"
#include "KivUnBond.h"

namespace {

size_t HeapInUse()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Memory destination that records how the reader uses it and the heap in use
// after every block.
class CWatchedMemIO : public CKivMemIO
{
public:
    int setSizeCalls = 0;
    unsigned largestWrite = 0;
    size_t peakHeap = 0;

    int SetSize(int size) override
    {
        setSizeCalls++;
        return CKivMemIO::SetSize(size);
    }
    int Write(const void* buffer, unsigned size) override
    {
        if (size > largestWrite)
            largestWrite = size;
        size_t heap = HeapInUse();
        if (heap > peakHeap)
            peakHeap = heap;
        return CKivMemIO::Write(buffer, size);
    }
};

TEST(Zk8Streaming, HundredMegabyteEntryAllocatesOnlyItsOutput)
{
    const unsigned size = 100u << 20;
    bondtest::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::string book = dir / "big.zk8";
    {
        std::vector<unsigned char> content(size);
        for (unsigned i = 0; i < size; i++)
            content[i] = (unsigned char)(i * 2654435761u >> 24);
        CBondZK8Writer w;
        ASSERT_EQ(w.AddMemory(L"big.raw", content.data(), size), 1);
        ASSERT_EQ(w.SetMethod(BOND_ENCR_COUNTER_XOR), 1);
        ASSERT_EQ(w.Write(book.c_str()), 1) << w.GetErrorText();
    }

    CKivUnBond r;
    ASSERT_EQ(r.Open(book.c_str()), 1);
    ASSERT_EQ(r.SetCurrentFile(0), 1);
    CWatchedMemIO out;
    size_t before = HeapInUse();
    ASSERT_EQ(r.ExtractCurrentFileTo(&out), 1);  // the reader checks the CRC

    EXPECT_EQ(out.setSizeCalls, 1);
    EXPECT_EQ(out.GetCapacity(), (int)size);
    EXPECT_EQ(out.GetSize(), (long long)size);
    EXPECT_EQ(out.largestWrite, 4096u);
    if (out.peakHeap < before + size)
        GTEST_SKIP() << "heap statistics unavailable (sanitizer allocator)";
    // Everything beyond the output buffer: the data chunk's header and a few
    // small records, never a second copy of the entry.
    EXPECT_LT(out.peakHeap - before - size, 256u * 1024);
}

}  // namespace
