/*
 * Builds, searches, sizes, reads and writes a tree of chunks, each owning its attribute records,
 * its child chunks and one data block. Reading takes the header first, then attributes, children
 * and data, and each nested read is told how many bytes its container still holds, so a stated
 * size is checked before memory is allocated for it. Writing follows the same order but trusts the
 * sizes in the header, so they must be recomputed from the root after attributes or nested chunks
 * change. A failed read or write prints a diagnostic line and passes 0 up the call chain; a failed
 * read can leave the chunk partly filled.
 */
#include "BondChunk.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "BondAssert.h"

namespace {

unsigned GetLE32(const unsigned char* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

void PutLE32(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// The 16ull makes the whole sum 64-bit: attrSize 0xFFFFFFFF with dataSize 1 gives 0x100000010,
// where 32-bit arithmetic would give 0x10.
unsigned long long TotalOf(const SBondChunkHeader& h)
{
    return 16ull + h.attrSize + h.subChunkSize + h.dataSize;
}

}  // namespace

// ---- SBondChunkAttr ----

int SBondChunkAttr::SetData(const unsigned char* src, unsigned count)
{
    // The new copy is complete before the old buffer is freed, so `src` may even point into this
    // record's own data. A count of 0 leaves the pointer null.
    unsigned char* copy = nullptr;
    if (count) {
        copy = (unsigned char*)malloc(count);
        if (!copy) {
            DIAG_ASSERT();
            return 0;
        }
        memcpy(copy, src, count);
    }
    FreeData();
    data = copy;
    size = count;
    return 1;
}

void SBondChunkAttr::FreeData()
{
    free(data);
    data = nullptr;
    size = 0;
}

int SBondChunkAttr::Read(IBondIO* io, unsigned& consumed)
{
    return Read(io, consumed, BondIO_Remaining(io));
}

int SBondChunkAttr::Read(IBondIO* io, unsigned& consumed, unsigned long long limit)
{
    FreeData();
    consumed = 0;
    if (limit < 8) {
        DIAG_ASSERT();
        return 0;
    }
    unsigned char head[8];
    if (!io->Read(head, 4)) {
        DIAG_ASSERT();
        return 0;
    }
    consumed += 4;
    id = GetLE32(head);
    // Id 0 is refused here and in Write(), so no record with it passes through a stream.
    // `consumed` is 4 at this point, since the size field has not been read yet.
    if (id == 0) {
        DIAG_ASSERT();
        return 0;
    }
    if (!io->Read(head + 4, 4)) {
        DIAG_ASSERT();
        return 0;
    }
    consumed += 4;
    unsigned count = GetLE32(head + 4);
    // The limit is at least 8 here, so the subtraction cannot wrap. With a limit of 20 a record
    // may carry 12 bytes; a stated 13 fails.
    if (count > limit - 8) {
        DIAG_ASSERT();
        return 0;
    }
    if (count) {
        unsigned char* buf = (unsigned char*)malloc(count);
        if (!buf) {
            DIAG_ASSERT();
            return 0;
        }
        if (!io->Read(buf, count)) {
            free(buf);
            DIAG_ASSERT();
            return 0;
        }
        data = buf;
    }
    size = count;
    consumed += count;
    return 1;
}

int SBondChunkAttr::Write(IBondIO* io) const
{
    if (id == 0) {
        DIAG_ASSERT();
        return 0;
    }
    unsigned char head[8];
    PutLE32(head, id);
    PutLE32(head + 4, size);
    if (!io->Write(head, 8) || (size && !io->Write(data, size))) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

// ---- CBondChunk: building ----

CBondChunk::~CBondChunk()
{
    ClearChunk();
}

void CBondChunk::CreateChunk(unsigned name)
{
    ClearChunk();
    header.name = name;
}

// Init() also resets the name and the two block sizes, which ClearChunkAttr() and ClearSubChunk()
// leave as they were.
void CBondChunk::ClearChunk()
{
    ClearChunkAttr();
    ClearSubChunk();
    ClearData();
    header.Init();
}

void CBondChunk::ClearChunkAttr()
{
    for (int i = 0; i < attrs.GetCount(); i++)
        delete attrs.GetAt(i);
    attrs.RemoveAll();
}

// Deleting a child takes its whole subtree along, so pointers obtained earlier from GetSubChunk()
// or FindSubChunk() are dead afterwards.
void CBondChunk::ClearSubChunk()
{
    for (int i = 0; i < subChunks.GetCount(); i++)
        delete subChunks.GetAt(i);
    subChunks.RemoveAll();
}

void CBondChunk::ClearData()
{
    free(data);
    data = nullptr;
    header.dataSize = 0;
}

// The old block is freed first, so `buffer` must not be the one already held. It is later released
// with free().
void CBondChunk::SetData(unsigned char* buffer, unsigned size)
{
    free(data);
    data = buffer;
    header.dataSize = size;
}

// The recount walks everything below this chunk but does not reach its parents, whose sizes stay
// stale until CalcChunkSize() runs on them.
void CBondChunk::AddSubChunk(CBondChunk* child)
{
    subChunks.Add(child);
    CalcChunkSize();
}

// An existing record is changed in place and keeps its position; a new one goes to the end, which
// is also the order of writing.
int CBondChunk::SetAttribute(unsigned id, const unsigned char* bytes, unsigned size)
{
    SBondChunkAttr* attr = FindAttribute(id);
    if (attr)
        return attr->SetData(bytes, size);
    attr = new SBondChunkAttr;
    attr->id = id;
    if (!attr->SetData(bytes, size)) {
        delete attr;
        return 0;
    }
    attrs.Add(attr);
    return 1;
}

int CBondChunk::SetAttribute(unsigned id, const wchar_t* text)
{
    if (!text) {
        DIAG_ASSERT();
        return 0;
    }
    size_t len = wcslen(text);
    // Worst case two units per character.
    if (len > (BOND_SIZE_LIMIT - 8) / 4) {
        DIAG_ASSERT();
        return 0;
    }
    // The extra byte keeps the request above zero for an empty text, because malloc(0) may return
    // null and would look like a lack of memory.
    unsigned char* units = (unsigned char*)malloc(len * 4 + 1);
    if (!units) {
        DIAG_ASSERT();
        return 0;
    }
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned long c = (unsigned long)text[i];
        // U+1F600 leaves 0xF600 after the subtraction, giving the units 0xD83D and 0xDE00, stored
        // as the bytes 3D D8 00 DE. Where wchar_t has 16 bits, text already holds surrogates and
        // goes through the other branch.
        if (c >= 0x10000 && c < 0x110000) {
            c -= 0x10000;
            unsigned hi = 0xD800 + (unsigned)(c >> 10), lo = 0xDC00 + (unsigned)(c & 0x3FF);
            units[n++] = (unsigned char)hi;
            units[n++] = (unsigned char)(hi >> 8);
            units[n++] = (unsigned char)lo;
            units[n++] = (unsigned char)(lo >> 8);
        } else {
            units[n++] = (unsigned char)c;
            units[n++] = (unsigned char)(c >> 8);
        }
    }
    int ok = SetAttribute(id, units, (unsigned)n);
    // The record made its own copy, so the scratch buffer is released whether or not that
    // succeeded.
    free(units);
    return ok;
}

int CBondChunk::SetAttribute(unsigned id, const unsigned* value)
{
    unsigned char bytes[4];
    PutLE32(bytes, *value);
    return SetAttribute(id, bytes, 4);
}

// ---- lookup ----

SBondChunkAttr* CBondChunk::FindAttribute(unsigned id) const
{
    for (int i = 0; i < attrs.GetCount(); i++)
        if (attrs.GetAt(i)->id == id)
            return attrs.GetAt(i);
    return nullptr;
}

// The stored size must match exactly. An absent attribute returns 0 silently, a wrong size also
// prints a line, and `dst` is untouched in both cases.
int CBondChunk::GetAttribute(unsigned id, unsigned char* dst, unsigned size) const
{
    SBondChunkAttr* attr = FindAttribute(id);
    if (!attr)
        return 0;
    if (attr->size != size) {
        DIAG_ASSERT();
        return 0;
    }
    if (size)
        memcpy(dst, attr->data, size);
    return 1;
}

int CBondChunk::GetAttributeDWORD(unsigned id, unsigned* value) const
{
    unsigned char bytes[4];
    if (!GetAttribute(id, bytes, 4))
        return 0;
    *value = GetLE32(bytes);
    return 1;
}

// The bytes 41 00 42 00 43 make two whole units, giving "AB", which needs a capacity of 3. A text
// that does not fit is refused, not cut short, and `dst` stays unchanged.
int CBondChunk::GetAttributeStr(unsigned id, wchar_t* dst, unsigned capacity) const
{
    SBondChunkAttr* attr = FindAttribute(id);
    if (!attr)
        return 0;
    unsigned units = attr->size / 2;
    unsigned len = 0;
    while (len < units && (attr->data[len * 2] | attr->data[len * 2 + 1]))
        len++;
    // Zero is tested first because capacity - 1 would wrap to the largest unsigned value.
    if (capacity == 0 || len > capacity - 1) {
        DIAG_ASSERT();
        return 0;
    }
    for (unsigned i = 0; i < len; i++)
        dst[i] = (wchar_t)(attr->data[i * 2] | attr->data[i * 2 + 1] << 8);
    dst[len] = 0;
    return 1;
}

CBondChunk* CBondChunk::GetSubChunk(int index) const
{
    if (index < 0 || index >= subChunks.GetCount())
        return nullptr;
    return subChunks.GetAt(index);
}

CBondChunk* CBondChunk::FindSubChunk(unsigned name) const
{
    for (int i = 0; i < subChunks.GetCount(); i++)
        if (subChunks.GetAt(i)->header.name == name)
            return subChunks.GetAt(i);
    return nullptr;
}

// An oversized total is reported but still returned, so a caller that must refuse it compares it
// with the limit, as WriteChunkHeader() does.
long long CBondChunk::GetChunkTotalSize() const
{
    // Summed in 64 bits so a hostile header cannot wrap around to a small total.
    unsigned long long total = TotalOf(header);
    if (total >= BOND_SIZE_LIMIT)
        DIAG_ASSERT();
    return (long long)total;
}

// The offset counts from the start of this chunk's header and relies on current header sizes. With
// attrSize 24 and a first child of 50 bytes, child 0 starts at 40 and child 1 at 90. The smallest
// real offset is 16, so 0 can only mean failure.
long long CBondChunk::GetSubChunkPosition(int index) const
{
    if (index < 0 || index >= subChunks.GetCount()) {
        DIAG_ASSERT();
        return 0;
    }
    long long pos = 16 + (long long)header.attrSize;
    for (int i = 0; i < index; i++)
        pos += subChunks.GetAt(i)->GetChunkTotalSize();
    return pos;
}

long long CBondChunk::GetSubChunkPosition(const CBondChunk* child) const
{
    for (int i = 0; i < subChunks.GetCount(); i++)
        if (subChunks.GetAt(i) == child)
            return GetSubChunkPosition(i);
    DIAG_ASSERT();
    return 0;
}

// ---- sizes ----

int CBondChunk::CalcChunkSize()
{
    unsigned long long sum = 0;
    for (int i = 0; i < attrs.GetCount(); i++)
        sum += attrs.GetAt(i)->GetSize();
    if (sum >= BOND_SIZE_LIMIT)
        DIAG_ASSERT();
    header.attrSize = (unsigned)sum;

    sum = 0;
    for (int i = 0; i < subChunks.GetCount(); i++) {
        CBondChunk* child = subChunks.GetAt(i);
        // The child must be sized first, because its total is taken from its header on the next
        // line. dataSize is not recomputed; it belongs to whoever sets the data.
        child->CalcChunkSize();
        sum += (unsigned long long)child->GetChunkTotalSize();
    }
    if (sum >= BOND_SIZE_LIMIT)
        DIAG_ASSERT();
    header.subChunkSize = (unsigned)sum;
    return 1;
}

// Counts from the records themselves and uses only dataSize from the headers, so it can run before
// CalcChunkSize(), whose sums are cut to 32 bits when stored.
unsigned long long CBondChunk::CalcTotalSize64() const
{
    unsigned long long total = 16ull + header.dataSize;
    for (int i = 0; i < attrs.GetCount(); i++)
        total += 8ull + attrs.GetAt(i)->size;
    for (int i = 0; i < subChunks.GetCount(); i++)
        total += subChunks.GetAt(i)->CalcTotalSize64();
    return total;
}

// ---- reading ----

int CBondChunk::ReadChunk(IBondIO* io)
{
    return ReadChunkAt(io, BondIO_Remaining(io), 0);
}

int CBondChunk::ReadChunkAt(IBondIO* io, unsigned long long limit, int depth)
{
    if (!ReadChunkHeader(io))
        return 0;
    // A chunk must fit in what holds it: its parent's block, or the stream.
    // Its blocks are then known to be in the stream.
    if (TotalOf(header) > limit) {
        DIAG_ASSERT();
        return 0;
    }
    // Each step starts where the previous one left the stream, so this order is the file layout
    // and cannot be changed.
    if (!ReadAttrBlock(io, header.attrSize) || !ReadSubChunkAt(io, depth) ||
        !ReadDataBlock(io, header.dataSize))
        return 0;
    // Both blocks were read to exactly their stated sizes, so the header
    // already holds what CalcChunkSize() would sum; walking the subtree again
    // at every level would make a long entry table cost more per entry.
    if (header.attrSize >= BOND_SIZE_LIMIT || header.subChunkSize >= BOND_SIZE_LIMIT)
        DIAG_ASSERT();
    return 1;
}

// Everything held so far is dropped, so this comes first when the blocks are read one by one; the
// sizes it stores drive the other read methods.
int CBondChunk::ReadChunkHeader(IBondIO* io)
{
    ClearChunk();
    unsigned char bytes[16];
    if (!io->Read(bytes, 16)) {
        DIAG_ASSERT();
        return 0;
    }
    header.name = GetLE32(bytes);
    header.attrSize = GetLE32(bytes + 4);
    header.subChunkSize = GetLE32(bytes + 8);
    header.dataSize = GetLE32(bytes + 12);
    return 1;
}

int CBondChunk::ReadChunkAttr(IBondIO* io)
{
    return ReadAttrBlock(io, BondIO_Remaining(io));
}

// `available`: bytes the stream is known to hold from here on.
int CBondChunk::ReadAttrBlock(IBondIO* io, unsigned long long available)
{
    // Records are appended to `attrs`, which ReadChunkHeader() has emptied. With attrSize 30, a
    // record of 18 bytes leaves 12, so the next may carry at most 4 bytes of content. A leftover
    // of 1 to 7 bytes fails inside Read().
    long long remaining = header.attrSize;
    while (remaining > 0) {
        unsigned long long limit = (unsigned long long)remaining;
        // Matters for ReadChunkAttr(), where the stream may hold less than the header states.
        if (limit > available)
            limit = available;
        SBondChunkAttr* attr = new SBondChunkAttr;
        unsigned consumed = 0;
        if (!attr->Read(io, consumed, limit)) {
            delete attr;
            DIAG_ASSERT();
            return 0;
        }
        attrs.Add(attr);
        remaining -= consumed;
        available -= consumed;
    }
    if (remaining != 0) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

int CBondChunk::ReadSubChunk(IBondIO* io)
{
    // Read on its own, the block is bounded by nothing but the stream; the
    // sub-chunks then trust it as the bound of their own blocks.
    if (header.subChunkSize > BondIO_Remaining(io)) {
        DIAG_ASSERT();
        return 0;
    }
    return ReadSubChunkAt(io, 0);
}

int CBondChunk::ReadSubChunkAt(IBondIO* io, int depth)
{
    ClearSubChunk();
    long long remaining = header.subChunkSize;
    // The root is at depth 0, so a chunk at depth 32 is accepted only without children. This
    // bounds the recursion, whatever the stream contains.
    if (remaining > 0 && depth >= BOND_MAX_DEPTH) {
        DIAG_ASSERT();
        return 0;
    }
    while (remaining > 0) {
        CBondChunk* child = new CBondChunk;
        if (!child->ReadChunkAt(io, (unsigned long long)remaining, depth + 1)) {
            delete child;
            DIAG_ASSERT();
            return 0;
        }
        // The child's total is at least 16 and was checked against `remaining`, so the loop
        // advances and never goes below zero: of 100 bytes a child of 60 leaves 40, and a next one
        // stating 41 is refused.
        remaining -= child->GetChunkTotalSize();
        subChunks.Add(child);
    }
    if (remaining != 0) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

int CBondChunk::ReadData(IBondIO* io)
{
    return ReadDataBlock(io, BondIO_Remaining(io));
}

int CBondChunk::ReadDataBlock(IBondIO* io, unsigned long long available)
{
    // ClearData() would not do here, as it also zeroes header.dataSize, which is still needed as
    // the length to read.
    free(data);
    data = nullptr;
    unsigned size = header.dataSize;
    if (size == 0)
        return 1;
    if (size > available) {
        DIAG_ASSERT();
        return 0;
    }
    unsigned char* buf = (unsigned char*)malloc(size);
    if (!buf) {
        DIAG_ASSERT();
        return 0;
    }
    if (!io->Read(buf, size)) {
        free(buf);
        DIAG_ASSERT();
        return 0;
    }
    data = buf;
    return 1;
}

// ---- writing ----

int CBondChunk::WriteChunk(IBondIO* io)
{
    // Stops at the first part that fails; bytes already handed to the stream are not taken back.
    return WriteChunkHeader(io) && WriteChunkAttr(io) && WriteSubChunk(io) && WriteChunkData(io);
}

int CBondChunk::WriteChunkHeader(IBondIO* io)
{
    // The encoding cannot hold a chunk this large.
    if (TotalOf(header) >= BOND_SIZE_LIMIT) {
        DIAG_ASSERT();
        return 0;
    }
    unsigned char bytes[16];
    PutLE32(bytes, header.name);
    PutLE32(bytes + 4, header.attrSize);
    PutLE32(bytes + 8, header.subChunkSize);
    PutLE32(bytes + 12, header.dataSize);
    if (!io->Write(bytes, 16)) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

int CBondChunk::WriteChunkAttr(IBondIO* io)
{
    for (int i = 0; i < attrs.GetCount(); i++)
        if (!attrs.GetAt(i)->Write(io))
            return 0;
    return 1;
}

int CBondChunk::WriteSubChunk(IBondIO* io)
{
    // Each child writes its own header and goes through the virtual WriteChunkData(), so derived
    // chunks can sit anywhere in the tree.
    for (int i = 0; i < subChunks.GetCount(); i++)
        if (!subChunks.GetAt(i)->WriteChunk(io))
            return 0;
    return 1;
}

int CBondChunk::WriteChunkData(IBondIO* io)
{
    if (header.dataSize == 0)
        return 1;
    // The header can state a size while no block is held, for instance after a failed ReadData();
    // writing then fails.
    if (!data || !io->Write(data, header.dataSize)) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}
