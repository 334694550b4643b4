#include "KivIO.h"

#include <cstdlib>
#include <cstring>

#include "BondAssert.h"

CKivMemIO::CKivMemIO() : buffer(nullptr), capacity(0), size(0), pos(0), writable(0) {}

CKivMemIO::~CKivMemIO()
{
    Close();
}

int CKivMemIO::SetSize(int n)
{
    if (n < 0) {
        DIAG_ASSERT();
        return 0;
    }
    if (capacity < n) {
        char* grown = static_cast<char*>(std::realloc(buffer, static_cast<size_t>(n)));
        if (!grown) {
            // The old buffer stays owned (and is freed by Close), but the stream
            // is no longer usable until a later SetSize succeeds.
            DIAG_ASSERT();
            size = 0;
            pos = 0;
            writable = 0;
            return 0;
        }
        buffer = grown;
        capacity = n;
    }
    if (!buffer) {
        DIAG_ASSERT();
        return 0;
    }
    size = n;
    pos = 0;
    writable = 1;
    return 1;
}

int CKivMemIO::Write(const void* src, unsigned n)
{
    if (!writable) {
        DIAG_ASSERT();
        return 0;
    }
    if (static_cast<long long>(n) > static_cast<long long>(size) - pos) {
        DIAG_ASSERT();
        return 0;
    }
    if (n)
        std::memcpy(buffer + pos, src, n);
    pos += static_cast<int>(n);
    return 1;
}

int CKivMemIO::Read(void* dst, unsigned n)
{
    if (static_cast<long long>(pos) + n > size) {
        DIAG_ASSERT();
        return 0;
    }
    if (n)
        std::memcpy(dst, buffer + pos, n);
    pos += static_cast<int>(n);
    return 1;
}

long long CKivMemIO::SetPos(long long offset, unsigned origin)
{
    if (size == 0)
        return 0;
    const long long off = static_cast<int>(offset);
    long long target = pos;
    switch (origin) {
    case 0: target = off; break;
    case 1: target = pos + off; break;
    case 2: target = size - off; break;
    default: break;
    }
    // A move before the start is refused rather than clamped: a caller that
    // asks for it has lost track of the stream, and pos must never go negative.
    if (target < 0) {
        DIAG_ASSERT();
        return pos;
    }
    if (target > size) {
        DIAG_ASSERT();
        target = size;
    }
    pos = static_cast<int>(target);
    return pos;
}

long long CKivMemIO::GetPos() { return pos; }
long long CKivMemIO::GetSize() { return size; }
int CKivMemIO::IsEof() { return pos == size ? 1 : 0; }

int CKivMemIO::Close()
{
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    size = 0;
    pos = 0;
    writable = 0;
    return 1;
}

int CKivMemIO::SetFileTime(long) { return 0; }
int CKivMemIO::SetFileAttributes(unsigned) { return 0; }
int CKivMemIO::OpenFileToRead(const char*) { return 0; }
int CKivMemIO::OpenFileToRead(const wchar_t*) { return 0; }
int CKivMemIO::OpenFileToWrite(const char*) { return 0; }
int CKivMemIO::OpenFileToWrite(const wchar_t*) { return 0; }
