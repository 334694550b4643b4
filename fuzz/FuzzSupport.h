#pragma once
// Shared pieces of the fuzz targets: the secrets the seed corpora are made
// with, an in-memory Bond stream, archive bytes as a real file, and the check
// that turns a broken promise into a crash libFuzzer records.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "BondAssert.h"
#include "BondEncr.h"
#include "BondIO.h"
#include "KivIO.h"

// A promise of the code under test does not hold: report it as a crash.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz {

// The ZIP seeds are encrypted with this password.
inline const char* Password()
{
    return "fuzz";
}

// The ZK8 seeds of method 256 are scrambled with this key.
inline const SBondEncrUserKey& UserKey()
{
    static const SBondEncrUserKey key = [] {
        SBondEncrUserKey k;
        for (unsigned i = 0; i < sizeof k.key; ++i)
            k.key[i] = (unsigned char)(i * 37 + 11);
        k.CalcCRC32();
        return k;
    }();
    return key;
}

// The diagnostic line of every failure point would drown the fuzzer's output.
inline void Quiet()
{
    g_diagQuiet = true;
}

// The bytes in a CKivMemIO positioned at 0; false for an empty input, which
// the stream cannot hold.
inline bool FillMemIO(CKivMemIO& io, const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x7FFFFFFF)
        return false;
    if (!io.SetSize((int)size) || !io.Write(data, (unsigned)size))
        return false;
    io.SetPos(0, 0);
    return true;
}

// An IBondIO over a vector: reads like a file (a short read consumes what it
// could), writes grow it.
class CMemBondIO : public IBondIO
{
public:
    CMemBondIO() {}
    CMemBondIO(const uint8_t* data, size_t size) : bytes(data, data + size) {}

    const std::vector<unsigned char>& Bytes() const { return bytes; }

    int Read(void* buffer, unsigned size) override
    {
        const size_t avail = pos < bytes.size() ? bytes.size() - pos : 0;
        const size_t n = size < avail ? size : avail;
        if (n)
            std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        eof = n < size;
        return n == size;
    }
    int Write(const void* buffer, unsigned size) override
    {
        if (pos + size > bytes.size())
            bytes.resize(pos + size);
        if (size)
            std::memcpy(bytes.data() + pos, buffer, size);
        pos += size;
        return 1;
    }
    long long SetPos(long long offset, unsigned whence) override
    {
        const long long base = whence == 0 ? 0 : whence == 1 ? (long long)pos : (long long)bytes.size();
        if (base + offset >= 0)
            pos = (size_t)(base + offset);
        eof = false;
        return (long long)pos;
    }
    long long GetPos() override { return (long long)pos; }
    long long GetSize() override { return (long long)bytes.size(); }
    int SetSize(int) override { return 1; }
    int Close() override { return 1; }
    int IsEof() override { return eof; }
    int SetFileTime(long) override { return 0; }
    int SetFileAttributes(unsigned) override { return 0; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

private:
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    bool eof = false;
};

// The input as a file in memory, reachable by path, so the readers' own file
// streams read it the way the viewer reads an archive on disk.
class CMemFile
{
public:
    CMemFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz", 0))
    {
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
                return;
            done += (size_t)n;
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~CMemFile()
    {
        if (fd >= 0)
            close(fd);
    }
    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;

    // Empty when the file could not be made.
    const std::string& Path() const { return path; }

private:
    int fd;
    std::string path;
};

} // namespace fuzz
