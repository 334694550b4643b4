#include "KivFdIO.h"

#include <cerrno>

#include <unistd.h>

#include "BondAssert.h"

CKivFdIO::CKivFdIO(int descriptor, long long limit) : fd(descriptor), bound(limit) {}

int CKivFdIO::Read(void*, unsigned)
{
    DIAG_ASSERT();
    return 0;
}

int CKivFdIO::Write(const void* buffer, unsigned size)
{
    if (error)
        return 0;
    if (size > bound - written) {
        error = EFBIG;
        return 0;
    }
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return 0;
        }
        bytes += n;
        size -= unsigned(n);
        written += n;
    }
    return 1;
}

long long CKivFdIO::SetPos(long long offset, unsigned origin)
{
    const long long target = origin == 0 ? offset : written + offset;
    if (target != written)
        DIAG_ASSERT();
    return written;
}

int CKivFdIO::SetSize(int size)
{
    return size >= 0 && size <= bound ? 1 : 0;
}
