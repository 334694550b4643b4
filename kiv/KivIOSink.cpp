#include "KivIOSink.h"

#include <cerrno>

CKivSinkIO::CKivSinkIO(FILE* stream) : out(stream), error(0) {}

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
