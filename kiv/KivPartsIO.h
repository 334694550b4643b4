#pragma once
// A read-only stream over descriptors the caller opened: one book file, or
// the parts of a split set read one after the other as a single stream. It
// reads by position (pread) and never opens, duplicates or closes anything,
// so a reader process can list and read a book it could not open itself.
// Both stream interfaces: the ZK8 reader takes the Bond layer's.

#include <cstddef>
#include <vector>

#include "BondIO.h"
#include "KivIO.h"

class CKivPartsIO : public IKivIO, public IBondIO
{
public:
    // The descriptors stay the caller's; sizes are taken once, here.
    explicit CKivPartsIO(const std::vector<int>& fds);

    // 0 when a part's size could not be taken.
    int IsOk() const { return ok; }

    int Read(void* buffer, unsigned size) override;
    int Write(const void*, unsigned) override { return 0; }
    long long SetPos(long long offset, unsigned origin) override;
    long long GetPos() override { return pos; }
    long long GetSize() override { return total; }
    int SetSize(int) override { return 0; }
    int Close() override { return 1; }
    int IsEof() override { return pos >= total; }
    int SetFileTime(long) override { return 0; }
    int SetFileAttributes(unsigned) override { return 0; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

private:
    CKivPartsIO(const CKivPartsIO&) = delete;
    CKivPartsIO& operator=(const CKivPartsIO&) = delete;

    // Up to size bytes at position at, from the part holding it; 0 at the
    // end, -1 on an error.
    long long ReadAt(long long at, unsigned char* out, unsigned size);
    int Fill();

    struct SPart
    {
        int fd;
        long long start;
        long long size;
    };
    std::vector<SPart> parts;
    long long total;
    long long pos;
    int ok;
    // Small reads (headers, names) come from a buffer of the bytes at
    // bufferAt; large ones go straight to the caller's memory.
    std::vector<unsigned char> buffer;
    long long bufferAt;
    size_t bufferLength;
};
