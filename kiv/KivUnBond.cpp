#include "KivUnBond.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include "BondAssert.h"
#include "BondCrc32.h"
#include "BondIOStdio.h"
#include "KivIOStdio.h"

namespace {

const unsigned kBlockSize = 4096;
// Bytes read at a time straight into a memory destination: large enough that
// calls cost nothing, small enough to stay in the processor's cache.
const unsigned kRunSize = 256 * 1024;
// Bytes descrambled then checksummed at a time within a run: the
// descrambling brings them into the cache for the checksum.
const unsigned kPieceSize = 65536;

// Decodes a "NAME": UTF-16LE units up to a zero unit or the end of the data,
// one wide character each; an odd trailing byte is ignored.
wchar_t* DecodeName(const SBondChunkAttr* attr)
{
    unsigned units = attr->size / 2;
    unsigned short* text = (unsigned short*)malloc(((size_t)units + 1) * sizeof(unsigned short));
    if (!text) {
        DIAG_ASSERT();
        return nullptr;
    }
    for (unsigned i = 0; i < units; i++)
        text[i] = (unsigned short)(attr->data[i * 2] | attr->data[i * 2 + 1] << 8);
    text[units] = 0;
    wchar_t* name = Kiv_UShort2Wstr(text);
    free(text);
    return name;
}

// A 4-byte attribute as a number, 0 when absent or of another size.
unsigned Dword(const CBondChunk* chunk, unsigned id)
{
    const SBondChunkAttr* attr = chunk->FindAttribute(id);
    if (!attr || attr->size != 4)
        return 0;
    return (unsigned)attr->data[0] | (unsigned)attr->data[1] << 8 | (unsigned)attr->data[2] << 16 |
           (unsigned)attr->data[3] << 24;
}

// The book file opened for reading, null when it cannot be.
template <class Char>
IBondIO* OpenBookFile(const Char* path)
{
    CBondIOStdio* file = new CBondIOStdio(2048);
    if (!path || !file->OpenFileToRead(path)) {
        delete file;
        return nullptr;
    }
    return file;
}

// Gives an entry its names; an empty name gives empty strings, never null.
int NameEntry(SKivFileInfo* entry, const wchar_t* name)
{
    if (*name && entry->SetFileName(name, 0))
        return 1;
    entry->Clear();
    entry->fileName = (char*)calloc(1, 1);
    entry->fileNameW = (wchar_t*)calloc(1, sizeof(wchar_t));
    return entry->fileName && entry->fileNameW;
}

// Exact types only: a derived stream may behave differently.
int IsPlainFile(IBondIO* io)
{
    return typeid(*io) == typeid(CBondIOStdio);
}

int IsPlainMemory(IKivIO* out)
{
    return typeid(*out) == typeid(CKivMemIO);
}

}  // namespace

CKivUnBond::CKivUnBond() : encrypted(0), io(nullptr), guid(), uuid() {}

CKivUnBond::~CKivUnBond()
{
    Close();
}

void CKivUnBond::Close()
{
    delete io;
    io = nullptr;
    fileInfo.Init();
    encr.Init();
    Forget();
    encrypted = 0;
    memset(&guid, 0, sizeof(guid));
    memset(&uuid, 0, sizeof(uuid));
}

int CKivUnBond::Open(const char* path)
{
    Close();
    return ReadBookFile(OpenBookFile(path));
}

int CKivUnBond::Open(const wchar_t* path)
{
    Close();
    return ReadBookFile(OpenBookFile(path));
}

int CKivUnBond::ReadBookFile(IBondIO* file)
{
    if (!file) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    io = file;
    return ReadBook();
}

int CKivUnBond::OpenStream(IBondIO* stream)
{
    Close();
    if (!stream) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    io = stream;
    return ReadBook();
}

// Reads the root's header and attributes, the "HEAD" chunk and its entry
// table from the start of `io`.
int CKivUnBond::ReadBook()
{
    CBondChunk root;
    if (!root.ReadChunkHeader(io)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_NOT_ARCHIVE;
        return 0;
    }
    if (!root.ReadChunkAttr(io)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    unsigned version = 0;
    if (root.GetAttributeDWORD(ZK8_ATTR_VERS, &version) && version > ZK8_VERSION) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_UNSUPPORTED;
        return 0;
    }
    if (root.GetChunkHeader().subChunkSize == 0) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }

    CBondChunk head;
    if (!LoadBondFileInfoFromZK8Head(io, head, fileInfo, guid, uuid, encr)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    BOND_ENCR_METHOD method = encr.GetEncrMethod();
    if (method != BOND_ENCR_NONE) {
        if (!encr.CheckIsKnownEncrMethod(method)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_UNSUPPORTED;
            return 0;
        }
        if (CBondEncr::IsKeyNeed(method))
            encrypted = 1;
    }

    CBondChunk* list = head.FindSubChunk(ZK8_CHUNK_LIST);
    if (!list) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    if (!ListEntries(*list))
        return 0;

    unsigned fileSize = 0;
    if (root.GetAttributeDWORD(ZK8_ATTR_FSIZ, &fileSize) && (long long)fileSize != io->GetSize()) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return 1;
}

// Turns the "FINF" records into entries. A malformed record ends the table
// (code 256, still success); a compressed or password entry refuses the book.
int CKivUnBond::ListEntries(CBondChunk& list)
{
    for (int i = 0; i < list.GetSubChunkCount(); i++) {
        CBondChunk* finf = list.GetSubChunk(i);
        const SBondChunkAttr* pos = finf->FindAttribute(ZK8_ATTR_POS4);
        const SBondChunkAttr* nameAttr = finf->FindAttribute(ZK8_ATTR_NAME);
        if (finf->GetChunkName() != ZK8_CHUNK_FINF || !pos || !nameAttr || pos->size != 4) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_DAMAGED_ARCHIVE;
            break;
        }
        const SBondChunkAttr* sizeAttr = finf->FindAttribute(ZK8_ATTR_SIZE);
        unsigned size = 0;
        if (sizeAttr && sizeAttr->size >= 4)
            size = (unsigned)sizeAttr->data[0] | (unsigned)sizeAttr->data[1] << 8 |
                   (unsigned)sizeAttr->data[2] << 16 | (unsigned)sizeAttr->data[3] << 24;
        else if (sizeAttr)
            DIAG_ASSERT();  // too short to hold a size: taken as absent
        if (Dword(finf, ZK8_ATTR_COMP) || Dword(finf, ZK8_ATTR_PSWD)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_UNSUPPORTED;
            return 0;
        }

        wchar_t* name = DecodeName(nameAttr);
        SKivFileInfo* entry = new SKivFileInfo;
        int named = name && NameEntry(entry, name);
        free(name);
        if (!named) {
            entry->Clear();
            delete entry;
            DIAG_ASSERT();
            lastErr = KIV_ERR_DAMAGED_ARCHIVE;
            break;
        }
        entry->filePos = Dword(finf, ZK8_ATTR_POS4);
        entry->uncompressedSize = size;
        entry->crc32 = Dword(finf, ZK8_ATTR_CRC3);
        const SBondChunkAttr* mtim = finf->FindAttribute(ZK8_ATTR_MTIM);
        if (mtim && mtim->size == 8) {
            FILETIME ft;
            memcpy(&ft, mtim->data, 8);
            entry->fileTime = Kiv_FileTimeToTimeT(&ft);
        }
        entry->encrypted = encrypted;
        fileList.Add(entry);
        // Released while still in the cache, and the next entry reuses the
        // memory: a long table then costs no more per entry than a short one.
        finf->ClearChunk();
    }
    return 1;
}

void CKivUnBond::SetUserKey(const SBondEncrUserKey* key)
{
    encr.SetUserKey(key);
}

void CKivUnBond::SetPassword(const char*)
{
}

SKivFileInfo* CKivUnBond::EntryNamed(const char*, int* error)
{
    *error = KIV_ERR_UNSUPPORTED;
    return nullptr;
}

int CKivUnBond::ExtractEntry(IKivIO* out)
{
    int size = (int)(unsigned)current->uncompressedSize;
    if (size < 0) {
        // The output is sized with an int.
        DIAG_ASSERT();
        lastErr = KIV_ERR_UNSUPPORTED;
        return 0;
    }
    if (size == 0)
        return 0;

    // The data chunk's header, attributes and sub-chunks; the stream then
    // stands at its data block. The output is sized only once the block is
    // known to fit in the file.
    unsigned long long pos = (unsigned)current->filePos;
    if (pos + 16 > (unsigned long long)io->GetSize()) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    io->SetPos((long long)pos, 0);
    CBondChunk chunk;
    if (!chunk.ReadChunkHeader(io) || !chunk.ReadChunkAttr(io) || !chunk.ReadSubChunk(io)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    if ((unsigned long long)size > BondIO_Remaining(io)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    if (chunk.GetChunkHeader().dataSize != (unsigned)size)
        DIAG_ASSERT();
    if (!out->SetSize(size)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_WRITE;
        return 0;
    }
    if (!StartEntry())
        return 0;
    const int ok = ExtractData(out, (unsigned)size);
    CompleteEntry();
    return ok;
}

// The data block, the stream standing at its start, descrambled and checked.
int CKivUnBond::ExtractData(IKivIO* out, unsigned size)
{
    unsigned char buffer[kBlockSize];
    encr.InitBeforeProcess();
    unsigned crc = 0;
    unsigned remaining = size;
    // The fast road has no progress to report; a follower gets the block loop.
    if (!progress && IsPlainFile(io) && IsPlainMemory(out))
        ExtractIntoMemory(static_cast<CKivMemIO*>(out), &remaining, &crc);
    while (remaining) {
        unsigned n = remaining < kBlockSize ? remaining : kBlockSize;
        if (!io->Read(buffer, n)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_READ_DATA;
            return 0;
        }
        if (!encr.Process(buffer, (int)n)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_BAD_PASSWORD;
            return 0;
        }
        crc = Crc32(crc, buffer, n);
        if (!out->Write(buffer, n)) {
            lastErr = KIV_ERR_WRITE;
            return 0;
        }
        remaining -= n;
        if (!EntryProgress((long long)(size - remaining)))
            return 0;
    }
    if (crc != current->crc32) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_CRC;
        return 0;
    }
    return 1;
}

// From a file into a memory stream the data goes straight into the stream's
// buffer in large runs, descrambled and checksummed while it is still in the
// cache. Stops early, leaving the file at the first byte not taken, when a run
// cannot be read or descrambled: the block loop then takes over from there, so
// every outcome stays that of the block loop.
void CKivUnBond::ExtractIntoMemory(CKivMemIO* out, unsigned* remaining, unsigned* crc)
{
    long long at = out->GetPos();
    if (at < 0 || at + *remaining > out->GetSize() || !out->GetMemBuf())
        return;
    unsigned char* target = (unsigned char*)out->GetMemBuf() + at;
    while (*remaining) {
        unsigned n = *remaining < kRunSize ? *remaining : kRunSize;
        long long start = io->GetPos();
        if (!io->Read(target, n)) {
            io->SetPos(start, 0);
            break;
        }
        if (!DescrambleAndCheck(target, n, crc)) {
            io->SetPos(start, 0);
            break;
        }
        target += n;
        at += n;
        *remaining -= n;
    }
    out->SetPos(at, 0);
}

// A run descrambled and checksummed piece by piece, each checksummed while it
// is still in the nearest caches. Only a key method without its key fails,
// and it fails on the first piece, with nothing changed: the block loop then
// reports it.
int CKivUnBond::DescrambleAndCheck(unsigned char* run, unsigned n, unsigned* crc)
{
    for (unsigned done = 0; done < n; done += kPieceSize) {
        const unsigned piece = n - done < kPieceSize ? n - done : kPieceSize;
        if (!encr.Process(run + done, (int)piece))
            return 0;
        *crc = Crc32(*crc, run + done, piece);
    }
    return 1;
}
