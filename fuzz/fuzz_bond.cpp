// The Bond chunk tree on arbitrary bytes. A tree that reads is written back:
// the bytes must be the ones it was read from, and they must read back into a
// tree that writes the same bytes again.

#include <cstdint>
#include <cstring>

#include "BondChunk.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"

int fuzz::InitBond()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunBond(const uint8_t* data, size_t size)
{
    fuzz::CMemBondIO in(data, size);
    CBondChunk chunk;
    if (!chunk.ReadChunk(&in))
        return 0;
    const long long total = chunk.GetChunkTotalSize();
    FUZZ_CHECK(total >= 16 && (unsigned long long)total <= size);
    FUZZ_CHECK(in.GetPos() == total);
    FUZZ_CHECK(chunk.CalcTotalSize64() == (unsigned long long)total);

    fuzz::CMemBondIO written;
    FUZZ_CHECK(chunk.WriteChunk(&written));
    FUZZ_CHECK(written.Bytes().size() == (size_t)total);
    FUZZ_CHECK(std::memcmp(written.Bytes().data(), data, (size_t)total) == 0);

    fuzz::CMemBondIO again(written.Bytes().data(), written.Bytes().size());
    CBondChunk reread;
    FUZZ_CHECK(reread.ReadChunk(&again));
    fuzz::CMemBondIO rewritten;
    FUZZ_CHECK(reread.WriteChunk(&rewritten));
    FUZZ_CHECK(rewritten.Bytes() == written.Bytes());
    return 0;
}
