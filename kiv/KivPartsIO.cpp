/*
 * Joins the descriptors into one stream by giving each part a start offset in the whole. Read
 * serves small requests from a buffer that Fill loads at pos and large ones directly, both through
 * ReadAt, which turns a stream position into a part and an offset.
 */
#include "KivPartsIO.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

const unsigned kBufferBytes = 64 * 1024;

} // namespace

CKivPartsIO::CKivPartsIO(const std::vector<int>& fds) : total(0), pos(0), ok(1), bufferAt(0), bufferLength(0)
{
    // Parts of 100 and 50 bytes start at 0 and 100, total 150. Seeking to the end moves the
    // descriptor's own offset, which pread ignores.
    for (const int fd : fds) {
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size < 0) {
            ok = 0;
            break;
        }
        parts.push_back({fd, total, size});
        total += size;
    }
}

long long CKivPartsIO::ReadAt(long long at, unsigned char* out, unsigned size)
{
    for (const SPart& part : parts) {
        if (at >= part.start + part.size)
            continue;
        // With parts of 100 and 50 bytes, position 120 is offset 20 of the second, with 30 left.
        // One call never crosses into the next part; Read loops for that.
        const long long inPart = at - part.start;
        const long long left = part.size - inPart;
        const size_t want = left < size ? size_t(left) : size_t(size);
        for (;;) {
            const ssize_t n = pread(part.fd, out, want, off_t(inPart));
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }
    return 0;
}

int CKivPartsIO::Fill()
{
    buffer.resize(kBufferBytes);
    bufferAt = pos;
    bufferLength = 0;
    const long long n = ReadAt(pos, buffer.data(), kBufferBytes);
    if (n <= 0)
        return 0;
    bufferLength = size_t(n);
    return 1;
}

int CKivPartsIO::Read(void* into, unsigned size)
{
    unsigned char* out = static_cast<unsigned char*>(into);
    // All or nothing: a request running past the end fails before a byte is copied.
    if (!ok || pos < 0 || size > total - pos)
        return 0;
    while (size > 0) {
        if (pos >= bufferAt && pos < bufferAt + (long long)bufferLength) {
            const size_t offset = size_t(pos - bufferAt);
            const size_t n = bufferLength - offset < size ? bufferLength - offset : size;
            std::memcpy(out, buffer.data() + offset, n);
            out += n;
            pos += (long long)n;
            size -= unsigned(n);
        } else if (size >= kBufferBytes) {
            const long long n = ReadAt(pos, out, size);
            if (n <= 0)
                return 0;
            out += n;
            pos += n;
            size -= unsigned(n);
        } else if (!Fill()) {
            return 0;
        }
    }
    return 1;
}

long long CKivPartsIO::SetPos(long long offset, unsigned origin)
{
    long long base = 0;
    if (origin == 1)
        base = pos;
    else if (origin == 2)
        base = total;
    const long long to = base + offset;
    // A negative target leaves pos unchanged, so callers detect failure by comparing the returned
    // position.
    if (to >= 0)
        pos = to;
    return pos;
}
