#pragma once
// The messages between a caller and its helper processes: each is a single
// datagram on a socket pair (SOCK_SEQPACKET) of little-endian fields,
// written by CMessageWriter and read back through CMessageReader, which
// checks every read against the datagram's end. Neither side trusts the
// other's fields before they are checked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads little-endian fields; any read past the end (or a failed check) makes
// every later read fail, so a message is checked once at the end.
class CMessageReader
{
public:
    CMessageReader(const unsigned char* bytes, size_t size) : p(bytes), left(size) {}
    uint32_t U32();
    int32_t I32();
    uint64_t U64();
    int64_t I64();
    std::string Text(size_t length);
    // 0 or 1; anything else fails the message.
    bool Flag();
    void Fail() { ok = false; }
    bool Ok() const { return ok; }
    bool AtEnd() const { return ok && left == 0; }
    size_t Left() const { return ok ? left : 0; }

private:
    bool Take(void* out, size_t count);
    const unsigned char* p;
    size_t left;
    bool ok = true;
};

class CMessageWriter
{
public:
    void U32(uint32_t v) { Put(&v, sizeof(v)); }
    void I32(int32_t v) { Put(&v, sizeof(v)); }
    void U64(uint64_t v) { Put(&v, sizeof(v)); }
    void I64(int64_t v) { Put(&v, sizeof(v)); }
    void Flag(bool v) { U32(v ? 1 : 0); }
    void Text(const std::string& text) { Put(text.data(), text.size()); }
    void Bytes(const void* data, size_t count) { Put(data, count); }
    std::vector<unsigned char> bytes;

private:
    // The host is little-endian (x86-64, arm64), as the messages are.
    void Put(const void* data, size_t count)
    {
        const unsigned char* q = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), q, q + count);
    }
};

// One datagram, whole; false when the peer is gone.
bool SendDatagram(int fd, const std::vector<unsigned char>& message);
