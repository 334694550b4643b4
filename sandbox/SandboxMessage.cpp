/*
 * Reads message fields out of a received datagram through Take and Text, which share the position,
 * the bytes left and the ok flag, and sends finished messages.
 */
#include "SandboxMessage.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

bool CMessageReader::Take(void* out, size_t count)
{
    if (!ok || count > left) {
        ok = false;
        // Zeroed so that U32 and its kin return 0, not an uninitialised value, after a failure.
        memset(out, 0, count);
        return false;
    }
    memcpy(out, p, count);
    p += count;
    left -= count;
    return true;
}

uint32_t CMessageReader::U32()
{
    uint32_t v;
    Take(&v, sizeof(v));
    return v;
}

int32_t CMessageReader::I32()
{
    int32_t v;
    Take(&v, sizeof(v));
    return v;
}

uint64_t CMessageReader::U64()
{
    uint64_t v;
    Take(&v, sizeof(v));
    return v;
}

int64_t CMessageReader::I64()
{
    int64_t v;
    Take(&v, sizeof(v));
    return v;
}

bool CMessageReader::Flag()
{
    const uint32_t v = U32();
    // A 2 clears ok and reads as false.
    if (v > 1)
        ok = false;
    return v == 1;
}

std::string CMessageReader::Text(size_t length)
{
    if (!ok || length > left) {
        ok = false;
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(p), length);
    p += length;
    left -= length;
    return text;
}

bool SendDatagram(int fd, const std::vector<unsigned char>& message)
{
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE.
        const ssize_t n = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(message.size());
    }
}
