/*
 * Works out what kind of archive a file is from its bytes and extension, then hands the work to
 * one reader object made for that kind. Open and OpenDescriptors take the same path: Close,
 * CheckFileFormat, MakeExtractor, password and code page, the reader's own open, AfterOpen. The
 * kind found on the way decides both the class created and the later casts, so MakeExtractor and
 * those casts must change together. The reader lives until the next open, Close or the destructor,
 * and the list, password, key and progress calls need it.
 */
#include "KivMan.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <wx/string.h>
#include <wx/wxcrt.h>

#include "BondAssert.h"
#include "KivExtractFile.h"
#include "KivIOStdio.h"
#include "KivPartsIO.h"
#include "KivUnArchive.h"
#include "KivUnBond.h"
#include "KivUnFolder.h"
#include "KivUnZip.h"

namespace {

const int kSignatureBytes = 16;
const int kScanBytes = 1024;
const int kScanOffsets = 1008;
const long long kExeScanMax = 614400;
const long long kIsoDescriptor = 0x8000;
const int kTarMagicAt = 257;
// The end-of-central-directory record lies within the last 64 KiB + 22 bytes.
const long long kZipTailMax = 65535 + 22;

bool Starts(const unsigned char* bytes, const char* signature, size_t n)
{
    return std::memcmp(bytes, signature, n) == 0;
}

// The first four characters of `extension` equal `text` regardless of case.
bool ExtensionIs(const wchar_t* extension, const wchar_t* text)
{
    return extension && wxStrnicmp(extension, text, 4) == 0;
}

// The copy comes from malloc, so it must be released with free, as Close and SetAlias do; null
// when memory runs out.
wchar_t* CopyWide(const wchar_t* text)
{
    const size_t len = std::wcslen(text);
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((len + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text, len + 1);
    return copy;
}

} // namespace

CKivMan::CKivMan()
    : io(new CKivStdFileIO(2048)), extractor(nullptr), archivePath(nullptr), alias(nullptr), fileSize(-1),
      kind(0), lastError(0), codePage(0)
{
}

CKivMan::~CKivMan()
{
    // Close still uses io, so io must outlive it.
    Close();
    delete io;
}

// All 16 bytes from b must be readable, since the longest signature, for NSIS, takes them all.
// Callers that scan stop early enough for that: CheckFileFormat's last offset is 1007 in a buffer
// of 1024.
int CKivMan::CheckSignature(unsigned char* b)
{
    if (Starts(b, "PK\x03\x04", 4))
        return KIV_KIND_ZIP;
    if (Starts(b, "ALZ\x01", 4))
        return KIV_KIND_ALZ;
    if (Starts(b, "Rar!", 4))
        return KIV_KIND_RAR;
    if (Starts(b, "\x37\x7A\xBC\xAF\x27\x1C", 6))
        return KIV_KIND_7Z;
    if (Starts(b, "ZK80", 4))
        return KIV_KIND_ZK8;
    // An LZH header names its method from the third byte on, as in -lh5-: bytes 2 to 4 are tested,
    // byte 5 may be anything and byte 6 closes it.
    if (Starts(b + 2, "-lh", 3) && b[6] == '-')
        return KIV_KIND_LZH;
    if (Starts(b, "MSCF", 4))
        return KIV_KIND_CAB;
    if (Starts(b, "\x1F\x8B\x08", 3))
        return KIV_KIND_GZIP;
    if (Starts(b, "BZh", 3))
        return KIV_KIND_BZIP2;
    if (Starts(b, "\xEF\xBE\xAD\xDENullsoftInst", 16))
        return KIV_KIND_NSIS;
    return KIV_KIND_UNKNOWN;
}

// Tries the signature at the start, then programs, then the extension, and last a scan of the
// first 1024 bytes. Except for .001 on a 7z file, an extension counts only when no leading
// signature matched, so a ZIP named .tar is still a ZIP. The stream is left wherever the last read
// or seek put it.
int CKivMan::CheckFileFormat(IKivIO* stream, const wchar_t* extension)
{
    const long long start = stream->GetPos();
    unsigned char head[kSignatureBytes];
    if (!stream->Read(head, sizeof head)) {
        DIAG_ASSERT();
        return KIV_KIND_UNKNOWN;
    }
    const int match = CheckSignature(head);
    // The first part of a split 7z archive carries the 7z signature itself; only the extension
    // shows that it is one part of a set.
    if (match != KIV_KIND_UNKNOWN)
        return (match == KIV_KIND_7Z && ExtensionIs(extension, L".001")) ? KIV_KIND_SPLIT : match;
    if (Starts(head, "MZ", 2))
        return CheckExeFileFormat(stream);
    // Compressed tar files; only at the start, so the scan below finds what
    // it always found.
    if (Starts(head, "\xFD" "7zXZ\x00", 6))
        return KIV_KIND_XZ;
    if (Starts(head, "\x28\xB5\x2F\xFD", 4))
        return KIV_KIND_ZSTD;
    // The literal is in two pieces because E is a hex digit and would be taken into the escape
    // before it; the same goes for the C of CD001 below.
    if (Starts(head, "\x7F" "ELF", 4))
        return CheckElfFileFormat(stream);
    if (ExtensionIs(extension, L".tar"))
        return KIV_KIND_TAR;
    // The ISO mark lies 32768 bytes in, far beyond the head, so the stream has to move there.
    // Without the mark the checks below still run.
    if (ExtensionIs(extension, L".iso")) {
        unsigned char descriptor[kSignatureBytes];
        if (stream->SetPos(kIsoDescriptor, 0) == kIsoDescriptor && stream->Read(descriptor, sizeof descriptor)) {
            if (Starts(descriptor, "\x01" "CD001", 6))
                return KIV_KIND_ISO;
            DIAG_ASSERT();
        }
    }
    if (ExtensionIs(extension, L".001"))
        return KIV_KIND_SPLIT;

    // The reads above moved the stream; the tar mark and the scan count from where it began.
    stream->SetPos(start, 0);
    unsigned char scan[kScanBytes];
    if (!stream->Read(scan, sizeof scan)) {
        DIAG_ASSERT();
        return KIV_KIND_UNKNOWN;
    }
    // A tar file under another name (.cbt): its first header says "ustar".
    // Before the scan, which would take a ZIP stored inside for the archive.
    if (Starts(scan + kTarMagicAt, "ustar", 5))
        return KIV_KIND_TAR;
    for (int i = 0; i < kScanOffsets; ++i) {
        const int found = CheckSignature(scan + i);
        if (found != KIV_KIND_UNKNOWN)
            return found;
    }
    DIAG_ASSERT();
    return KIV_KIND_UNKNOWN;
}

// Tries each offset in the first 614400 bytes for an archive carried by the program; the first
// match wins. At that size the last offset is 614382, whose 16 bytes end at 614397. A file of 17
// bytes or fewer has no offset to try.
int CKivMan::CheckExeFileFormat(IKivIO* stream)
{
    stream->SetPos(0, 0);
    long long n = stream->GetSize();
    if (n > kExeScanMax)
        n = kExeScanMax;
    if (n <= 0) {
        DIAG_ASSERT();
        return KIV_KIND_UNKNOWN;
    }
    // The buffer lives only for the scan.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
    if (!buffer || !stream->Read(buffer, static_cast<unsigned>(n))) {
        DIAG_ASSERT();
        std::free(buffer);
        return KIV_KIND_UNKNOWN;
    }
    int found = KIV_KIND_UNKNOWN;
    for (long long i = 0; i < n - 17 && found == KIV_KIND_UNKNOWN; ++i)
        found = CheckSignature(buffer + i);
    std::free(buffer);
    if (found == KIV_KIND_UNKNOWN)
        DIAG_ASSERT();
    return found;
}

int CKivMan::CheckElfFileFormat(IKivIO* stream)
{
    // Only a ZIP archive counts: a local header within the same bound as in
    // an "MZ" program, and the end record at the end of the file, so that a
    // program that merely holds the signature bytes in its code is not taken
    // for one.
    const long long size = stream->GetSize();
    const long long n = size < kExeScanMax ? size : kExeScanMax;
    const long long tail = size < kZipTailMax ? size : kZipTailMax;
    unsigned char* head = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1)));
    unsigned char* end = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(tail > 0 ? tail : 1)));
    bool local = false;
    bool record = false;
    if (head && end && n > 0 && stream->SetPos(0, 0) == 0 && stream->Read(head, static_cast<unsigned>(n)))
        for (long long i = 0; i + 4 <= n && !local; ++i)
            local = Starts(head + i, "PK\x03\x04", 4);
    // The end record takes 22 bytes without its comment, so the search starts 22 bytes before the
    // end and goes backwards: in a 1000-byte file from offset 978 down to 0. A file under 22 bytes
    // gives a negative start and no search.
    if (local && stream->SetPos(size - tail, 0) == size - tail && stream->Read(end, static_cast<unsigned>(tail)))
        for (long long i = tail - 22; i >= 0 && !record; --i)
            record = Starts(end + i, "PK\x05\x06", 4);
    std::free(head);
    std::free(end);
    if (!record) {
        DIAG_ASSERT();
        return KIV_KIND_UNKNOWN;
    }
    return KIV_KIND_ZIP;
}

int CKivMan::CheckFileFormat(const wchar_t* path)
{
    CKivStdFileIO stream(2048);
    if (!path || !stream.OpenFileToRead(path)) {
        DIAG_ASSERT();
        return KIV_KIND_UNKNOWN;
    }
    const int found = CheckFileFormat(&stream, std::wcsrchr(path, L'.'));
    stream.Close();
    return found;
}

int CKivMan::Open(const wchar_t* path, const char* password)
{
    // Whatever was open goes first, even if the new path then fails, and with it the list of
    // entries to extract.
    Close();
    lastError = KIV_ERR_NONE;
    if (path && Kiv_IsFolder(path)) {
        fileSize = 0;
        kind = KIV_KIND_FOLDER;
    } else if (!path || !io->OpenFileToRead(path)) {
        DIAG_ASSERT();
        lastError = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    } else {
        fileSize = io->GetSize();
        kind = CheckFileFormat(io, std::wcsrchr(path, L'.'));
        io->Close();
    }

    extractor = MakeExtractor();
    if (!extractor)
        return 0;
    if (password)
        extractor->SetPassword(password);
    extractor->SetCodePage(codePage);
    const int opened = kind == KIV_KIND_SPLIT ? static_cast<CKivUnArchive*>(extractor)->OpenParts(path)
                                              : extractor->Open(path);
    return AfterOpen(opened, path);
}

int CKivMan::OpenDescriptors(const std::vector<int>& parts, const wchar_t* extension, const char* password)
{
    Close();
    lastError = KIV_ERR_NONE;
    // Recognition looks at the first part alone, and fileSize is that part's size even for a split
    // set.
    CKivPartsIO* first = parts.empty() ? nullptr : new CKivPartsIO({parts[0]});
    if (!first || !first->IsOk()) {
        DIAG_ASSERT();
        delete first;
        lastError = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    fileSize = first->GetSize();
    kind = CheckFileFormat(first, extension);
    // CheckFileFormat leaves the stream wherever it stopped; the reader gets it from the start.
    first->SetPos(0, 0);
    extractor = MakeExtractor();
    if (!extractor) {
        delete first;
        return 0;
    }
    if (password)
        extractor->SetPassword(password);
    extractor->SetCodePage(codePage);
    int opened;
    switch (kind) {
    case KIV_KIND_ZIP:
        opened = static_cast<CKivUnZip*>(extractor)->OpenStream(first);
        break;
    case KIV_KIND_ZK8:
        opened = static_cast<CKivUnBond*>(extractor)->OpenStream(first);
        break;
    case KIV_KIND_SPLIT:
        // This stream covers one part, while the split reader needs one that runs through them
        // all. Deleting it leaves the descriptors open, as CKivPartsIO closes none.
        delete first;
        opened = static_cast<CKivUnArchive*>(extractor)->OpenStream(new CKivPartsIO(parts));
        break;
    // ZIP and ZK8 have their own cases and CheckFileFormat never returns the folder kind, so the
    // reader here is a CKivUnArchive and the cast holds.
    default:
        opened = static_cast<CKivUnArchive*>(extractor)->OpenStream(first);
        break;
    }
    return AfterOpen(opened, L"");
}

// ALZ and NSIS are recognised but have no case here, so they end in the default branch. On failure
// kind and fileSize keep their values, and a caller can still ask what was found.
IKivExtractor* CKivMan::MakeExtractor()
{
    switch (kind) {
    case KIV_KIND_UNKNOWN:
        lastError = KIV_ERR_NOT_ARCHIVE;
        return nullptr;
    case KIV_KIND_ZIP:
        return new CKivUnZip();
    case KIV_KIND_ZK8:
        return new CKivUnBond();
    case KIV_KIND_LZH:
    case KIV_KIND_RAR:
    case KIV_KIND_7Z:
    case KIV_KIND_TAR:
    case KIV_KIND_CAB:
    case KIV_KIND_ISO:
    case KIV_KIND_SPLIT:
    case KIV_KIND_GZIP:
    case KIV_KIND_BZIP2:
    case KIV_KIND_XZ:
    case KIV_KIND_ZSTD:
        return new CKivUnArchive();
    case KIV_KIND_FOLDER:
        return new CKivUnFolder();
    default:
        DIAG_ASSERT();
        lastError = KIV_ERR_UNSUPPORTED;
        return nullptr;
    }
}

int CKivMan::AfterOpen(int opened, const wchar_t* path)
{
    if (opened) {
        archivePath = CopyWide(path);
        return 1;
    }
    // The code is copied before Close deletes the reader. Close leaves lastError alone, so it
    // survives for the caller.
    lastError = extractor->GetLastErr();
    CKivFileInfoList* list = extractor->GetFileList();
    if (list && list->GetCount() > 0) {
        // A partial list is still worth showing; lastError says what broke.
        // A reader that stopped without a code of its own (an unknown record
        // in the ZIP central directory) must not pass for a complete list.
        if (lastError == KIV_ERR_NONE)
            lastError = KIV_ERR_DAMAGED_ARCHIVE;
        archivePath = CopyWide(path);
        return 1;
    }
    DIAG_ASSERT();
    Close();
    return 0;
}

// May be called repeatedly, since the pointers are nulled once released. The pending indexes refer
// to the closed list and go too, so entries to extract must be added after Open.
void CKivMan::Close()
{
    io->Close();
    if (extractor) {
        extractor->Close();
        delete extractor;
        extractor = nullptr;
    }
    std::free(archivePath);
    std::free(alias);
    archivePath = nullptr;
    alias = nullptr;
    kind = 0;
    filesToExtract.clear();
}

CKivFileInfoList* CKivMan::GetFileList()
{
    if (!extractor) {
        DIAG_ASSERT();
        return nullptr;
    }
    return extractor->GetFileList();
}

void CKivMan::SetAlias(const wchar_t* name)
{
    std::free(alias);
    alias = name ? CopyWide(name) : nullptr;
}

void CKivMan::SetPassword(const wchar_t* password)
{
    if (!extractor) {
        DIAG_ASSERT();
        return;
    }
    char* narrow = Kiv_Unicode2Ascii(password, codePage);
    extractor->SetPassword(narrow);
    std::free(narrow);
}

// ZK8 is the one kind for which MakeExtractor creates a CKivUnBond, so the kind test is what makes
// the cast valid.
int CKivMan::SetUserKey(const SBondEncrUserKey* key)
{
    if (!extractor || kind != KIV_KIND_ZK8) {
        DIAG_ASSERT();
        return 0;
    }
    static_cast<CKivUnBond*>(extractor)->SetUserKey(key);
    return 1;
}

// The follower goes to the reader now open, so it must be set again after each Open.
int CKivMan::SetProgress(IKivProgress* progress)
{
    if (!extractor) {
        DIAG_ASSERT();
        return 0;
    }
    return extractor->SetProgress(progress);
}

void CKivMan::AddFile2Extract(unsigned index)
{
    filesToExtract.push_back(index);
}

void CKivMan::ClearFile2Extract()
{
    filesToExtract.clear();
}

long long CKivMan::GetTotFileSizeToExtract()
{
    return Kiv_SelectionSize(extractor, filesToExtract);
}

int CKivMan::ExtractTo(const wchar_t* folder)
{
    return Kiv_ExtractSelection(extractor, filesToExtract, folder);
}
