#pragma once
// Builds ZK8 files byte by byte for the reader tests, independently of the
// writer, so that every field can be made wrong on purpose.

#include <optional>
#include <string>
#include <vector>

#include "BondTestUtil.h"

namespace zk8test {

using bondtest::Bytes;
using namespace bondtest;

struct TEntry
{
    Bytes name;                          // "NAME" bytes as stored
    Bytes stored;                        // the data block
    std::optional<Bytes> size;           // "SIZE" bytes; default the block's length
    std::optional<Bytes> crc;            // "CRC3" bytes; default the CRC of `stored`
    bool withPos = true;
    bool withName = true;
    bool withCrc = true;
    std::optional<Bytes> pos;            // "POS4" bytes; default the data chunk's offset
    std::vector<Bytes> extra;            // more "FINF" attributes
    const char* recordName = "FINF";
    std::optional<uint32_t> dataSize;    // lie in the data chunk's header
};

struct TBook
{
    std::vector<Bytes> rootAttrs{Attr("VERS", U32(0x20090113))};
    bool withFsiz = true;
    std::vector<Bytes> headAttrs;
    bool withList = true;
    std::vector<Bytes> beforeHead;       // sub-chunks put in front of "HEAD"
    std::vector<TEntry> entries;
};

inline unsigned RefCrc(const Bytes& b)
{
    unsigned c = ~0u;
    for (unsigned char x : b) {
        c ^= x;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

inline Bytes DataChunk(const TEntry& e)
{
    uint32_t d = e.dataSize ? *e.dataSize : (uint32_t)e.stored.size();
    return RawChunk("DATA", 0, 0, d, e.stored);
}

inline Bytes BuildHead(const TBook& b, const std::vector<uint32_t>& positions)
{
    std::vector<Bytes> records;
    for (size_t i = 0; i < b.entries.size(); i++) {
        const TEntry& e = b.entries[i];
        std::vector<Bytes> attrs;
        if (e.withPos)
            attrs.push_back(Attr("POS4", e.pos ? *e.pos : U32(positions[i])));
        if (e.withName)
            attrs.push_back(Attr("NAME", e.name));
        attrs.push_back(Attr("SIZE", e.size ? *e.size : U32((uint32_t)e.stored.size())));
        if (e.withCrc)
            attrs.push_back(Attr("CRC3", e.crc ? *e.crc : U32(RefCrc(e.stored))));
        for (const Bytes& x : e.extra)
            attrs.push_back(x);
        records.push_back(Chunk(e.recordName, attrs));
    }
    std::vector<Bytes> subs;
    if (b.withList)
        subs.push_back(Chunk("LIST", {}, records));
    return Chunk("HEAD", b.headAttrs, subs);
}

// Lays the book out: root, then what goes before "HEAD", "HEAD", and the
// data chunks in entry order. "FSIZ" holds the real size unless overridden.
inline Bytes BuildBook(const TBook& b, std::optional<uint32_t> fsiz = std::nullopt)
{
    auto build = [&](const std::vector<uint32_t>& positions, uint32_t size) {
        std::vector<Bytes> rootAttrs = b.rootAttrs;
        if (b.withFsiz)
            rootAttrs.push_back(Attr("FSIZ", U32(fsiz ? *fsiz : size)));
        std::vector<Bytes> subs = b.beforeHead;
        subs.push_back(BuildHead(b, positions));
        for (const TEntry& e : b.entries)
            subs.push_back(DataChunk(e));
        return Chunk("ZK80", rootAttrs, subs);
    };
    std::vector<uint32_t> positions(b.entries.size(), 0);
    Bytes first = build(positions, 0);
    // Sizes do not depend on the values, so one more pass places everything.
    size_t at = first.size();
    for (size_t i = b.entries.size(); i-- > 0;) {
        at -= DataChunk(b.entries[i]).size();
        positions[i] = (uint32_t)at;
    }
    return build(positions, (uint32_t)first.size());
}

inline TEntry Plain(const std::wstring& name, const Bytes& content)
{
    TEntry e;
    e.name = Text16(name);
    e.stored = content;
    return e;
}

}  // namespace zk8test
