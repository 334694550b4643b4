/*
 * Assembles little-endian bytes from the inside out: numbers and text go into attributes, and
 * attributes, sub-chunks and data into a chunk behind a 16-byte header of name and three sizes.
 * The result can be nested in another chunk or handed to CMemBondIO, which serves it through one
 * position shared by reads and writes. Code and GetU32 give the numbers needed to compare stored
 * fields.
 */
#pragma once
// Test helpers: a small builder for chunk-tree bytes, written independently
// of CBondChunk, and an in-memory IBondIO that can be made unpleasant.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BondIO.h"

namespace bondtest {

using Bytes = std::vector<unsigned char>;

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes U32(uint32_t v)
{
    return Bytes{(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                 (unsigned char)(v >> 24)};
}

inline Bytes U64(uint64_t v)
{
    Bytes b = U32((uint32_t)v);
    Append(b, U32((uint32_t)(v >> 32)));
    return b;
}

inline uint32_t Code(const char* four)
{
    // The first character lands in the lowest byte, so U32(Code("HEAD")) yields the letters in
    // reading order. The casts to unsigned char stop sign extension; the string needs at least
    // four characters.
    return (uint32_t)(unsigned char)four[0] | (uint32_t)(unsigned char)four[1] << 8 |
           (uint32_t)(unsigned char)four[2] << 16 | (uint32_t)(unsigned char)four[3] << 24;
}

inline uint32_t GetU32(const Bytes& b, size_t at)
{
    // The caller must make sure that four bytes exist from `at` on.
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

// UTF-16LE units of a BMP text, no terminator.
inline Bytes Text16(const std::wstring& text)
{
    Bytes b;
    for (wchar_t c : text) {
        b.push_back((unsigned char)c);
        b.push_back((unsigned char)((unsigned)c >> 8));
    }
    return b;
}

inline Bytes Attr(const char* id, const Bytes& data)
{
    // Layout is id, data length, data, without padding: an attribute holding a U32 takes 4 + 4 + 4
    // = 12 bytes.
    Bytes b = U32(Code(id));
    Append(b, U32((uint32_t)data.size()));
    Append(b, data);
    return b;
}

// A chunk with explicit header sizes and a raw body, for lying headers.
inline Bytes RawChunk(const char* name, uint32_t a, uint32_t s, uint32_t d, const Bytes& body)
{
    Bytes b = U32(Code(name));
    Append(b, U32(a));
    Append(b, U32(s));
    Append(b, U32(d));
    Append(b, body);
    return b;
}

// A well-formed chunk: sizes computed from its parts.
inline Bytes Chunk(const char* name, const std::vector<Bytes>& attrs = {},
                   const std::vector<Bytes>& subs = {}, const Bytes& data = {})
{
    Bytes a, s;
    for (const Bytes& x : attrs)
        Append(a, x);
    for (const Bytes& x : subs)
        Append(s, x);
    // The block order must follow the order of the sizes in the header. One 12-byte attribute and
    // nothing else gives sizes 12, 0, 0 and a chunk of 28 bytes.
    Bytes body = a;
    Append(body, s);
    Append(body, data);
    return RawChunk(name, (uint32_t)a.size(), (uint32_t)s.size(), (uint32_t)data.size(), body);
}

// In-memory stream. A read past the end fails after consuming what it could,
// like a file. `failAfter` makes reads fail once that many bytes are read.
class CMemBondIO : public IBondIO
{
public:
    explicit CMemBondIO(Bytes bytes = {}) : m_bytes(std::move(bytes)) {}
    Bytes& GetBytes() { return m_bytes; }
    size_t failAfter = SIZE_MAX;
    // Counts delivered bytes over the stream's whole life; seeking does not reset it, so
    // `failAfter` also covers bytes read twice.
    size_t bytesRead = 0;

    int Read(void* buffer, unsigned size) override
    {
        // A position beyond the end gives zero here instead of a wrapped subtraction.
        size_t avail = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
        size_t budget = failAfter > bytesRead ? failAfter - bytesRead : 0;
        size_t n = size;
        if (n > avail)
            n = avail;
        // With `failAfter` at 10 and 8 bytes already read, a read of 4 delivers 2, sets the end
        // flag and returns 0.
        if (n > budget)
            n = budget;
        if (n)
            memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        bytesRead += n;
        // Only a short read sets the flag; reading exactly up to the end leaves it clear.
        if (n < size)
            m_eof = 1;
        return n == size;
    }
    int Write(const void* buffer, unsigned size) override
    {
        // Writing past the end grows the buffer, and a gap left by an earlier seek is filled with
        // zeros.
        if (m_pos + size > m_bytes.size())
            m_bytes.resize(m_pos + size);
        if (size)
            memcpy(m_bytes.data() + m_pos, buffer, size);
        m_pos += size;
        return 1;
    }
    long long SetPos(long long offset, unsigned whence) override
    {
        long long base = whence == 0 ? 0 : whence == 1 ? (long long)m_pos : (long long)m_bytes.size();
        long long p = base + offset;
        // A target before the start keeps the old position, yet the end flag is still cleared and
        // the current position returned.
        if (p >= 0)
            m_pos = (size_t)p;
        m_eof = 0;
        return (long long)m_pos;
    }
    long long GetPos() override { return (long long)m_pos; }
    long long GetSize() override { return (long long)m_bytes.size(); }
    int SetSize(int) override { return 1; }
    int Close() override { return 1; }
    int IsEof() override { return m_eof; }
    int SetFileTime(long) override { return 0; }
    int SetFileAttributes(unsigned) override { return 0; }
    // The bytes come from the constructor or GetBytes, so each open variant reports failure.
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

private:
    Bytes m_bytes;
    size_t m_pos = 0;
    int m_eof = 0;
};

}  // namespace bondtest
