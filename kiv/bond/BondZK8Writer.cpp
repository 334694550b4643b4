/*
 * Builds a ZK8 book from entries that are either files on disk or blocks of caller memory. The Add
 * methods only record names, sizes and times; Write() checks the book texts, settles the GUIDs and
 * lets WriteBook() build the chunk tree, work out the offsets and write everything to a temporary
 * file beside the target. Each data chunk calls back into StreamEntry(), which reads, checksums
 * and scrambles its source block by block. An entry's CRC is known only after its data has gone
 * out, so the CRCs are patched in at the end, and the rename to the target comes last. Failures
 * pass through Fail(), which keeps a code and a text.
 */
#include "BondZK8Writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BondAssert.h"
#include "BondIOStdio.h"

namespace {

constexpr unsigned kBlockSize = 65536;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr unsigned long long kFileTimeEpoch = 11644473600ull;

// Counts 100-nanosecond steps since 1601: 1 second and 500 ns after 1970 gives 116444736010000005.
// Times before 1970 become 0, which AddEntry() takes as "not given".
unsigned long long FileTimeOf(time_t seconds, long nanoseconds)
{
    if (seconds < 0)
        return 0;
    return ((unsigned long long)seconds + kFileTimeEpoch) * 10000000ull +
           (unsigned long long)nanoseconds / 100;
}

unsigned long long FileTimeNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeOf(ts.tv_sec, ts.tv_nsec);
}

// UTF-16 units of a wide string, surrogate pairs above U+FFFF. Null for an
// empty text or one holding a character UTF-16 cannot encode.
unsigned short* WideToUnits(const wchar_t* text, unsigned& units)
{
    units = 0;
    if (!text || !*text)
        return nullptr;
    size_t len = wcslen(text);
    // Keeps the doubled length within 32 bits, as `units` is an unsigned.
    if (len > 0x3FFFFFFF)
        return nullptr;
    // Sized for the worst case, where every character needs a surrogate pair.
    unsigned short* out = (unsigned short*)malloc(len * 2 * sizeof(unsigned short));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned long c = (unsigned long)text[i];
        if (c >= 0x110000) {
            free(out);
            return nullptr;
        }
        if (c >= 0x10000) {
            // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            c -= 0x10000;
            out[n++] = (unsigned short)(0xD800 + (c >> 10));
            out[n++] = (unsigned short)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (unsigned short)c;
        }
    }
    units = (unsigned)n;
    return out;
}

// Lowest byte first whatever the host's byte order.
void PutLE32(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

void PutLE64(unsigned char* p, unsigned long long v)
{
    PutLE32(p, (unsigned)v);
    PutLE32(p + 4, (unsigned)(v >> 32));
}

// A short or failed getrandom() is reported as failure, with no weaker source tried.
int RandomGuid(GUID& guid)
{
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof(bytes), 0) != (ssize_t)sizeof(bytes))
        return 0;
    memcpy(&guid, bytes, sizeof(guid));
    // Version 4, RFC 4122 variant.
    guid.Data3 = (unsigned short)((guid.Data3 & 0x0FFF) | 0x4000);
    // The top two bits become 10, so 0xFF turns into 0xBF.
    guid.Data4[0] = (unsigned char)((guid.Data4[0] & 0x3F) | 0x80);
    return 1;
}

}  // namespace

// One entry waiting to be written. It owns `name` and `path`; `crc` and `crcPos` are filled in
// during WriteBook().
struct CBondZK8Writer::SEntry
{
    unsigned short* name;  // UTF-16 units, no terminator
    unsigned units;
    char* path;            // file system path, or null for memory
    // Borrowed from the caller, not copied: the memory must stay valid and unchanged until Write()
    // returns.
    const unsigned char* bytes;
    unsigned long long size;
    unsigned long long fileTime;
    unsigned crc;
    unsigned long long crcPos;  // file offset of the "CRC3" value

    ~SEntry()
    {
        free(name);
        free(path);
    }
};

// A data chunk whose data block is streamed from its entry's source.
class CBondZK8DataChunk : public CBondChunk
{
public:
    // The size has to be announced before any data is read, because the offsets are computed from
    // it. The cast loses nothing, as AddEntry() refuses sizes above BOND_ZK8W_MAX_ENTRY.
    CBondZK8DataChunk(CBondZK8Writer* writer, CBondZK8Writer::SEntry* entry)
        : m_writer(writer), m_entry(entry)
    {
        header.name = ZK8_CHUNK_DATA;
        header.dataSize = (unsigned)entry->size;
    }
    // Streaming through the writer's single block means an entry's data is never held in memory
    // whole.
    int WriteChunkData(IBondIO* io) override { return m_writer->StreamEntry(m_entry, io); }

private:
    CBondZK8Writer* m_writer;
    CBondZK8Writer::SEntry* m_entry;
};

CBondZK8Writer::CBondZK8Writer()
    : m_contentSize(0), m_contentDone(0), m_method(BOND_ENCR_NONE), m_key(nullptr),
      m_guid(), m_uuid(), m_hasGuid(0), m_hasUuid(0), m_bookTime(0), m_progress(nullptr),
      m_block(nullptr), m_err(BOND_ZK8W_OK)
{
    m_errText[0] = 0;
}

CBondZK8Writer::~CBondZK8Writer()
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        delete m_entries.GetAt(i);
    free(m_key);
    free(m_block);
}

// Returns 0 so that callers can return its result directly. `err` indexes the table, so the texts
// must stay in the order of the enum. A long detail is cut to fit m_errText.
int CBondZK8Writer::Fail(BOND_ZK8W_ERR err, const char* detail)
{
    static const char* const texts[] = {
        "no error",
        "bad entry name",
        "unsupported scrambling method",
        "method 256 needs a user key",
        "cannot open source file",
        "cannot read source file",
        "source file changed while the book was written",
        "entry of 2 GiB or more",
        "the book would reach 4 GiB",
        "book text longer than 4095 characters",
        "cannot create the temporary file",
        "cannot write the book",
        "cannot rename the finished book",
        "canceled",
        "out of memory",
        "no random source for the GUIDs",
    };
    DIAG_ASSERT();
    m_err = err;
    if (detail && *detail)
        snprintf(m_errText, sizeof(m_errText), "%s: %s", texts[err], detail);
    else
        snprintf(m_errText, sizeof(m_errText), "%s", texts[err]);
    return 0;
}

// Common end of the four Add methods. `path` is null for memory entries and otherwise also serves
// as the error detail. On failure nothing is added to the list or the total.
int CBondZK8Writer::AddEntry(const unsigned short* name, unsigned units, const char* path,
                             const void* bytes, unsigned long long size,
                             unsigned long long fileTime)
{
    if (!name || units == 0)
        return Fail(BOND_ZK8W_ERR_BAD_NAME, path);
    for (unsigned i = 0; i < units; i++)
        if (name[i] == 0)
            return Fail(BOND_ZK8W_ERR_BAD_NAME, path);
    if (size > BOND_ZK8W_MAX_ENTRY)
        return Fail(BOND_ZK8W_ERR_ENTRY_TOO_LARGE, path);

    // The parentheses zero the fields, so deleting a half-filled entry frees only what was
    // allocated.
    SEntry* entry = new SEntry();
    entry->name = (unsigned short*)malloc(units * sizeof(unsigned short));
    entry->path = path ? BondIO_FsPath(path) : nullptr;
    if (!entry->name || (path && !entry->path)) {
        delete entry;
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
    }
    memcpy(entry->name, name, units * sizeof(unsigned short));
    entry->units = units;
    entry->bytes = (const unsigned char*)bytes;
    entry->size = size;
    entry->fileTime = fileTime ? fileTime : FileTimeNow();
    m_entries.Add(entry);
    // The total that progress is later measured against.
    m_contentSize += size;
    return 1;
}

// Only stat() is used here; the file is opened during Write(). The size recorded now is compared
// with the real one at that point.
int CBondZK8Writer::AddFile16(const unsigned short* name, unsigned units, const char* path,
                              unsigned long long fileTime)
{
    if (!path)
        return Fail(BOND_ZK8W_ERR_OPEN_SOURCE, nullptr);
    char* fsPath = BondIO_FsPath(path);
    if (!fsPath)
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
    struct stat st;
    // Directories, pipes and devices are refused, since an entry needs a size known in advance.
    int ok = stat(fsPath, &st) == 0 && S_ISREG(st.st_mode);
    free(fsPath);
    if (!ok)
        return Fail(BOND_ZK8W_ERR_OPEN_SOURCE, path);
    if (!fileTime)
        fileTime = FileTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return AddEntry(name, units, path, nullptr, (unsigned long long)st.st_size, fileTime);
}

int CBondZK8Writer::AddFile(const wchar_t* name, const char* path, unsigned long long fileTime)
{
    unsigned units;
    unsigned short* u = WideToUnits(name, units);
    if (!u)
        return Fail(BOND_ZK8W_ERR_BAD_NAME, path);
    int ok = AddFile16(u, units, path, fileTime);
    free(u);
    return ok;
}

int CBondZK8Writer::AddMemory16(const unsigned short* name, unsigned units, const void* bytes,
                                unsigned size, unsigned long long fileTime)
{
    // A null pointer with size 0 is accepted and makes an empty entry.
    if (!bytes && size)
        return Fail(BOND_ZK8W_ERR_READ_SOURCE, nullptr);
    return AddEntry(name, units, nullptr, bytes, size, fileTime);
}

int CBondZK8Writer::AddMemory(const wchar_t* name, const void* bytes, unsigned size,
                              unsigned long long fileTime)
{
    unsigned units;
    unsigned short* u = WideToUnits(name, units);
    if (!u)
        return Fail(BOND_ZK8W_ERR_BAD_NAME, nullptr);
    int ok = AddMemory16(u, units, bytes, size, fileTime);
    free(u);
    return ok;
}

// The arguments are checked before the old key is freed, so a refused method or a missing key
// leaves the earlier setting in place. The key is copied, and the caller may wipe its own
// afterwards.
int CBondZK8Writer::SetMethod(BOND_ENCR_METHOD method, const SBondEncrUserKey* key)
{
    if (method != BOND_ENCR_NONE && method != BOND_ENCR_UUID_XOR &&
        method != BOND_ENCR_COUNTER_XOR && method != BOND_ENCR_USER_KEY)
        return Fail(BOND_ZK8W_ERR_BAD_METHOD, nullptr);
    if (method == BOND_ENCR_USER_KEY && !key)
        return Fail(BOND_ZK8W_ERR_NO_KEY, nullptr);
    free(m_key);
    m_key = nullptr;
    if (method == BOND_ENCR_USER_KEY) {
        m_key = (SBondEncrUserKey*)malloc(sizeof(SBondEncrUserKey));
        if (!m_key)
            return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
        memcpy(m_key, key, sizeof(SBondEncrUserKey));
    }
    m_method = method;
    return 1;
}

void CBondZK8Writer::SetGuid(const GUID& guid)
{
    m_guid = guid;
    m_hasGuid = 1;
}

// The UUID is more than a label: method 1 scrambles with its byte 8, which is Data4[0]. For a UUID
// from RandomGuid() that byte lies between 0x80 and 0xBF.
void CBondZK8Writer::SetUuid(const GUID& uuid)
{
    m_uuid = uuid;
    m_hasUuid = 1;
}

// 0 means the time at which the book is written.
void CBondZK8Writer::SetBookTime(unsigned long long fileTime)
{
    m_bookTime = fileTime;
}

// Writes one entry's data block, called from its data chunk while the tree is being written.
// Leaves the CRC in the entry for WriteBook() to patch in.
int CBondZK8Writer::StreamEntry(SEntry* entry, IBondIO* io)
{
    // Being local, it closes the source file on every return path.
    CBondIOStdio source;
    if (entry->path) {
        if (!source.OpenFileToRead(entry->path))
            return Fail(BOND_ZK8W_ERR_OPEN_SOURCE, entry->path);
        // The size already stands in the headers and in the offsets of later entries, so a source
        // of another length would break the layout.
        if ((unsigned long long)source.GetSize() != entry->size)
            return Fail(BOND_ZK8W_ERR_SOURCE_CHANGED, entry->path);
    }
    // The counter must restart for each entry, because readers restore every entry from its own
    // first byte.
    m_encr.InitBeforeProcess();
    unsigned crc = 0;
    unsigned long long done = 0;
    while (done < entry->size) {
        // An entry of 150000 bytes goes out as 65536, 65536 and 18928.
        unsigned n = entry->size - done < kBlockSize ? (unsigned)(entry->size - done) : kBlockSize;
        if (entry->path) {
            if (!source.Read(m_block, n))
                return Fail(BOND_ZK8W_ERR_READ_SOURCE, entry->path);
        } else {
            // Copied because Process() works in place and must not alter the caller's memory.
            memcpy(m_block, entry->bytes + done, n);
        }
        // The CRC covers the unscrambled bytes, so it has to be taken before Process() overwrites
        // the block.
        crc = Crc32(crc, m_block, n);
        if (!m_encr.Process(m_block, (int)n))
            return Fail(BOND_ZK8W_ERR_BAD_METHOD, nullptr);
        if (!io->Write(m_block, n))
            return Fail(BOND_ZK8W_ERR_WRITE, nullptr);
        done += n;
        m_contentDone += n;
        // A return of 0 from the callback cancels the book. The count runs across all entries, and
        // an empty entry makes no call.
        if (m_progress && !m_progress->OnWriteProgress(m_contentDone, m_contentSize))
            return Fail(BOND_ZK8W_ERR_CANCELED, nullptr);
    }
    entry->crc = crc;
    return 1;
}

int CBondZK8Writer::Write(const char* target)
{
    m_err = BOND_ZK8W_OK;
    m_errText[0] = 0;
    if (!target || !*target)
        return Fail(BOND_ZK8W_ERR_CREATE, nullptr);

    // Readers take book texts of up to 4095 units only.
    for (const SBondZK8TextAttr& t : g_zk8TextAttrs) {
        const wchar_t* text = m_info.*t.field;
        if (!text || !*text)
            continue;
        unsigned units;
        unsigned short* u = WideToUnits(text, units);
        // A null result, meaning text that cannot be encoded or no memory, is treated like a text
        // that is too long.
        int fits = u && units < ZK8_TEXT_CAPACITY;
        free(u);
        if (!fits)
            return Fail(BOND_ZK8W_ERR_BAD_BOOK_INFO, nullptr);
    }
    // The "has" flags stay 0 for random values, so a further Write() draws new ones.
    if (!m_hasGuid && !RandomGuid(m_guid))
        return Fail(BOND_ZK8W_ERR_RANDOM, nullptr);
    if (!m_hasUuid && !RandomGuid(m_uuid))
        return Fail(BOND_ZK8W_ERR_RANDOM, nullptr);

    char* fsTarget = BondIO_FsPath(target);
    if (!fsTarget)
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
    size_t len = strlen(fsTarget);
    // Room for seven more characters and the terminator. The suffix keeps the temporary file in
    // the target's directory, where rename() can replace the target in one step.
    char* tempPath = (char*)malloc(len + 8);
    if (!tempPath) {
        free(fsTarget);
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
    }
    memcpy(tempPath, fsTarget, len);
    memcpy(tempPath + len, ".XXXXXX", 8);

    int created = 0;
    int ok = WriteBook(tempPath, created);
    if (ok && rename(tempPath, fsTarget) != 0)
        ok = Fail(BOND_ZK8W_ERR_RENAME, target);
    // Before mkstemp() succeeds the path is still the bare template, hence the `created` test. A
    // target that already existed is left as it was.
    if (!ok && created)
        unlink(tempPath);
    free(tempPath);
    free(fsTarget);
    return ok;
}

// Builds the tree, writes it to a new temporary file named from the
// template `tempPath` (which then holds the real name; `created` tells
// whether the file exists), patches the CRCs.
int CBondZK8Writer::WriteBook(char* tempPath, int& created)
{
    CBondChunk root;
    root.CreateChunk(ZK8_CHUNK_ROOT);
    unsigned version = ZK8_VERSION, zero = 0;
    // FSIZ gets a placeholder of its final width, so filling it in later does not shift anything.
    int ok = root.SetAttribute(ZK8_ATTR_VERS, &version) && root.SetAttribute(ZK8_ATTR_FSIZ, &zero);

    CBondChunk* head = new CBondChunk;
    head->CreateChunk(ZK8_CHUNK_HEAD);
    root.AppendSubChunk(head);
    unsigned char ftim[8];
    PutLE64(ftim, m_bookTime ? m_bookTime : FileTimeNow());
    // From here on the first failure stops further attributes from being set, and one check after
    // the tree is built reports it.
    ok = ok && head->SetAttribute(ZK8_ATTR_GUID, (const unsigned char*)&m_guid, 16) &&
         head->SetAttribute(ZK8_ATTR_UUID, (const unsigned char*)&m_uuid, 16) &&
         head->SetAttribute(ZK8_ATTR_FTIM, ftim, 8);
    // Method 0 is expressed by leaving ENCR out. Because such records are optional, the offsets
    // below use the real attribute size of HEAD.
    if (m_method != BOND_ENCR_NONE) {
        unsigned method = (unsigned)m_method;
        ok = ok && head->SetAttribute(ZK8_ATTR_ENCR, &method);
    }
    if (m_info.dire)
        ok = ok && head->SetAttribute(ZK8_ATTR_DIRE, &m_info.dire);
    for (const SBondZK8TextAttr& t : g_zk8TextAttrs)
        if (m_info.*t.field && *(m_info.*t.field))
            ok = ok && head->SetAttribute(t.id, m_info.*t.field);
    if (m_info.ucrc)
        ok = ok && head->SetAttribute(ZK8_ATTR_UCRC, &m_info.ucrc);

    CBondChunk* list = new CBondChunk;
    list->CreateChunk(ZK8_CHUNK_LIST);
    head->AppendSubChunk(list);
    for (int i = 0; ok && i < m_entries.GetCount(); i++) {
        SEntry* e = m_entries.GetAt(i);
        CBondChunk* finf = new CBondChunk;
        finf->CreateChunk(ZK8_CHUNK_FINF);
        list->AppendSubChunk(finf);
        unsigned size = (unsigned)e->size;
        unsigned char mtim[8];
        PutLE64(mtim, e->fileTime);
        unsigned char* name = (unsigned char*)malloc(e->units * 2u);
        ok = name != nullptr;
        for (unsigned k = 0; ok && k < e->units; k++) {
            // Names are stored as UTF-16 with the low byte first.
            name[k * 2] = (unsigned char)e->name[k];
            name[k * 2 + 1] = (unsigned char)(e->name[k] >> 8);
        }
        // Fixed order: the CRC3 offset below depends on it.
        ok = ok && finf->SetAttribute(ZK8_ATTR_POS4, &zero) &&
             finf->SetAttribute(ZK8_ATTR_NAME, name, e->units * 2u) &&
             finf->SetAttribute(ZK8_ATTR_SIZE, &size) && finf->SetAttribute(ZK8_ATTR_CRC3, &zero) &&
             finf->SetAttribute(ZK8_ATTR_MTIM, mtim, 8);
        free(name);
    }
    // Data chunks follow HEAD in the same order as the FINF chunks; the offset loop below walks
    // both with one index.
    for (int i = 0; ok && i < m_entries.GetCount(); i++)
        root.AppendSubChunk(new CBondZK8DataChunk(this, m_entries.GetAt(i)));
    if (!ok)
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);

    // Summed in 64 bits and tested first, since the 32-bit sizes and offsets that follow would
    // wrap in a book of 4 GiB or more.
    unsigned long long total = root.CalcTotalSize64();
    if (total >= BOND_SIZE_LIMIT)
        return Fail(BOND_ZK8W_ERR_BOOK_TOO_LARGE, nullptr);
    root.CalcChunkSize();
    unsigned fileSize = (unsigned)total;
    root.SetAttribute(ZK8_ATTR_FSIZ, &fileSize);

    // Every chunk starts with a 16-byte header, followed by its attributes. The root's two records
    // of 12 bytes each put HEAD at 16 + 24 = 40. The first FINF lies past HEAD's header and
    // attributes and the header of LIST, which has no attributes. The first data chunk begins
    // where HEAD ends.
    unsigned long long headPos = 16ull + root.GetChunkHeader().attrSize;
    unsigned long long finfPos = headPos + 16 + head->GetChunkHeader().attrSize + 16;
    unsigned long long dataPos = headPos + (unsigned long long)head->GetChunkTotalSize();
    // POS4 points at a data chunk's header, not at its first data byte: with data starting at 1000
    // and entries of 100 and 50 bytes, the positions are 1000 and 1116. For a FINF at 200 with a
    // five-unit name, the CRC value lies at 200 + 16 + 12 + 18 + 12 + 8 = 266.
    for (int i = 0; i < m_entries.GetCount(); i++) {
        SEntry* e = m_entries.GetAt(i);
        CBondChunk* finf = list->GetSubChunk(i);
        unsigned pos = (unsigned)dataPos;
        finf->SetAttribute(ZK8_ATTR_POS4, &pos);
        // Header, POS4 record, NAME record, SIZE record, CRC3 id and size.
        e->crcPos = finfPos + 16 + 12 + (8ull + e->units * 2ull) + 12 + 8;
        finfPos += (unsigned long long)finf->GetChunkTotalSize();
        dataPos += 16 + e->size;
    }

    // Allocated once and kept for later calls of Write(); the destructor frees it.
    if (!m_block && !(m_block = (unsigned char*)malloc(kBlockSize)))
        return Fail(BOND_ZK8W_ERR_NO_MEMORY, nullptr);
    // Init() drops the method and key of an earlier Write() before the current ones are set.
    m_encr.Init();
    m_encr.SetEncrMethod(m_method);
    m_encr.SetUUID(m_uuid);
    if (m_key)
        m_encr.SetUserKey(m_key);
    m_contentDone = 0;

    // Replaces the X's in tempPath with the name it created, which Write() then renames or
    // removes.
    int fd = mkstemp(tempPath);
    if (fd < 0)
        return Fail(BOND_ZK8W_ERR_CREATE, strerror(errno));
    created = 1;
    // mkstemp makes the file private; a book gets the usual permissions.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once. A mask of 022
    // gives the file mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // No stream owns the descriptor yet, so it is closed by hand. After AttachFileToWrite()
        // `io` closes it, on early returns too.
        close(fd);
        return Fail(BOND_ZK8W_ERR_CREATE, strerror(errno));
    }
    CBondIOStdio io;
    io.AttachFileToWrite(file);
    if (!root.WriteChunk(&io)) {
        // StreamEntry() may already have recorded a more exact cause, such as a changed source or
        // a cancel, which must not be overwritten.
        if (m_err == BOND_ZK8W_OK)
            Fail(BOND_ZK8W_ERR_WRITE, nullptr);
        return 0;
    }
    // Goes back to overwrite the zero CRC3 values. SetPos() returns the position reached, so a
    // failed seek is noticed before four bytes land in the wrong place.
    for (int i = 0; i < m_entries.GetCount(); i++) {
        SEntry* e = m_entries.GetAt(i);
        unsigned char crc[4];
        PutLE32(crc, e->crc);
        if (io.SetPos((long long)e->crcPos, 0) != (long long)e->crcPos || !io.Write(crc, 4))
            return Fail(BOND_ZK8W_ERR_WRITE, nullptr);
    }
    // Flush() empties the stdio buffer into the system and fsync() then forces it to disk; in the
    // other order the last bytes could be missed. Both come before the rename, so the target's
    // name is not given to a book that is still incomplete.
    if (!io.Flush() || fsync(fd) != 0)
        return Fail(BOND_ZK8W_ERR_WRITE, strerror(errno));
    io.Close();
    return 1;
}
