/*
 * Lists and extracts ZIP archives held in a seekable stream that the reader owns. Opening looks
 * for the first local header, then lists the entries from the central directory or, when that
 * cannot be used or the first header lies further in, by walking the local headers through the
 * file. Extraction resolves the entry's data offset, checks the declared sizes and the password,
 * then decrypts, inflates and checksums the data on its way to the output. These steps share the
 * stream position, lastErr and the cipher keys, so their order matters: the password check leaves
 * the keys ready for the first data byte. Methods other than stored and deflate are handed to
 * CKivUnArchive.
 */
#include "KivUnZip.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>
#include <typeinfo>

#include <zlib.h>

#include "BondAssert.h"
#include "KivIOStdio.h"
#include "KivUnArchive.h"

namespace {

// Signatures as U32 reads them, low byte first: the bytes 'P', 'K', 3, 4 become 0x04034b50.
const unsigned kSigLocalHeader = 0x04034b50;
const unsigned kSigCentralDir = 0x02014b50;
const unsigned kSigEndOfCentralDir = 0x06054b50;
const unsigned kSigEndOfCentralDir64 = 0x06064b50;
const unsigned kSigEndLocator64 = 0x07064b50;
const unsigned kSigDataDescriptor = 0x08074b50;
// ReadSignature returns one of these two when it has no signature to give, so neither value may be
// used as a signature above.
const unsigned kReadFailed = 0;
const unsigned kEndOfFile = 0xFFFFFFFF;

// Sizes of the fixed parts without the four signature bytes, which ReadSignature has already
// taken. Where a record is parsed, its size must equal the sum of the fields read, or IsComplete
// fails: the local header has five 16-bit and four 32-bit fields, 10 + 16 = 26.
const unsigned kLocalHeaderSize = 26;
const unsigned kCentralDirSize = 42;
const unsigned kEndOfCentralDirSize = 18;
const unsigned kEndOfCentralDir64Size = 52;
const unsigned kEndLocator64Size = 16;
// CRC-32 and both sizes, 32 bits each.
const unsigned kDataDescriptorSize = 12;
const unsigned kEncryptHeaderSize = 12;

// A local header is looked for in the first 200 KiB only, when the file begins with something
// else.
const long long kStartSearchSize = 204800;
const long long kEndSearchBack = 65535;
// The 1024-byte step of the backward search plus 4, so that neighbouring windows overlap and a
// signature lying across a step is seen whole in one of them.
const unsigned kEndSearchWindow = 1028;
const unsigned kStoredBlock = 8192;
const unsigned kDeflateBlock = 4096;
// Stored bytes read at a time straight into a memory destination: large
// enough that calls cost nothing, small enough to stay in the cache.
const unsigned kRunSize = 256 * 1024;
// Output zlib may write straight into a memory destination in one call.
const unsigned kDirectRoomMax = 1u << 30;

// Deflate cannot turn one input byte into more than 1032 output bytes (a
// 258-byte match coded in two bits); the slack is a margin for short streams.
const long long kDeflateMaxRatio = 1032;
const long long kDeflateSlack = 1024;

const unsigned short kFlagEncrypted = 0x0001;
// The "version made by" host number of Unix: external attributes then carry
// the file's mode in their high half.
const unsigned kMadeOnUnix = 3;
const unsigned short kFlagDataDescriptor = 0x0008;

// Reads little-endian fields from one record; a field past the record's end
// reads as 0 and marks the cursor as overrun.
class CRecordCursor
{
public:
    // The bytes are borrowed, not copied: the record must stay in place while the cursor is used.
    CRecordCursor(const unsigned char* bytes, unsigned size) : data(bytes), length(size), at(0), overrun(0) {}

    unsigned short U16()
    {
        if (!Has(2))
            return 0;
        const unsigned short v = static_cast<unsigned short>(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    }

    unsigned U32()
    {
        if (!Has(4))
            return 0;
        // The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more
        // shifted by 24 does not fit an int.
        const unsigned v = static_cast<unsigned>(data[at]) | (static_cast<unsigned>(data[at + 1]) << 8) |
                           (static_cast<unsigned>(data[at + 2]) << 16) | (static_cast<unsigned>(data[at + 3]) << 24);
        at += 4;
        return v;
    }

    // True only when the fields used up the record exactly, so one test after the last field
    // covers all the reads before it.
    int IsComplete() const { return !overrun && at == length; }

private:
    int Has(unsigned n)
    {
        // The subtraction cannot wrap, since at moves only after this test has passed. Once
        // overrun is set it stays set, so a short field that would still fit is not read from the
        // wrong place.
        if (overrun || length - at < n) {
            overrun = 1;
            return 0;
        }
        return 1;
    }

    const unsigned char* data;
    unsigned length;
    unsigned at;
    int overrun;
};

// Turns the archive's method number into the one kept in entry->method. Only the results 0 and 1
// are decoded by this class; ExtractEntry sends 2 and 153 to ExtractThroughArchive. The archive's
// own number survives in storedMethod.
int MapMethod(unsigned short zipMethod)
{
    switch (zipMethod) {
    case 0: return 0;
    case 8: return 1;
    case 12: return 2;
    // Deflate64 (9) is not what zlib inflates: it is refused like any other.
    default: return 153;
    }
}

// Exact types only: a derived stream may behave differently.
int IsPlainFile(IKivIO* io)
{
    // typeid looks at the object behind the pointer and throws on null, so io must be set.
    return typeid(*io) == typeid(CKivStdFileIO);
}

int IsPlainMemory(IKivIO* out)
{
    return typeid(*out) == typeid(CKivMemIO);
}

// free accepts null, so a record that was only partly filled when a read failed can be passed as
// it is.
void FreeCentralDirRecord(SZipCentralDirectoryStructure* rec)
{
    std::free(rec->fileName);
    std::free(rec->extraField);
    std::free(rec->comment);
    rec->fileName = nullptr;
    rec->extraField = nullptr;
    rec->comment = nullptr;
}

} // namespace

CKivUnZip::CKivUnZip()
    : keys(), io(nullptr), eof(0), password(), encrypted(0), centralDirOffset(0), startPos(0), inOffsetOrder(1),
      nextLookup(0)
{
    _Init();
}

CKivUnZip::~CKivUnZip()
{
    Close();
}

// Resets what belongs to one archive. The password is not touched here, so one set before Open can
// still serve the archive being opened.
void CKivUnZip::_Init()
{
    Forget();
    eof = 0;
    encrypted = 0;
    centralDirOffset = 0;
    startPos = 0;
    inOffsetOrder = 1;
    nextLookup = 0;
}

void CKivUnZip::_CloseFile()
{
    // The stream is owned here. Setting io to null lets Close run again, as it does when Open is
    // followed by the destructor.
    delete io;
    io = nullptr;
}

void CKivUnZip::Close()
{
    _CloseFile();
    _Init();
}

int CKivUnZip::Open(const char* path)
{
    Close();
    CKivStdFileIO* file = new CKivStdFileIO(2048);
    // Until AttachAndList takes the stream, it belongs to this method, which must delete it on
    // failure.
    if (!file->OpenFileToRead(path)) {
        delete file;
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    return AttachAndList(file);
}

int CKivUnZip::Open(const wchar_t* path)
{
    Close();
    CKivStdFileIO* file = new CKivStdFileIO(2048);
    if (!file->OpenFileToRead(path)) {
        delete file;
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    return AttachAndList(file);
}

int CKivUnZip::OpenStream(IKivIO* stream)
{
    Close();
    if (!stream) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    return AttachAndList(stream);
}

int CKivUnZip::AttachAndList(IKivIO* stream)
{
    // From here on the reader owns the stream, also when listing fails: io is set before the first
    // check, and the next Close deletes it.
    io = stream;
    if (!CheckHeaderAndFindStartPos()) {
        DIAG_ASSERT();
        return 0;
    }
    io->SetPos(0, 0);
    return _OpenFile();
}

int CKivUnZip::_ReadFile(void* buf, unsigned len, int* outLen)
{
    if (len == 0) {
        DIAG_ASSERT();
        return 1;
    }
    if (!io) {
        DIAG_ASSERT();
        return 0;
    }
    // A failed read records whether the stream had reached its end, which lets ReadSignature tell
    // the end of the archive from a read error. After a successful read eof keeps its earlier
    // value, so it means something only after a failure.
    if (!io->Read(buf, len)) {
        eof = io->IsEof();
        return 0;
    }
    if (outLen)
        *outLen = static_cast<int>(len);
    return 1;
}

// Leaves the stream just past the four bytes, where the record readers expect to start. The end of
// the file sets no error: the local header scan ends normally on it, while ListCentralDirectory
// takes it for a broken directory.
unsigned CKivUnZip::ReadSignature()
{
    unsigned char bytes[4];
    if (!_ReadFile(bytes, sizeof bytes, nullptr)) {
        if (eof)
            return kEndOfFile;
        lastErr = KIV_ERR_READ_SIGNATURE;
        return kReadFailed;
    }
    CRecordCursor cur(bytes, sizeof bytes);
    return cur.U32();
}

// Returns 1 also when no local header turns up; startPos is then 0 and the listing has to decide
// whether this is an archive. With a program of 1000 bytes in front of the first header, startPos
// becomes 1000 and _OpenFile scans from there.
int CKivUnZip::CheckHeaderAndFindStartPos()
{
    startPos = 0;
    long long size = io->GetSize();
    if (size > kStartSearchSize)
        size = kStartSearchSize;
    // Fewer than four bytes cannot hold a signature.
    if (size <= 3) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_NOT_ARCHIVE;
        return 0;
    }
    const unsigned n = static_cast<unsigned>(size);
    unsigned char* head = static_cast<unsigned char*>(std::malloc(n));
    if (!head) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_SIGNATURE;
        return 0;
    }
    io->SetPos(0, 0);
    if (!_ReadFile(head, n, nullptr)) {
        std::free(head);
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_SIGNATURE;
        return 0;
    }
    static const unsigned char kLocal[4] = {'P', 'K', 3, 4};
    if (std::memcmp(head, kLocal, 4) != 0) {
        // Adding to pos, rather than subtracting from n, keeps the unsigned arithmetic from
        // wrapping when n is only 4.
        for (unsigned pos = 0; pos + 5 < n; ++pos) {
            if (std::memcmp(head + pos, kLocal, 4) == 0) {
                startPos = pos;
                break;
            }
        }
    }
    std::free(head);
    return 1;
}

// Looks for the end record from the end of the file backwards, since a comment of up to 65535
// bytes may follow it. In a 3000-byte file the windows start at 1972, 948 and 0, each 1028 bytes
// long.
int CKivUnZip::SearchCentralDirectory()
{
    unsigned char* window = static_cast<unsigned char*>(std::malloc(kEndSearchWindow));
    if (!window) {
        DIAG_ASSERT();
        return 0;
    }
    const long long size = io->GetSize();
    const long long maxBack = size < kEndSearchBack ? size : kEndSearchBack;
    long long back = 4;
    long long found = 0;
    while (back < maxBack && !found) {
        back = (back + 1024 > maxBack) ? maxBack : back + 1024;
        const long long readPos = size - back;
        const long long left = size - readPos;
        const unsigned readSize = left < kEndSearchWindow ? static_cast<unsigned>(left) : kEndSearchWindow;
        if (io->SetPos(readPos, 0) != readPos)
            break;
        if (!_ReadFile(window, readSize, nullptr))
            break;
        // Starting four bytes before the window's end keeps i + 3 inside it, and a window shorter
        // than four bytes is not looked at. Going downwards finds the match nearest the end of the
        // file first.
        for (long long i = static_cast<long long>(readSize) - 4; i >= 0; --i) {
            if (window[i] == 'P' && window[i + 1] == 'K' && window[i + 2] == 5 && window[i + 3] == 6) {
                found = readPos + i;
                break;
            }
        }
    }
    std::free(window);
    // found doubles as the flag, 0 meaning not found. On success the stream stands on the
    // signature itself, which _OpenFile reads next.
    io->SetPos(found, 0);
    return found != 0 ? 1 : 0;
}

int CKivUnZip::_OpenFile()
{
    // The order of the conditions is the order of the reads: the search places the stream at the
    // end record, ReadSignature takes its signature, and the record reader sets centralDirOffset.
    // An offset of all ones is the ZIP64 mark for a value kept elsewhere, so such an archive is
    // scanned by its local headers.
    const int useCentralDir = startPos == 0 && SearchCentralDirectory() && ReadSignature() == kSigEndOfCentralDir &&
                              ReadEndofCentralDirectoryRecord() && centralDirOffset != 0xFFFFFFFFLL;
    return useCentralDir ? ListCentralDirectory() : ScanLocalHeaders();
}

int CKivUnZip::ListCentralDirectory()
{
    // The directory is trusted only if the file opens with a local header.
    io->SetPos(0, 0);
    if (ReadSignature() != kSigLocalHeader) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_NOT_ARCHIVE;
        return 0;
    }
    io->SetPos(centralDirOffset, 0);
    // The records follow one another without gaps, so a reader has to consume exactly its own
    // record for the next signature to be found.
    for (;;) {
        const unsigned sig = ReadSignature();
        switch (sig) {
        case kSigCentralDir: ReadCentralDirectoryStructure(1); break;
        case kSigEndOfCentralDir64: ReadEndofCentralDirectoryRecord64(); break;
        // The signature alone ends the listing; the entry count in the end record is not
        // consulted.
        case kSigEndOfCentralDir: return 1;
        case kSigEndLocator64: ReadEndofCentralDirectoryLocator64(); break;
        default:
            DIAG_ASSERT();
            // No directory where the end record puts it (outside the file, or
            // something else there), or one that breaks off after entries.
            // A record that could not be read has said so already.
            if (lastErr == KIV_ERR_NONE)
                lastErr = fileList.GetCount() ? KIV_ERR_DAMAGED_ARCHIVE : KIV_ERR_READ_CENTRAL_DIR;
            return 0;
        }
    }
}

// Lists the entries without the directory, jumping from each local header over its data to the
// next signature. Directory records met after the entries add nothing to the list; they bring
// attributes to entries already in it.
int CKivUnZip::ScanLocalHeaders()
{
    io->SetPos(startPos, 0);
    // Decides the error code: a bad signature before the first local header means the file is no
    // archive, after it that the archive is damaged.
    int seenLocal = 0;
    int afterLocal = 0;
    for (;;) {
        const unsigned sig = ReadSignature();
        int ok = 0;
        if (sig == kEndOfFile)
            return 1;
        if (sig == kReadFailed) {
            lastErr = seenLocal ? KIV_ERR_DAMAGED_ARCHIVE : KIV_ERR_NOT_ARCHIVE;
            return 0;
        }
        if (sig == kSigLocalHeader) {
            ok = ReadLocalFileheader(nullptr);
            seenLocal = 1;
        } else if (sig == kSigCentralDir) {
            ok = ReadCentralDirectoryStructure(0);
        } else if (sig == kSigEndOfCentralDir) {
            ok = ReadEndofCentralDirectoryRecord();
        } else if (sig == kSigEndOfCentralDir64) {
            ok = ReadEndofCentralDirectoryRecord64();
        } else if (sig == kSigEndLocator64) {
            ok = ReadEndofCentralDirectoryLocator64();
        } else if (sig == kSigDataDescriptor && afterLocal) {
            // Writers that encrypt put a descriptor after the data even when
            // the local header holds the sizes.
            ok = SkipDataDescriptor();
        } else {
            DIAG_ASSERT();
            lastErr = seenLocal ? KIV_ERR_DAMAGED_ARCHIVE : KIV_ERR_NOT_ARCHIVE;
            return 0;
        }
        // Set anew for each record, so a descriptor is accepted only directly after an entry's
        // data; anywhere else its signature counts as damage.
        afterLocal = sig == kSigLocalHeader;
        if (!ok)
            return 0;
        if (io->IsEof())
            return 1;
    }
}

int CKivUnZip::ReadEndofCentralDirectoryRecord()
{
    unsigned char raw[kEndOfCentralDirSize];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_READ_END_OF_CENTRAL_DIR;
        return 0;
    }
    CRecordCursor cur(raw, sizeof raw);
    SEndOfCentralDirectoryRecord rec;
    rec.diskNumber = cur.U16();
    rec.centralDirDisk = cur.U16();
    rec.entriesOnDisk = cur.U16();
    rec.totalEntries = cur.U16();
    rec.centralDirSize = cur.U32();
    rec.centralDirOffset = cur.U32();
    rec.commentLength = cur.U16();
    rec.comment = nullptr;
    if (!cur.IsComplete()) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_END_OF_CENTRAL_DIR;
        return 0;
    }
    // Stored before the comment is read. If the comment is cut short the record fails, and
    // _OpenFile then scans the local headers instead of using this offset.
    centralDirOffset = rec.centralDirOffset;
    if (rec.commentLength != 0) {
        rec.comment = static_cast<char*>(std::malloc(rec.commentLength + 1u));
        if (!rec.comment) {
            lastErr = KIV_ERR_ALLOC_COMMENT;
            return 0;
        }
        // The text is read only to move the stream past it, because a scan goes on with whatever
        // follows the record.
        const int ok = _ReadFile(rec.comment, rec.commentLength, nullptr);
        std::free(rec.comment);
        if (!ok) {
            lastErr = KIV_ERR_READ_END_OF_CENTRAL_DIR;
            return 0;
        }
    }
    return 1;
}

// Takes no field from the record, so centralDirOffset keeps its 32-bit value; reading it only
// brings the stream to the next signature.
int CKivUnZip::ReadEndofCentralDirectoryRecord64()
{
    unsigned char raw[kEndOfCentralDir64Size];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_READ_END_OF_CENTRAL_DIR;
        return 0;
    }
    return 1;
}

// Like the record it points to, the locator is only stepped over.
int CKivUnZip::ReadEndofCentralDirectoryLocator64()
{
    unsigned char raw[kEndLocator64Size];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_READ_END_OF_CENTRAL_DIR;
        return 0;
    }
    return 1;
}

int CKivUnZip::SkipDataDescriptor()
{
    // The signature has been taken already. The values are dropped, and the entry keeps the
    // checksum and sizes of its local header.
    unsigned char raw[kDataDescriptorSize];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return 1;
}

// With addEntries set, each record becomes a new entry; without it, the record is matched by
// offset to an entry the scan has listed and only completes its attributes. A record whose entry
// is refused or not found still returns 1, so the listing goes on.
int CKivUnZip::ReadCentralDirectoryStructure(int addEntries)
{
    unsigned char raw[kCentralDirSize];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_READ_CENTRAL_DIR;
        return 0;
    }
    CRecordCursor cur(raw, sizeof raw);
    SZipCentralDirectoryStructure rec;
    rec.versionMadeBy = cur.U16();
    rec.versionNeeded = cur.U16();
    rec.flag = cur.U16();
    rec.method = cur.U16();
    rec.dosTime = cur.U16();
    rec.dosDate = cur.U16();
    rec.crc32 = cur.U32();
    rec.compressedSize = cur.U32();
    rec.uncompressedSize = cur.U32();
    rec.fileNameLength = cur.U16();
    rec.extraFieldLength = cur.U16();
    rec.commentLength = cur.U16();
    rec.diskNumberStart = cur.U16();
    rec.internalAttributes = cur.U16();
    rec.externalAttributes = cur.U32();
    rec.localHeaderOffset = cur.U32();
    rec.fileName = nullptr;
    rec.extraField = nullptr;
    rec.comment = nullptr;
    if (!cur.IsComplete()) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_CENTRAL_DIR;
        return 0;
    }

    // Name, extra field and comment follow the fixed part in this order, and each must be read in
    // full to reach the next record. The extra byte allocated for the texts holds the closing
    // zero; the extra field is binary and goes by its length.
    if (rec.fileNameLength != 0) {
        rec.fileName = static_cast<char*>(std::malloc(rec.fileNameLength + 1u));
        if (!rec.fileName) {
            lastErr = KIV_ERR_ALLOC_CENTRAL_DIR;
            return 0;
        }
        if (!_ReadFile(rec.fileName, rec.fileNameLength, nullptr)) {
            FreeCentralDirRecord(&rec);
            lastErr = KIV_ERR_READ_CENTRAL_DIR;
            return 0;
        }
        rec.fileName[rec.fileNameLength] = '\0';
    }
    if (rec.extraFieldLength != 0) {
        rec.extraField = static_cast<unsigned char*>(std::malloc(rec.extraFieldLength));
        if (!rec.extraField || !_ReadFile(rec.extraField, rec.extraFieldLength, nullptr)) {
            FreeCentralDirRecord(&rec);
            lastErr = KIV_ERR_READ_CENTRAL_DIR;
            return 0;
        }
    }
    if (rec.commentLength != 0) {
        rec.comment = static_cast<char*>(std::malloc(rec.commentLength + 1u));
        if (!rec.comment || !_ReadFile(rec.comment, rec.commentLength, nullptr)) {
            FreeCentralDirRecord(&rec);
            lastErr = KIV_ERR_READ_CENTRAL_DIR;
            return 0;
        }
        rec.comment[rec.commentLength] = '\0';
    }

    SKivFileInfo* entry = nullptr;
    if (addEntries) {
        _SLocalFileHeaderHead head;
        head.versionNeeded = rec.versionNeeded;
        head.flag = rec.flag;
        head.method = rec.method;
        // The local header is read with time and date as one 32-bit value, the date in the high
        // half; joining them the same way gives AddFile one form from both sources.
        head.dosDateTime = static_cast<unsigned>(rec.dosTime) | (static_cast<unsigned>(rec.dosDate) << 16);
        head.crc32 = rec.crc32;
        head.compressedSize = rec.compressedSize;
        head.uncompressedSize = rec.uncompressedSize;
        head.fileNameLength = rec.fileNameLength;
        head.extraFieldLength = rec.extraFieldLength;
        // The data offset is passed as 0, not known yet: it depends on the name and extra field
        // lengths in the local header, which is read when the entry is first extracted.
        entry = AddFile(&head, rec.localHeaderOffset, 0, rec.fileName, rec.extraField, rec.extraFieldLength);
    } else if (rec.localHeaderOffset != 0) {
        entry = FindLocalFileHeaderPosWithOffset(rec.localHeaderOffset);
    }
    if (entry) {
        // The low byte holds the DOS attribute bits. They are added with |= because AddFile may
        // already have set the folder flag from a trailing slash.
        const unsigned ext = rec.externalAttributes;
        if (ext & 0x01)
            entry->attributes |= KIV_ATTR_READONLY;
        if (ext & 0x02)
            entry->attributes |= KIV_ATTR_HIDDEN;
        if (ext & 0x10)
            entry->attributes |= KIV_ATTR_FOLDER;
        if (ext & 0x20)
            entry->attributes |= KIV_ATTR_ARCHIVE;
        // The host number is the high byte: 0x031E gives 3. External attributes of 0x81A40000 then
        // yield the mode 0x81A4, octal 100644, a regular file.
        if ((rec.versionMadeBy >> 8) == kMadeOnUnix)
            entry->unixMode = ext >> 16;
    }
    FreeCentralDirRecord(&rec);
    return 1;
}

// Serves two callers. The scan passes null: a new entry is listed and the stream moves past its
// data. CheckAndUpdateFilePosOffset passes a listed entry: its data offset is filled in and the
// stream stays at the start of the data. Both must have read the signature before the call.
int CKivUnZip::ReadLocalFileheader(SKivFileInfo* entry)
{
    // Steps back over the signature, so that filePos names the start of the header, as the offsets
    // in the central directory do.
    const long long headerPos = io->GetPos() - 4;
    unsigned char raw[kLocalHeaderSize];
    if (!_ReadFile(raw, sizeof raw, nullptr)) {
        lastErr = KIV_ERR_READ_LOCAL_HEADER;
        return 0;
    }
    CRecordCursor cur(raw, sizeof raw);
    _SLocalFileHeaderHead head;
    head.versionNeeded = cur.U16();
    head.flag = cur.U16();
    head.method = cur.U16();
    head.dosDateTime = cur.U32();
    head.crc32 = cur.U32();
    head.compressedSize = cur.U32();
    head.uncompressedSize = cur.U32();
    head.fileNameLength = cur.U16();
    head.extraFieldLength = cur.U16();
    if (!cur.IsComplete() || headerPos < 0) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_LOCAL_HEADER;
        return 0;
    }
    // Kept apart from the listed time because CryptCheck compares a byte of the time in this local
    // header.
    if (entry)
        entry->localDosTime = head.dosDateTime;

    // The field's 16 bits bound the name: every name a writer can store is read.
    std::vector<char> name(head.fileNameLength + 1u, '\0');
    if (head.fileNameLength != 0 && !_ReadFile(name.data(), head.fileNameLength, nullptr)) {
        lastErr = KIV_ERR_READ_FILE_NAME;
        return 0;
    }

    unsigned char* extra = nullptr;
    // The extra field is read even for a known entry, where its content is not used: the data
    // begins right after it.
    if (head.extraFieldLength != 0) {
        extra = static_cast<unsigned char*>(std::malloc(head.extraFieldLength));
        if (!extra) {
            lastErr = KIV_ERR_ALLOC_EXTRA_FIELD;
            return 0;
        }
        if (!_ReadFile(extra, head.extraFieldLength, nullptr)) {
            std::free(extra);
            lastErr = KIV_ERR_READ_EXTRA_FIELD;
            return 0;
        }
    }

    _UGeneralPurposeBitFlag flag;
    flag.value = head.flag;
    int result = 0;
    if (entry) {
        unsigned char header[kEncryptHeaderSize];
        const int withHeader = IsEncryptedFile(&flag);
        if (withHeader && !_ReadFile(header, sizeof header, nullptr)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_READ_DATA;
        } else {
            const long long dataPos = io->GetPos();
            if (dataPos <= 0) {
                DIAG_ASSERT();
                lastErr = KIV_ERR_READ_LOCAL_HEADER;
            } else {
                // Committed together, so a failed read never reduces the size twice.
                if (withHeader) {
                    std::memcpy(entry->encryptHeader, header, sizeof header);
                    // The declared size counts the 12 header bytes: 1012 becomes 1000 bytes of
                    // real data, the number the size check and the data loops work with.
                    entry->compressedSize -= kEncryptHeaderSize;
                }
                entry->dataPos = dataPos;
                result = 1;
            }
        }
    } else {
        const long long dataPos = io->GetPos();
        // To the end of the data from the start, and never past the end of
        // the file: a relative move by a size above 2 GiB turns backwards on a
        // stream with 32-bit offsets, and the scan would read this header again.
        long long next = dataPos + static_cast<long long>(head.compressedSize);
        if (next > io->GetSize())
            next = io->GetSize();
        io->SetPos(next, 0);
        // An encrypted entry keeps its data offset unknown, so that its first
        // extraction reads the encryption header as for a listed entry.
        const long long knownDataPos = IsEncryptedFile(&flag) ? 0 : dataPos;
        if (dataPos > 0)
            result = AddFile(&head, headerPos, knownDataPos, name.data(), extra, head.extraFieldLength) ? 1 : 0;
        else
            lastErr = KIV_ERR_READ_LOCAL_HEADER;
    }
    // AddFile has copied the bytes into the entry, so the buffer can go in both cases.
    std::free(extra);
    return result;
}

// Builds a record and appends it to fileList. On failure it returns null with lastErr set and the
// record deleted; on success the list holds the record and the returned pointer is only for
// filling in more fields.
SKivFileInfo* CKivUnZip::AddFile(_SLocalFileHeaderHead* head, long long filePos, long long dataPos, char* name,
                                 unsigned char* extra, int extraLen)
{
    SKivFileInfo* entry = new SKivFileInfo();
    entry->filePos = filePos;
    entry->dataPos = dataPos;
    entry->attributes = 0;
    entry->compressedSize = head->compressedSize;
    entry->uncompressedSize = head->uncompressedSize;
    entry->fileTime = Kiv_dosTime2TimeT(head->dosDateTime);
    entry->crc32 = head->crc32;
    entry->method = MapMethod(head->method);
    entry->storedMethod = head->method;
    entry->generalPurposeFlag = head->flag;

    // ZIP has no entry type of its own for a folder here; a closing slash or backslash in the name
    // marks it.
    const int tail = Kiv_TailChar(name);
    if (tail == '\\' || tail == '/')
        entry->attributes |= KIV_ATTR_FOLDER;
    _UGeneralPurposeBitFlag flag;
    flag.value = head->flag;
    if (IsEncryptedFile(&flag)) {
        // One encrypted entry marks the whole archive, and the flag stays until _Init clears it.
        encrypted = 1;
        entry->encrypted = 1;
    }
    if (!entry->SetFileName(name, codePage)) {
        lastErr = KIV_ERR_BAD_FILE_NAME;
        entry->Clear();
        delete entry;
        return nullptr;
    }
    if (extra && extraLen > 0) {
        entry->SetExtraFieldSize(extraLen);
        if (!entry->extraField) {
            lastErr = KIV_ERR_ALLOC_EXTRA_FIELD;
            entry->Clear();
            delete entry;
            return nullptr;
        }
        std::memcpy(entry->extraField, extra, static_cast<size_t>(extraLen));
    }
    // The count before and after shows whether the list took the record.
    const int before = fileList.GetCount();
    fileList.Add(entry);
    if (fileList.GetCount() == before) {
        // No room for the record: the name cannot be kept.
        lastErr = KIV_ERR_BAD_FILE_NAME;
        entry->Clear();
        delete entry;
        return nullptr;
    }
    // Offsets must rise strictly. With 0, 500, 500 the flag is dropped, because a binary search
    // could not tell which of the equal entries was listed last.
    if (before > 0 && fileList.GetAt(before - 1)->filePos >= filePos)
        inOffsetOrder = 0;
    return entry;
}

// The entry whose local header is at `offset`; of several, the last listed.
// A scan lists entries in file order, and central directories usually name
// them in that order too: the entry after the last one found is tried first,
// then a binary search, so a long archive is matched in linear time.
SKivFileInfo* CKivUnZip::FindLocalFileHeaderPosWithOffset(unsigned offset)
{
    const long long key = offset;
    const int count = fileList.GetCount();
    if (inOffsetOrder) {
        // Tests the guess before searching; a hit moves the guess on by one, so records in file
        // order cost one comparison each.
        if (nextLookup < count && fileList.GetAt(nextLookup)->filePos == key)
            return fileList.GetAt(nextLookup++);
        int low = 0;
        int high = count - 1;
        while (low <= high) {
            const int mid = low + (high - low) / 2;
            const long long at = fileList.GetAt(mid)->filePos;
            if (at == key) {
                // Puts the guess behind this entry, so that the following records can be matched
                // without a search again.
                nextLookup = mid + 1;
                return fileList.GetAt(mid);
            }
            if (at < key)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return nullptr;
    }
    // Without rising offsets the list is walked from its end, which makes the last listed entry
    // win.
    for (int i = count - 1; i >= 0; --i)
        if (fileList.GetAt(i)->filePos == key)
            return fileList.GetAt(i);
    return nullptr;
}

int CKivUnZip::CheckAndUpdateFilePosOffset(SKivFileInfo* entry)
{
    // 0 stands for not known yet. No data can start there, as a local header comes before it. Once
    // the offset is filled in, later extractions skip the header, and the 12 bytes are not taken
    // off the size again.
    if (entry->dataPos != 0)
        return 1;
    if (!io) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    io->SetPos(entry->filePos, 0);
    if (ReadSignature() != kSigLocalHeader) {
        // The record points at no local header.
        DIAG_ASSERT();
        lastErr = KIV_ERR_READ_LOCAL_HEADER;
        return 0;
    }
    if (!ReadLocalFileheader(entry)) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

int CKivUnZip::IsEncryptedFile(_UGeneralPurposeBitFlag* flag)
{
    return (flag->value & kFlagEncrypted) ? 1 : 0;
}

int CKivUnZip::IsDataDescr(_UGeneralPurposeBitFlag* flag)
{
    return (flag->value & kFlagDataDescriptor) ? 1 : 0;
}

// ---- Selection ----

SKivFileInfo* CKivUnZip::EntryNamed(const wchar_t* name, int* error)
{
    *error = KIV_ERR_SELECT_ENTRY;
    // Allows four bytes for each wide character, with room left for the closing zero that the
    // length of -1 includes. The search uses the 8-bit name in the same code page AddFile passes
    // to SetFileName.
    const size_t room = 4 * std::wcslen(name) + 4;
    std::vector<char> narrow(room);
    _WideCharToMultiByte(static_cast<unsigned>(codePage), 0, name, -1, narrow.data(), static_cast<int>(room), nullptr,
                         nullptr);
    return fileList.EntryAt(fileList.FindByFileName(narrow.data()));
}

// ---- Password ----

void CKivUnZip::SetPassword(const char* pw)
{
    // A null or empty argument clears the password. The keys are not derived here but for each
    // entry in CheckValidPassword, so a change takes effect with the next extraction.
    password[0] = '\0';
    if (pw && *pw)
        _lstrcpynA(password, pw, sizeof password);
}

int CKivUnZip::getPasswordLen() const
{
    return static_cast<int>(std::strlen(password));
}

unsigned CKivUnZip::CRC32(unsigned crc, unsigned char c)
{
    // One table step of the CRC without the inversions that zlib's crc32 applies before and after;
    // the cipher needs the bare step, so crc32 cannot replace it.
    static const z_crc_t* table = get_crc_table();
    return static_cast<unsigned>(table[(crc ^ c) & 0xFF]) ^ (crc >> 8);
}

// Must run again for each entry: decrypting changes the keys with every byte, and each entry is
// encrypted from the same starting state.
void CKivUnZip::InitCryptKeys(const char* pw)
{
    keys[0] = 0x12345678;
    keys[1] = 0x23456789;
    keys[2] = 0x34567890;
    for (const char* p = pw; *p; ++p)
        UpdateKeys(static_cast<unsigned char>(*p));
}

void CKivUnZip::UpdateKeys(unsigned char c)
{
    // The order is part of the cipher: keys[1] uses the new keys[0], and keys[2] the new keys[1].
    keys[0] = CRC32(keys[0], c);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = CRC32(keys[2], static_cast<unsigned char>(keys[1] >> 24));
}

unsigned char CKivUnZip::DecryptByte() const
{
    // t stays within 16 bits, so the product is at most 65535 * 65534 and fits 32 bits without
    // wrapping.
    const unsigned t = (keys[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
}

void CKivUnZip::DecryptingData(int len, unsigned char* buf)
{
    for (int i = 0; i < len; ++i) {
        buf[i] = static_cast<unsigned char>(buf[i] ^ DecryptByte());
        // The keys advance with the decrypted byte, so the data must pass through here in order
        // and exactly once; a skipped or repeated block would garble all that follows.
        UpdateKeys(buf[i]);
    }
}

int CKivUnZip::CryptCheck(const SKivFileInfo* entry, const unsigned char* header)
{
    unsigned char plain[kEncryptHeaderSize];
    // Works on a copy, so the header kept in the entry stays encrypted and can be checked again at
    // the next extraction. Decrypting it also moves the keys to the first data byte.
    std::memcpy(plain, header, sizeof plain);
    DecryptingData(static_cast<int>(sizeof plain), plain);
    _UGeneralPurposeBitFlag flag;
    flag.value = entry->generalPurposeFlag;
    // The last header byte repeats a known one: for a CRC of 0xA1B2C3D4 it is 0xA1, or with a data
    // descriptor the high byte of the DOS time, 0x7A for 0x7A20. A wrong password can match this
    // single byte by chance; the CRC over the data then has to tell.
    const unsigned char expected = IsDataDescr(&flag) ? static_cast<unsigned char>((entry->localDosTime >> 8) & 0xFF)
                                                      : static_cast<unsigned char>(entry->crc32 >> 24);
    return plain[kEncryptHeaderSize - 1] == expected ? 1 : 0;
}

int CKivUnZip::CheckValidPassword(const SKivFileInfo* entry)
{
    if (!entry->encrypted)
        return 1;
    if (password[0] == '\0') {
        lastErr = KIV_ERR_PASSWORD_NEEDED;
        return 0;
    }
    // Derives the keys afresh, whatever an earlier entry left in them, and the check then carries
    // them past the header. No other decryption may come between this and the data.
    InitCryptKeys(password);
    if (!CryptCheck(entry, entry->encryptHeader)) {
        lastErr = KIV_ERR_BAD_PASSWORD;
        return 0;
    }
    return 1;
}

// ---- Extraction ----

// Refuses, before any output is sized or created, a declared size that the
// entry's data cannot produce: a stored entry holds exactly its content, and
// deflate has a bounded expansion.
int CKivUnZip::CheckPlausibleSizes(const SKivFileInfo* entry)
{
    // Only the two methods decoded here have a size rule to test.
    if (entry->method != 0 && entry->method != 1)
        return 1;
    // The 12 encryption bytes are already off this size, so an encrypted stored entry must match
    // its content exactly as well. For deflate, 10 packed bytes allow at most 10 * 1032 + 1024 =
    // 11344 bytes.
    const long long packed = entry->compressedSize;
    const long long size = entry->uncompressedSize;
    const long long inFile = io ? io->GetSize() - entry->dataPos : -1;
    int plausible;
    if (packed < 0 || inFile < 0)
        plausible = 0;
    else if (entry->method == 0)
        plausible = size == packed;
    else
        plausible = size <= packed * kDeflateMaxRatio + kDeflateSlack;
    // Nor can it be more than the bytes left in the archive could make, or a
    // size claimed past its end would size the output for bytes not there.
    if (size > inFile * kDeflateMaxRatio + kDeflateSlack)
        plausible = 0;
    if (!plausible) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return 1;
}

int CKivUnZip::CheckEntryForFile()
{
    // The offset comes first because reading the local header also corrects compressedSize and
    // loads the encryption header, which the next two checks use. The password comes last, as it
    // leaves the keys set for the data.
    return CheckAndUpdateFilePosOffset(current) && CheckPlausibleSizes(current) && CheckValidPassword(current);
}

int CKivUnZip::ExtractEntry(IKivIO* out)
{
    // A size of 0x80000000 or more turns negative in the int, which the next test refuses.
    const int size = static_cast<int>(static_cast<unsigned>(current->uncompressedSize & 0xFFFFFFFF));
    if (size < 0) {
        // The output is sized with an int.
        DIAG_ASSERT();
        lastErr = KIV_ERR_UNSUPPORTED;
        return 0;
    }
    if (size == 0)
        return 0;
    if (current->method != 0 && current->method != 1)
        return ExtractThroughArchive(out);
    // All checks run before SetSize, so a refused entry leaves the output as it was.
    if (!CheckEntryForFile())
        return 0;
    if (!out->SetSize(size)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_WRITE;
        return 0;
    }
    out->SetPos(0, 0);
    return ExtractTo(out);
}

// Methods other than stored and deflate, and WinZip AES encryption, are
// decoded by libarchive; the entry is the one of the same name and rank.
int CKivUnZip::ExtractThroughArchive(IKivIO* out)
{
    // Counts the entries of the same name listed before the current one: for the third of three
    // equal names it is 2.
    int occurrence = 0;
    for (int i = 0; i < fileList.GetCount() && fileList.GetAt(i) != current; ++i)
        if (std::strcmp(fileList.GetAt(i)->fileName, current->fileName) == 0)
            ++occurrence;
    int error = KIV_ERR_NONE;
    const int ok = CKivUnArchive::ExtractZipEntry(io, current, occurrence, password, out, progress, &error);
    if (!ok)
        lastErr = error;
    return ok;
}

// Stored or deflate data.
int CKivUnZip::ExtractTo(IKivIO* out)
{
    SKivFileInfo* entry = current;
    if (!StartEntry())
        return 0;
    io->SetPos(entry->dataPos, 0);
    const int result = entry->method == 0 ? ExtractRawfile(out, entry) : ExtractDeflate2(out, entry);
    // Runs once StartEntry has agreed, whether or not the data came out whole.
    CompleteEntry();
    const unsigned attributes = entry->attributes & (KIV_ATTR_READONLY | KIV_ATTR_HIDDEN);
    if (attributes)
        out->SetFileAttributes(attributes);
    return result;
}

// Hands one produced block to the output; 0 stops the data loop with lastErr set.
int CKivUnZip::AfterBlock(IKivIO* out, const SKivFileInfo* entry, const unsigned char* block, unsigned len,
                          unsigned* crc, long long* produced)
{
    *crc = static_cast<unsigned>(::crc32(*crc, block, len));
    // The block is written before the total is tested, so an entry that is too long goes at most
    // one block beyond its declared size.
    if (!out->Write(block, len)) {
        lastErr = KIV_ERR_WRITE;
        return 0;
    }
    *produced += len;
    if (*produced > entry->uncompressedSize) {
        // More than the entry declares: stop before a file grows without end.
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return EntryProgress(*produced);
}

// AfterBlock for bytes zlib wrote straight into a memory stream's buffer.
int CKivUnZip::AfterDirectBlock(CKivMemIO* out, const SKivFileInfo* entry, const unsigned char* block, unsigned len,
                                unsigned* crc, long long* produced)
{
    *crc = static_cast<unsigned>(::crc32(*crc, block, len));
    // zlib has bypassed Write, so the position is moved by hand; a later block that goes through
    // Write then lands right behind these bytes.
    out->SetPos(out->GetPos() + len, 0);
    *produced += len;
    if (*produced > entry->uncompressedSize) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return 1;
}

int CKivUnZip::FinishData(const SKivFileInfo* entry, unsigned crc, long long produced)
{
    // The extraction loops clear lastErr when they start, so a code found here comes from them and
    // goes before a checksum error that the same failure would cause.
    if (lastErr)
        return 0;
    if (crc != entry->crc32) {
        lastErr = KIV_ERR_CRC;
        return 0;
    }
    // A short output would leave part of a sized buffer unwritten.
    if (produced != entry->uncompressedSize) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_DAMAGED_ARCHIVE;
        return 0;
    }
    return 1;
}

// From a file into a memory stream, with no progress object to tell, stored
// data is read straight into the stream's buffer in large runs, decrypted and
// checksummed while it is still in the cache. A run that cannot be read is
// given back to the block loop, which then reads the same bytes from the same
// place, so every outcome stays that of the block loop.
void CKivUnZip::ReadStoredIntoMemory(CKivMemIO* out, const SKivFileInfo* entry, long long* remaining,
                                     unsigned* crc, long long* produced)
{
    // The whole remainder has to fit between the position and the end of the buffer; otherwise
    // nothing is touched and the block loop does all the work.
    const long long at = out->GetPos();
    if (at < 0 || at + *remaining > out->GetSize() || !out->GetMemBuf())
        return;
    unsigned char* target = reinterpret_cast<unsigned char*>(out->GetMemBuf()) + at;
    while (*remaining > 0) {
        const unsigned n = *remaining < kRunSize ? static_cast<unsigned>(*remaining) : kRunSize;
        const long long start = io->GetPos();
        // Keys, checksum and counters move only after a run has been read. Going back to start
        // therefore leaves the block loop a consistent state to go on from.
        if (!io->Read(target, n)) {
            io->SetPos(start, 0);
            break;
        }
        if (entry->encrypted)
            DecryptingData(static_cast<int>(n), target);
        *crc = static_cast<unsigned>(::crc32(*crc, target, n));
        target += n;
        *remaining -= n;
        *produced += n;
    }
    // Correct because produced is 0 when this method is called, so it counts just the bytes placed
    // here.
    out->SetPos(at + *produced, 0);
}

int CKivUnZip::ExtractRawfile(IKivIO* out, SKivFileInfo* entry)
{
    lastErr = KIV_ERR_NONE;
    unsigned char block[kStoredBlock];
    long long remaining = entry->compressedSize;
    unsigned crc = 0;
    long long produced = 0;
    if (!progress && IsPlainFile(io) && IsPlainMemory(out))
        ReadStoredIntoMemory(static_cast<CKivMemIO*>(out), entry, &remaining, &crc, &produced);
    // Takes what the direct pass left, which is nothing when that succeeded. 20000 bytes go as
    // 8192, 8192 and 3616.
    while (remaining > 0) {
        const unsigned n = remaining < kStoredBlock ? static_cast<unsigned>(remaining) : kStoredBlock;
        if (!_ReadFile(block, n, nullptr))
            break;
        if (entry->encrypted)
            DecryptingData(static_cast<int>(n), block);
        remaining -= n;
        if (!AfterBlock(out, entry, block, n, &crc, &produced))
            break;
    }
    return FinishData(entry, crc, produced);
}

int CKivUnZip::ExtractDeflate2(IKivIO* out, SKivFileInfo* entry)
{
    lastErr = KIV_ERR_NONE;
    z_stream zs;
    // Zeroed allocator fields make zlib use its own allocation, and avail_in of 0 makes the first
    // round of the loop read input.
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits select raw deflate: ZIP data has no zlib header or trailer, and its
    // checksum is tested in FinishData.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_INFLATE;
        return 0;
    }
    unsigned char input[kDeflateBlock];
    unsigned char output[kDeflateBlock];
    long long remaining = entry->compressedSize;
    unsigned crc = 0;
    long long produced = 0;
    // Into a memory stream, with no progress object to tell, zlib writes
    // straight into the stream's buffer while there is room. Output beyond
    // the buffer goes through the block buffer and the stream's Write, which
    // refuses it as it always does. From a plain file the input then comes
    // in large runs (fewer calls, and zlib copies its window once per call);
    // a run that cannot be read is read again in blocks from the same place,
    // so a damaged file fails exactly where the block loop fails.
    CKivMemIO* memory = !progress && IsPlainMemory(out) ? static_cast<CKivMemIO*>(out) : nullptr;
    unsigned char* direct = nullptr;
    long long directAt = 0;
    long long directEnd = 0;
    unsigned char* runInput = nullptr;
    if (memory && memory->GetMemBuf() && memory->GetPos() >= 0) {
        direct = reinterpret_cast<unsigned char*>(memory->GetMemBuf());
        directAt = memory->GetPos();
        directEnd = memory->GetSize();
        // If this allocation fails, runInput is null and the input simply comes in small blocks.
        if (IsPlainFile(io) && remaining > kDeflateBlock)
            runInput = static_cast<unsigned char*>(std::malloc(kRunSize));
    }
    zs.next_out = output;
    zs.avail_out = kDeflateBlock;
    for (;;) {
        // New input is read only when zlib has used up the old, since next_in points into the
        // buffer that is about to be overwritten.
        if (zs.avail_in == 0 && remaining > 0) {
            unsigned char* block = input;
            unsigned n = remaining < kDeflateBlock ? static_cast<unsigned>(remaining) : kDeflateBlock;
            if (runInput) {
                const unsigned run = remaining < kRunSize ? static_cast<unsigned>(remaining) : kRunSize;
                const long long start = io->GetPos();
                if (io->Read(runInput, run)) {
                    block = runInput;
                    n = run;
                } else {
                    io->SetPos(start, 0);
                    // zlib has no unread input left in this buffer, so it can be freed. The rest
                    // of the entry is then read in small blocks.
                    std::free(runInput);
                    runInput = nullptr;
                }
            }
            if (block == input && !_ReadFile(input, n, nullptr)) {
                // runInput is null whenever this branch is reached, so only zlib's state needs
                // releasing.
                lastErr = KIV_ERR_READ_DATA;
                inflateEnd(&zs);
                return 0;
            }
            // Encryption was applied to the packed data, so it is undone before inflate sees the
            // bytes.
            if (entry->encrypted)
                DecryptingData(static_cast<int>(n), block);
            remaining -= n;
            zs.next_in = block;
            zs.avail_in = n;
        }
        const long long room = directEnd - directAt;
        // Evaluated for every call: once the stream's buffer is full, the output turns to the
        // block buffer, and AfterBlock deals with any excess.
        const int straight = direct && room > 0;
        if (straight) {
            zs.next_out = direct + directAt;
            zs.avail_out = room < kDirectRoomMax ? static_cast<uInt>(room) : kDirectRoomMax;
        }
        const uLong before = zs.total_out;
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        // The difference in total_out is what this call produced, whichever buffer it went to. It
        // may be 0 when the input gave no output yet.
        const unsigned made = static_cast<unsigned>(zs.total_out - before);
        int more;
        if (straight) {
            more = AfterDirectBlock(memory, entry, direct + directAt, made, &crc, &produced);
            directAt += made;
        } else {
            more = AfterBlock(out, entry, output, made, &crc, &produced);
        }
        zs.next_out = output;
        zs.avail_out = kDeflateBlock;
        if (!more || rc == Z_STREAM_END)
            break;
        // This also ends a stream that breaks off: with no input left inflate can do nothing and
        // returns Z_BUF_ERROR, so the loop cannot run on.
        if (rc != Z_OK) {
            lastErr = KIV_ERR_INFLATE;
            inflateEnd(&zs);
            std::free(runInput);
            return 0;
        }
    }
    const int result = FinishData(entry, crc, produced);
    inflateEnd(&zs);
    std::free(runInput);
    return result;
}

int CKivUnZip::ExtractAllExcept(const wchar_t* folder, const char* extensions)
{
    // Works on a copy because the text is put in lower case in place, and the caller's string must
    // stay unchanged.
    char* skip = strdup(extensions ? extensions : "");
    if (!skip) {
        DIAG_ASSERT();
        return 0;
    }
    __strlwr(skip);
    int cancel = 0;
    for (int i = 0; i < fileList.GetCount(); ++i) {
        SetCurrentFile(i);
        // Takes the extension with its dot, so "readme.TXT" is looked up as ".txt" in a list such
        // as ".txt.nfo". A name without a dot is not compared and gets extracted.
        const char* dot = current && current->fileName ? std::strrchr(current->fileName, '.') : nullptr;
        if (dot) {
            char* ext = strdup(dot);
            if (!ext) {
                DIAG_ASSERT();
                std::free(skip);
                return 0;
            }
            __strlwr(ext);
            const int skipped = std::strstr(skip, ext) != nullptr;
            std::free(ext);
            if (skipped)
                continue;
        }
        // The first entry that fails ends the whole run; files written before it stay.
        if (!ExtractCurrentFileToPath(folder, nullptr)) {
            std::free(skip);
            return 0;
        }
        if (progress) {
            // Asked after each extracted entry, so a cancel takes effect between files here, and
            // skipped entries do not ask.
            progress->OnCheckCancel(&cancel);
            if (cancel) {
                lastErr = KIV_ERR_CANCELED;
                std::free(skip);
                return 0;
            }
        }
    }
    std::free(skip);
    return 1;
}
