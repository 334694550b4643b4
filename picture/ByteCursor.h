#pragma once
// Reads fields of a file's bytes front to back without ever reading past
// their end: a read that does not fit fails the cursor, every later read
// fails too and gives zeros, so a caller checks Ok() once after a group of
// fields. Numbers are big-endian unless the cursor is told otherwise.

#include <cstddef>
#include <cstdint>
#include <cstring>

class CByteCursor
{
public:
    CByteCursor() = default;
    CByteCursor(const unsigned char* bytes, size_t size, bool bigEndian = true)
        : p(bytes), left(bytes != nullptr ? size : 0), big(bigEndian)
    {
    }

    bool Ok() const { return ok; }
    size_t Left() const { return ok ? left : 0; }
    // Where the cursor stands; nullptr once it failed.
    const unsigned char* Here() const { return ok ? p : nullptr; }
    void SetBigEndian(bool on) { big = on; }

    uint64_t U8() { return Number(1); }
    uint64_t U16() { return Number(2); }
    uint64_t U32() { return Number(4); }
    uint64_t U64() { return Number(8); }

    // The next count bytes, consumed; nullptr (and failed) when they are not there.
    const unsigned char* Take(size_t count)
    {
        if (!ok || count > left || p == nullptr) {
            ok = false;
            return nullptr;
        }
        const unsigned char* at = p;
        p += count;
        left -= count;
        return at;
    }
    bool Skip(size_t count)
    {
        Take(count);
        return ok;
    }
    // A cursor over the next count bytes, which this one steps over.
    CByteCursor Sub(size_t count)
    {
        const unsigned char* at = Take(count);
        CByteCursor sub(at, at != nullptr ? count : 0, big);
        sub.ok = at != nullptr;
        return sub;
    }
    // True when the next bytes are these (and then steps over them).
    bool Match(const char* text, size_t count)
    {
        if (!ok || count > left || memcmp(p, text, count) != 0)
            return false;
        p += count;
        left -= count;
        return true;
    }

private:
    uint64_t Number(size_t count)
    {
        const unsigned char* at = Take(count);
        if (at == nullptr)
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= uint64_t(at[big ? i : count - 1 - i]) << (8 * (count - 1 - i));
        return v;
    }

    const unsigned char* p = nullptr;
    size_t left = 0;
    bool big = true;
    bool ok = true;
};
