#include "KivIOSink.h"

#include <cerrno>

#include "BondAssert.h"

CKivSinkIO::CKivSinkIO(FILE* stream) : out(stream), written(0), error(0) {}

int CKivSinkIO::Read(void*, unsigned)
{
    DIAG_ASSERT();
    return 0;
}

int CKivSinkIO::Write(const void* buffer, unsigned size)
{
    if (error)
        return 0;
    if (out && size && std::fwrite(buffer, 1, size, out) != size) {
        error = errno ? errno : EIO;
        return 0;
    }
    written += size;
    return 1;
}

long long CKivSinkIO::SetPos(long long offset, unsigned origin)
{
    // The end is the current position.
    const long long target = origin == 0 ? offset : written + offset;
    if (target != written)
        DIAG_ASSERT();
    return written;
}

int CKivSinkIO::SetSize(int size)
{
    return size >= 0 ? 1 : 0;
}

int CKivSinkIO::Close()
{
    if (out && std::fflush(out) != 0 && !error)
        error = errno ? errno : EIO;
    return error ? 0 : 1;
}
