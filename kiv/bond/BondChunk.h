#pragma once
// The Bond chunk tree: a chunk is a 16-byte header (name and the byte lengths
// of its attribute block, sub-chunk block and data block), then attribute
// records (id, size, bytes), then sub-chunks, then the data. All integers are
// little-endian 32-bit; names and ids are four ASCII bytes handled as the
// little-endian value of those bytes.

#include "BondIO.h"
#include "MyVector.h"

constexpr unsigned BondFourCC(const char (&code)[5])
{
    return (unsigned)(unsigned char)code[0] | (unsigned)(unsigned char)code[1] << 8 |
           (unsigned)(unsigned char)code[2] << 16 | (unsigned)(unsigned char)code[3] << 24;
}

// Sizes and totals must stay below this many bytes.
constexpr unsigned long long BOND_SIZE_LIMIT = 0xFFFFFFFEull;
// Sub-chunk nesting accepted when reading; real files nest four deep.
constexpr int BOND_MAX_DEPTH = 32;

struct SBondChunkHeader
{
    unsigned name;
    unsigned attrSize;
    unsigned subChunkSize;
    unsigned dataSize;

    SBondChunkHeader() { Init(); }
    void Init() { name = attrSize = subChunkSize = dataSize = 0; }
};

struct SBondChunkAttr
{
    unsigned id;
    unsigned size;
    unsigned char* data;  // malloc'd, `size` bytes; null when size is 0

    SBondChunkAttr() : id(0), size(0), data(nullptr) {}
    ~SBondChunkAttr() { FreeData(); }
    SBondChunkAttr(const SBondChunkAttr&) = delete;
    SBondChunkAttr& operator=(const SBondChunkAttr&) = delete;

    // Copies the caller's bytes. Out of memory: 0, the old data stays.
    int SetData(const unsigned char* src, unsigned count);
    void FreeData();
    // Encoded length of the record: 8 + size.
    unsigned GetSize() const { return 8 + size; }

    // Reads one record; `consumed` counts the bytes taken from the stream. A
    // record claiming more than the stream holds, or than `limit` bytes (what
    // the enclosing block still holds), fails before any allocation.
    int Read(IBondIO* io, unsigned& consumed);
    int Read(IBondIO* io, unsigned& consumed, unsigned long long limit);
    int Write(IBondIO* io) const;
};

class CBondChunk
{
public:
    CBondChunk() {}
    virtual ~CBondChunk();
    // Writes the data block; derived chunks may produce it from elsewhere and
    // then keep header.dataSize right themselves.
    virtual int WriteChunkData(IBondIO* io);

    CBondChunk(const CBondChunk&) = delete;
    CBondChunk& operator=(const CBondChunk&) = delete;

    void CreateChunk(unsigned name);
    void ClearChunk();
    void ClearChunkAttr();
    void ClearSubChunk();
    void ClearData();
    // Takes ownership of a malloc'd buffer.
    void SetData(unsigned char* buffer, unsigned size);
    // Takes ownership of `child`, then recomputes this chunk's sizes.
    void AddSubChunk(CBondChunk* child);
    // Takes ownership of `child` without recomputing: for building large
    // trees, followed by one CalcChunkSize() on the root.
    void AppendSubChunk(CBondChunk* child) { subChunks.Add(child); }

    // Replace the first attribute with `id`, or append one. Header sizes are
    // left alone. Out of memory: diagnostic line, 0, nothing changed.
    int SetAttribute(unsigned id, const unsigned char* data, unsigned size);
    // UTF-16LE units without a terminating zero; characters above U+FFFF
    // become surrogate pairs.
    int SetAttribute(unsigned id, const wchar_t* text);
    int SetAttribute(unsigned id, const unsigned* value);

    SBondChunkAttr* FindAttribute(unsigned id) const;
    int GetAttribute(unsigned id, unsigned char* dst, unsigned size) const;
    int GetAttributeDWORD(unsigned id, unsigned* value) const;
    // UTF-16LE units, one wide character each, up to a zero unit; an odd
    // trailing byte is ignored. `capacity` counts the terminator.
    int GetAttributeStr(unsigned id, wchar_t* dst, unsigned capacity) const;

    int GetSubChunkCount() const { return subChunks.GetCount(); }
    CBondChunk* GetSubChunk(int index) const;
    CBondChunk* FindSubChunk(unsigned name) const;
    unsigned GetChunkName() const { return header.name; }
    SBondChunkHeader& GetChunkHeader() { return header; }
    long long GetChunkTotalSize() const;
    long long GetSubChunkPosition(const CBondChunk* child) const;
    long long GetSubChunkPosition(int index) const;
    const unsigned char* GetData() const { return data; }

    int CalcChunkSize();
    // The total size the chunk's content needs, summed in 64 bits, so a
    // writer can refuse a tree the 32-bit header fields cannot describe.
    unsigned long long CalcTotalSize64() const;

    // Reading replaces the whole chunk; the stream ends right behind it.
    int ReadChunk(IBondIO* io);
    int ReadChunkHeader(IBondIO* io);
    int ReadChunkAttr(IBondIO* io);
    int ReadSubChunk(IBondIO* io);
    int ReadData(IBondIO* io);

    // Writes the header as it stands: run CalcChunkSize() on the root first.
    int WriteChunk(IBondIO* io);
    int WriteChunkHeader(IBondIO* io);
    int WriteChunkAttr(IBondIO* io);
    int WriteSubChunk(IBondIO* io);

protected:
    SBondChunkHeader header;
    my_vector<SBondChunkAttr*> attrs;
    my_vector<CBondChunk*> subChunks;
    unsigned char* data = nullptr;

private:
    int ReadChunkAt(IBondIO* io, unsigned long long limit, int depth);
    int ReadSubChunkAt(IBondIO* io, int depth);
    int ReadAttrBlock(IBondIO* io, unsigned long long available);
    int ReadDataBlock(IBondIO* io, unsigned long long available);
};
