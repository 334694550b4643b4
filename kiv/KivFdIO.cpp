#include "KivFdIO.h"

#include <cerrno>

#include <unistd.h>

CKivFdIO::CKivFdIO(int descriptor, long long limit) : fd(descriptor), bound(limit) {}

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

int CKivFdIO::SetSize(int size)
{
    return size >= 0 && size <= bound ? 1 : 0;
}
