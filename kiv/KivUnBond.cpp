#include "KivUnBond.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include <zlib.h>

#include "BondAssert.h"
#include "BondIOStdio.h"
#include "KivExtractFile.h"
#include "KivIOStdio.h"

namespace {

const unsigned kBlockSize = 4096;
// Bytes read at a time straight into a memory destination: large enough that
// calls cost nothing, small enough to stay in the processor's cache.
const unsigned kRunSize = 256 * 1024;
const int kDestPathMax = 600;
const int kFolderPathMax = 300;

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

CKivUnBond::CKivUnBond()
    : current(nullptr), lastErr(KIV_ERR_NONE), codePage(0), encrypted(0), io(nullptr), guid(),
      uuid(), progress(nullptr)
{
}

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
    fileList.Clear();
    current = nullptr;
    lastErr = KIV_ERR_NONE;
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

int CKivUnBond::SetCurrentFile(int index)
{
    current = index >= 0 && index < fileList.GetCount() ? fileList.GetAt(index) : nullptr;
    return 1;
}

int CKivUnBond::SetCurrentFile(const char*)
{
    // ZK8 names are wide text; an 8-bit name would have to guess its code page.
    current = nullptr;
    DIAG_ASSERT();
    lastErr = KIV_ERR_UNSUPPORTED;
    return 0;
}

int CKivUnBond::SetCurrentFile(const wchar_t* name)
{
    const int index = name ? fileList.FindByFileName(name) : -1;
    current = index < 0 ? nullptr : fileList.GetAt(index);
    if (!current) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    return 1;
}

int CKivUnBond::ExtractCurrentFileTo(IKivIO* out)
{
    lastErr = KIV_ERR_NONE;
    int cancel = 0;
    if (progress && current) {
        progress->OnStartFile(current, &cancel);
        if (cancel) {
            lastErr = KIV_ERR_CANCELED;
            progress->OnCompleteFile(lastErr);
            return 0;
        }
    }
    const int ok = ExtractData(out);
    if (progress && current)
        progress->OnCompleteFile(lastErr);
    return ok;
}

int CKivUnBond::ExtractData(IKivIO* out)
{
    lastErr = KIV_ERR_NONE;
    if (!current || !out || !io) {
        DIAG_ASSERT();
        lastErr = !current || !io ? KIV_ERR_SELECT_ENTRY : KIV_ERR_WRITE;
        return 0;
    }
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

    unsigned char buffer[kBlockSize];
    encr.InitBeforeProcess();
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned remaining = (unsigned)size;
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
        crc = crc32(crc, buffer, n);
        if (!out->Write(buffer, n)) {
            lastErr = KIV_ERR_WRITE;
            return 0;
        }
        remaining -= n;
        if (progress) {
            int cancel = 0;
            progress->OnProgress((long long)(unsigned)size - remaining, &cancel);
            if (cancel) {
                lastErr = KIV_ERR_CANCELED;
                return 0;
            }
        }
    }
    if ((unsigned)crc != current->crc32) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_CRC;
        return 0;
    }
    if (current->fileTime)
        out->SetFileTime((long)current->fileTime);
    return 1;
}

// From a file into a memory stream the data goes straight into the stream's
// buffer in large runs, descrambled and checksummed while it is still in the
// cache. Stops early, leaving the file at the first byte not taken, when a run
// cannot be read or descrambled: the block loop then takes over from there, so
// every outcome stays that of the block loop.
void CKivUnBond::ExtractIntoMemory(CKivMemIO* out, unsigned* remaining, unsigned long* crc)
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
        if (!encr.Process(target, (int)n)) {
            // Only a key method without its key fails, and it fails on the
            // first byte: the block loop reports it.
            io->SetPos(start, 0);
            break;
        }
        *crc = crc32(*crc, target, n);
        target += n;
        at += n;
        *remaining -= n;
    }
    out->SetPos(at, 0);
}

int CKivUnBond::ExtractCurrentFileTo(const wchar_t* path)
{
    lastErr = KIV_ERR_NONE;
    if (!current || !path) {
        DIAG_ASSERT();
        lastErr = current ? KIV_ERR_INVALID_DEST_PATH : KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    if (current->IsFolder()) {
        wchar_t folder[kFolderPathMax + 2];
        _lstrcpynW(folder, path, kFolderPathMax);
        Kiv_AddEndSlash(folder);
        int ok = Kiv_DigPath(folder);
        if (!ok)
            lastErr = KIV_ERR_CREATE_FOLDER;
        if (progress)
            progress->OnCompleteFile(lastErr);
        return ok;
    }
    CKivStdFileIO file(2048);
    if (!Kiv_OpenFileToReplace(file, path)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_CREATE_FILE;
        return 0;
    }
    IKivExtractor* self = this;
    int ok = self->ExtractCurrentFileTo(static_cast<IKivIO*>(&file));
    file.Close();
    return ok;
}

int CKivUnBond::ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name)
{
    lastErr = KIV_ERR_NONE;
    if (!current || !folder) {
        DIAG_ASSERT();
        lastErr = current ? KIV_ERR_INVALID_DEST_PATH : KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    // The wide name as stored: going through the 8-bit name would garble
    // characters beyond Latin-1, and could even turn them into separators.
    const wchar_t* leaf = name ? name : current->fileNameW;
    wchar_t dest[kDestPathMax];
    // The name must stay inside the folder however its separators are read.
    if (!leaf || !Kiv_IsSafeEntryName(leaf) || !Kiv_AddPath(dest, kDestPathMax, folder, leaf) ||
        !Kiv_CheckValidDestPath(dest) || !Kiv_MakeFoldersBeneath(folder, leaf)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_INVALID_DEST_PATH;
        if (progress)
            progress->OnCompleteFile(lastErr);
        return 0;
    }
    IKivExtractor* self = this;
    return self->ExtractCurrentFileTo(static_cast<const wchar_t*>(dest));
}

int CKivUnBond::ExtractAll(const wchar_t* folder)
{
    return Kiv_ExtractAll(*this, progress, current, lastErr, folder);
}

int CKivUnBond::Extract(const unsigned* indexes, unsigned count, const wchar_t* folder)
{
    return Kiv_Extract(*this, progress, current, lastErr, indexes, count, folder);
}
