/*
 * Backs the archive readers with entry records, the list that owns them, batch extraction, and
 * text, time and path helpers. An entry holds its name twice, narrow and wide, both with
 * backslashes; the list looks names up in that form, and Kiv_FsPath turns a path to '/' just
 * before the file system sees it. The batch functions select an entry through the extractor,
 * extract it, then poll the progress object, sharing the extractor's own current entry and last
 * error by reference. Buffers here come from malloc, calloc, realloc or strdup and must go back
 * through free, while the entries themselves are released with delete.
 */
#include "KivDef.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include <wx/filefn.h>
#include <wx/string.h>
#include <wx/wxcrt.h>

#include "BondAssert.h"

namespace {

// The list starts with this many slots at the first Add and doubles from there: 1024, 2048, 4096.
const int kFirstListSlots = 1024;
// Counts the terminator, so a folder path of 299 characters still passes and one of 300 is
// refused.
const int kDigPathMax = 300;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// The strings are literals, so the caller must not free them. The ZIP and ZK8 fuzz targets fail on
// the default name, so a new error code needs its own case here.
const char* Kiv_ErrorName(int error)
{
    switch (error) {
    case KIV_ERR_NONE: return "KIV_ERR_NONE";
    case KIV_ERR_OPEN_ARCHIVE: return "KIV_ERR_OPEN_ARCHIVE";
    case KIV_ERR_READ_SIGNATURE: return "KIV_ERR_READ_SIGNATURE";
    case KIV_ERR_READ_LOCAL_HEADER: return "KIV_ERR_READ_LOCAL_HEADER";
    case KIV_ERR_BAD_FILE_NAME: return "KIV_ERR_BAD_FILE_NAME";
    case KIV_ERR_READ_FILE_NAME: return "KIV_ERR_READ_FILE_NAME";
    case KIV_ERR_ALLOC_EXTRA_FIELD: return "KIV_ERR_ALLOC_EXTRA_FIELD";
    case KIV_ERR_READ_EXTRA_FIELD: return "KIV_ERR_READ_EXTRA_FIELD";
    case KIV_ERR_READ_CENTRAL_DIR: return "KIV_ERR_READ_CENTRAL_DIR";
    case KIV_ERR_ALLOC_CENTRAL_DIR: return "KIV_ERR_ALLOC_CENTRAL_DIR";
    case KIV_ERR_ALLOC_COMMENT: return "KIV_ERR_ALLOC_COMMENT";
    case KIV_ERR_READ_END_OF_CENTRAL_DIR: return "KIV_ERR_READ_END_OF_CENTRAL_DIR";
    case KIV_ERR_READ_DATA: return "KIV_ERR_READ_DATA";
    case KIV_ERR_INFLATE: return "KIV_ERR_INFLATE";
    case KIV_ERR_CANCELED: return "KIV_ERR_CANCELED";
    case KIV_ERR_CRC: return "KIV_ERR_CRC";
    case KIV_ERR_UNSUPPORTED_METHOD: return "KIV_ERR_UNSUPPORTED_METHOD";
    case KIV_ERR_PASSWORD_NEEDED: return "KIV_ERR_PASSWORD_NEEDED";
    case KIV_ERR_BAD_PASSWORD: return "KIV_ERR_BAD_PASSWORD";
    case KIV_ERR_WRITE: return "KIV_ERR_WRITE";
    case KIV_ERR_CREATE_FILE: return "KIV_ERR_CREATE_FILE";
    case KIV_ERR_INVALID_DEST_PATH: return "KIV_ERR_INVALID_DEST_PATH";
    case KIV_ERR_CREATE_FOLDER: return "KIV_ERR_CREATE_FOLDER";
    case KIV_ERR_OPEN_DEST_FILE: return "KIV_ERR_OPEN_DEST_FILE";
    case KIV_ERR_SELECT_ENTRY: return "KIV_ERR_SELECT_ENTRY";
    case KIV_ERR_DAMAGED_ARCHIVE: return "KIV_ERR_DAMAGED_ARCHIVE";
    case KIV_ERR_NOT_ARCHIVE: return "KIV_ERR_NOT_ARCHIVE";
    case KIV_ERR_UNSUPPORTED: return "KIV_ERR_UNSUPPORTED";
    case KIV_ERR_READER_FAILED: return "KIV_ERR_READER_FAILED";
    default: return "KIV_ERR_UNKNOWN";
    }
}

// ---- SKivFileInfo ----

SKivFileInfo::SKivFileInfo()
    : fileName(nullptr), fileNameW(nullptr), fileTime(0), compressedSize(0), uncompressedSize(0),
      encrypted(0), attributes(0), crc32(0), method(0), filePos(0), dataPos(0), encryptHeader(),
      extraField(nullptr), extraFieldSize(0), generalPurposeFlag(0), localDosTime(0), storedMethod(0), unixMode(0)
{
}

// Stores the narrow name first, then derives the wide one from the cleaned copy, so both agree on
// separators and trailing '\r'. The argument must not point into this entry's own names, since
// those are freed before it is copied. A null or empty name returns 0 and leaves the old names in
// place.
int SKivFileInfo::SetFileName(const char* name, int codePage)
{
    if (!name || !*name) {
        DIAG_ASSERT();
        return 0;
    }
    std::free(fileName);
    std::free(fileNameW);
    fileNameW = nullptr;
    fileName = strdup(name);
    if (fileName) {
        for (char* p = fileName; *p; ++p)
            if (*p == '/')
                *p = '\\';
        Kiv_TrimeRightCRLF(fileName);
        fileNameW = Kiv_Ascii2Unicode(fileName, codePage);
    }
    // If only the conversion failed, the narrow name stays set beside a null wide one; the lookups
    // in the list therefore test each pointer before comparing.
    if (!fileName || !fileNameW) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

// The mirror of the narrow version: the wide copy is cleaned first and the narrow name is made
// from it. The same rule on overlapping arguments holds.
int SKivFileInfo::SetFileName(const wchar_t* name, int codePage)
{
    if (!name || !*name) {
        DIAG_ASSERT();
        return 0;
    }
    std::free(fileName);
    std::free(fileNameW);
    // Cleared here because the allocation below may fail before a new narrow name is made, which
    // would leave a pointer to freed memory.
    fileName = nullptr;
    const size_t len = std::wcslen(name);
    fileNameW = static_cast<wchar_t*>(std::malloc((len + 1) * sizeof(wchar_t)));
    if (fileNameW) {
        std::wmemcpy(fileNameW, name, len + 1);
        for (wchar_t* p = fileNameW; *p; ++p)
            if (*p == L'/')
                *p = L'\\';
        Kiv_TrimeRightCRLF(fileNameW);
        fileName = Kiv_Unicode2Ascii(fileNameW, codePage);
    }
    if (!fileName || !fileNameW) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

// Replaces the buffer without keeping its old bytes, and leaves the new ones uninitialised for the
// caller to fill. The size is set only after malloc succeeds, so a nonzero extraFieldSize implies
// a buffer; zero, a negative size or a failed allocation leaves null and 0.
void SKivFileInfo::SetExtraFieldSize(int size)
{
    std::free(extraField);
    extraField = nullptr;
    extraFieldSize = 0;
    if (size <= 0)
        return;
    extraField = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (extraField)
        extraFieldSize = size;
}

// Frees the three owned buffers but not the record. The pointers are reset, so a second call does
// nothing, and the record can be given a new name afterwards.
void SKivFileInfo::Clear()
{
    std::free(fileName);
    std::free(fileNameW);
    std::free(extraField);
    fileName = nullptr;
    fileNameW = nullptr;
    extraField = nullptr;
    extraFieldSize = 0;
}

// ---- CKivFileInfoList ----

CKivFileInfoList::CKivFileInfoList() : items(nullptr), capacity(0), count(0) {}

CKivFileInfoList::~CKivFileInfoList()
{
    Clear();
}

// Takes ownership of the entry once it is stored. When it is refused, for want of memory or at the
// size limit, it is not freed and the only sign to the caller is an unchanged GetCount.
void CKivFileInfoList::Add(SKivFileInfo* entry)
{
    if (!entry) {
        DIAG_ASSERT();
        return;
    }
    if (!items) {
        items = static_cast<SKivFileInfo**>(std::calloc(kFirstListSlots, sizeof(SKivFileInfo*)));
        if (!items) {
            DIAG_ASSERT();
            return;
        }
        capacity = kFirstListSlots;
    }
    if (count >= capacity) {
        // Keeps the doubling inside int: a capacity of 2^29 may still grow to 2^30, but doubling
        // 2^30 would overflow.
        if (capacity > (1 << 29)) {
            DIAG_ASSERT();
            return;
        }
        const int grown = capacity * 2;
        // The result goes into a separate pointer because a failed realloc returns null while the
        // old block stays valid; assigning it to items directly would lose every entry.
        SKivFileInfo** bigger =
            static_cast<SKivFileInfo**>(std::realloc(items, static_cast<size_t>(grown) * sizeof(SKivFileInfo*)));
        if (!bigger) {
            // The list keeps what it held; only the new entry is refused.
            DIAG_ASSERT();
            return;
        }
        items = bigger;
        capacity = grown;
    }
    items[count++] = entry;
}

SKivFileInfo* CKivFileInfoList::GetAt(int index) const
{
    if (index < 0 || index >= count) {
        DIAG_ASSERT();
        return nullptr;
    }
    return items[index];
}

// Unlike GetAt, an index out of range is an ordinary outcome here and passes without an assertion.
// EntryNamed relies on this when it hands over the -1 of a failed search.
SKivFileInfo* CKivFileInfoList::EntryAt(int index) const
{
    return index >= 0 && index < count ? items[index] : nullptr;
}

SKivFileInfo* CKivFileInfoList::EntryNamed(const char* name)
{
    const int index = FindByFileName(name);
    if (index < 0)
        DIAG_ASSERT();
    return EntryAt(index);
}

SKivFileInfo* CKivFileInfoList::EntryNamed(const wchar_t* name)
{
    const int index = FindByFileName(name);
    if (index < 0)
        DIAG_ASSERT();
    return EntryAt(index);
}

// Linear search that ignores ASCII case and returns the first match, so later duplicates are
// reachable only by index. Entry names set through SetFileName hold backslashes, and the argument
// is not converted: "a/b.txt" does not find the entry "a\b.txt".
int CKivFileInfoList::FindByFileName(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < count; ++i)
        if (items[i]->fileName && __stricmp(items[i]->fileName, name) == 0)
            return i;
    return -1;
}

int CKivFileInfoList::FindByFileName(const wchar_t* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < count; ++i)
        if (items[i]->fileNameW && wxStricmp(items[i]->fileNameW, name) == 0)
            return i;
    return -1;
}

// SKivFileInfo has no destructor that frees its buffers, so each entry needs its own Clear before
// the delete. The list is left as if newly constructed, and a later Add allocates the array again.
void CKivFileInfoList::Clear()
{
    for (int i = 0; i < count; ++i) {
        items[i]->Clear();
        delete items[i];
    }
    std::free(items);
    items = nullptr;
    capacity = 0;
    count = 0;
}

// ---- IKivExtractor ----

int IKivExtractor::Extract(const unsigned*, unsigned, const wchar_t*)
{
    // Reached only by an extractor that does not override Extract; it refuses the batch without
    // extracting anything.
    DIAG_ASSERT();
    return 0;
}

// ---- Batch extraction ----

namespace {

// One entry of a batch: 0 only when the progress object cancels.
int ExtractBatchEntry(IKivExtractor& reader, IKivProgress* progress, SKivFileInfo* const& current, int& lastErr,
                      const wchar_t* folder, int* cancel)
{
    // A failed extraction does not end the batch. The name is read through a reference to the
    // extractor's pointer, so it belongs to the entry just selected, and an entry without a wide
    // name is reported as an empty string.
    if (!reader.ExtractCurrentFileToPath(folder, nullptr) && progress) {
        const wchar_t* name = current && current->fileNameW ? current->fileNameW : L"";
        progress->OnError(lastErr, name, 0);
    }
    // Asked after each entry, failed ones included. Without a progress object the batch cannot be
    // canceled from here.
    if (progress) {
        progress->OnCheckCancel(cancel);
        if (*cancel) {
            lastErr = KIV_ERR_CANCELED;
            return 0;
        }
    }
    return 1;
}

} // namespace

// A result of 1 means the batch ran to its end, not that every entry was extracted; failures show
// only in OnError and lastErr.
int Kiv_ExtractAll(IKivExtractor& reader, IKivProgress* progress, SKivFileInfo* const& current, int& lastErr,
                   const wchar_t* folder)
{
    int cancel = 0;
    for (int i = 0; i < reader.GetFileList()->GetCount(); ++i) {
        reader.SetCurrentFile(i);
        if (!ExtractBatchEntry(reader, progress, current, lastErr, folder, &cancel))
            return 0;
    }
    return 1;
}

// Extracts in the order of the index array, and an index given twice is extracted twice. Unlike a
// failed extraction, an index that cannot be selected ends the batch; what was extracted before it
// stays. A null array is accepted only with a count of 0.
int Kiv_Extract(IKivExtractor& reader, IKivProgress* progress, SKivFileInfo* const& current, int& lastErr,
                const unsigned* indexes, unsigned count, const wchar_t* folder)
{
    if (!indexes && count) {
        DIAG_ASSERT();
        return 0;
    }
    int cancel = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!reader.SetCurrentFile(static_cast<int>(indexes[i]))) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_SELECT_ENTRY;
            return 0;
        }
        if (!ExtractBatchEntry(reader, progress, current, lastErr, folder, &cancel))
            return 0;
    }
    return 1;
}

// ---- Text ----

void Kiv_TrimeRightCRLF(char* text)
{
    if (!text) {
        DIAG_ASSERT();
        return;
    }
    // Only '\r' is removed, from the end backwards: "a\r\r" becomes "a", while "a\r\n" stays whole
    // because its last character is '\n'.
    for (size_t i = std::strlen(text); i > 0 && text[i - 1] == '\r'; --i)
        text[i - 1] = '\0';
}

void Kiv_TrimeRightCRLF(wchar_t* text)
{
    if (!text) {
        DIAG_ASSERT();
        return;
    }
    for (size_t i = std::wcslen(text); i > 0 && text[i - 1] == L'\r'; --i)
        text[i - 1] = L'\0';
}

int Kiv_TailChar(const wchar_t* text)
{
    const size_t len = text ? std::wcslen(text) : 0;
    return len ? static_cast<int>(text[len - 1]) : 0;
}

int Kiv_TailChar(const char* text)
{
    const size_t len = text ? std::strlen(text) : 0;
    // The cast through signed char gives the same value whether plain char is signed or not: a
    // last byte of 0xE9 returns -23. Compare with character constants, not with values above 127.
    return len ? static_cast<int>(static_cast<signed char>(text[len - 1])) : 0;
}

// Returns a malloc'ed string that the caller frees, or null.
wchar_t* Kiv_Ascii2Unicode(const char* text, int codePage)
{
    if (!text) {
        DIAG_ASSERT();
        return nullptr;
    }
    const size_t len = std::strlen(text);
    wchar_t* result = static_cast<wchar_t*>(std::malloc((len + 1) * sizeof(wchar_t)));
    if (!result) {
        DIAG_ASSERT();
        return nullptr;
    }
    // The length -1 makes the converter copy the terminator too. It writes one unit per byte, so
    // len + 1 units are exactly enough.
    if (_MultiByteToWideChar(static_cast<unsigned>(codePage), 0, text, -1, result, static_cast<int>(len + 1)) == 0) {
        DIAG_ASSERT();
        std::free(result);
        return nullptr;
    }
    return result;
}

char* Kiv_Unicode2Ascii(const wchar_t* text, int codePage)
{
    if (!text) {
        DIAG_ASSERT();
        return nullptr;
    }
    const size_t len = std::wcslen(text);
    // More than the converter below uses: for 3 characters the room is 16, while it writes 3
    // bytes, the copied terminator and one closing zero. An empty string needs 2 of its 4 bytes.
    const size_t room = 4 * len + 4;
    char* result = static_cast<char*>(std::malloc(room));
    if (!result) {
        DIAG_ASSERT();
        return nullptr;
    }
    if (_WideCharToMultiByte(static_cast<unsigned>(codePage), 0, text, -1, result, static_cast<int>(room), nullptr,
                             nullptr) == 0) {
        DIAG_ASSERT();
        std::free(result);
        return nullptr;
    }
    return result;
}

int Kiv_UShortLen(unsigned short* text)
{
    int n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// A null argument counts as length 0 and yields an allocated empty string, so null here means only
// that memory ran out. The caller frees the result.
wchar_t* Kiv_UShort2Wstr(unsigned short* text)
{
    const int len = Kiv_UShortLen(text);
    wchar_t* result = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(len) + 1) * sizeof(wchar_t)));
    if (!result) {
        DIAG_ASSERT();
        return nullptr;
    }
    for (int i = 0; i < len; ++i)
        result[i] = static_cast<wchar_t>(text[i]);
    result[len] = L'\0';
    return result;
}

// ---- Time ----

time_t Kiv_dosTime2TimeT(unsigned d)
{
    // Unpacks a DOS date and time, date in the high 16 bits, as local time. Example: 0x58215A2F
    // has year 44, month 1, day 1, hour 11, minute 17 and 15 two-second steps, which gives
    // 2024-01-01 11:17:30.
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_sec = static_cast<int>(2 * (d & 0x1F));
    t.tm_min = static_cast<int>((d >> 5) & 0x3F);
    if (t.tm_min > 59)
        t.tm_min = 59;
    t.tm_hour = static_cast<int>((d >> 11) & 0x1F);
    t.tm_mday = static_cast<int>((d >> 16) & 0x1F);
    // A month field of 0 becomes -1 here, which mktime normalises to December of the year before.
    // Likewise day 0 becomes the last day of the previous month, so an all-zero value ends up at
    // 1979-11-30.
    t.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
    t.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
    // Lets mktime decide whether daylight saving applied on that date; the 0 from memset would
    // claim that it did not.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

time_t Kiv_FileTimeToTimeT(FILETIME*)
{
    return 0;
}

// ---- Paths and folders ----

std::wstring Kiv_FsPath(const wchar_t* path)
{
    std::wstring result(path ? path : L"");
    for (wchar_t& c : result)
        if (c == L'\\')
            c = L'/';
    return result;
}

std::string Kiv_FsPath(const char* path)
{
    std::string result(path ? path : "");
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

// Reports just two kinds, 0x20 for a file and 0x10 for a folder, with all bits set when the path
// is null or neither exists. Read-only and hidden are not reported.
unsigned GetFileAttributes(const wchar_t* path)
{
    if (!path)
        return 0xFFFFFFFFu;
    const wxString fs(Kiv_FsPath(path));
    if (wxFileExists(fs))
        return 0x20;
    if (wxDirExists(fs))
        return 0x10;
    return 0xFFFFFFFFu;
}

int Kiv_IsFolder(const wchar_t* path)
{
    const unsigned a = GetFileAttributes(path);
    // The all-ones value must be excluded first, because it has the folder bit set too and a
    // missing path would pass as a folder.
    return (a != 0xFFFFFFFFu && (a & 0x10)) ? 1 : 0;
}

int Kiv_IsFile(const wchar_t* path)
{
    const unsigned a = GetFileAttributes(path);
    return (a != 0xFFFFFFFFu && !(a & 0x10)) ? 1 : 0;
}

// Creates the folders of a path one level at a time, since wxMkdir makes a single level. For
// "/a\b/c.txt" the last component is cut off, then "/a" and "/a/b" are created where missing.
int Kiv_DigPath(const wchar_t* path)
{
    if (!path || !*path) {
        DIAG_ASSERT();
        return 0;
    }
    std::wstring folders(path);
    // The last component names a file; cut it off. A name without separator
    // is taken whole as a folder.
    for (size_t i = folders.size(); i-- > 1;) {
        if (IsSeparator(folders[i])) {
            folders.resize(i);
            break;
        }
    }

    // Rebuilt from the components with '/' between them, whatever separators the path used. Runs
    // of separators give empty components, which are skipped; a leading separator is put back so
    // that an absolute path stays absolute.
    std::wstring working;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = start;
        while (end < folders.size() && !IsSeparator(folders[end]))
            ++end;
        if (end > start) {
            if (working.empty()) {
                if (IsSeparator(path[0]))
                    working = L"/";
            } else {
                working += L'/';
            }
            working.append(folders, start, end - start);
            // Checked before each level is created, so levels made earlier remain when a deeper
            // one is too long.
            if (working.size() + 1 > static_cast<size_t>(kDigPathMax)) {
                DIAG_ASSERT();
                return 0;
            }
            if (!Kiv_IsFolder(working.c_str()))
                wxMkdir(wxString(working), 0755);
        }
        start = end + 1;
    }
    return Kiv_IsFolder(path);
}

int Kiv_CheckValidDestPath(const wchar_t* path)
{
    // No path at all is accepted. The test below looks for text rather than whole components, so
    // "a../b" is refused here although Kiv_IsSafeEntryName accepts it.
    if (!path)
        return 1;
    if (std::wcsstr(path, L"../") || std::wcsstr(path, L"..\\")) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

int Kiv_IsSafeEntryName(const wchar_t* name)
{
    if (!name || !*name || IsSeparator(name[0]))
        return 0;
    if (name[1] == L':')
        return 0;
    const wchar_t* p = name;
    while (*p) {
        const wchar_t* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        // Compares whole components: "a/../b" is refused, while "a..b" and "..." pass. The last
        // component is checked as well, even without a separator after it.
        if (end - p == 2 && p[0] == L'.' && p[1] == L'.')
            return 0;
        p = *end ? end + 1 : end;
    }
    return 1;
}

int Kiv_AddPath(wchar_t* result, int resultSize, const wchar_t* folder, const wchar_t* name)
{
    if (!result || !folder || !name) {
        DIAG_ASSERT();
        return 0;
    }
    const size_t folderLen = std::wcslen(folder);
    const size_t nameLen = std::wcslen(name);
    // Room is needed for folder, separator, name and terminator: "out" and "a.txt" take 3 + 1 + 5
    // + 1 = 10, so a size of 10 passes and 9 is refused. The separator is counted even when the
    // folder already ends in one.
    if (resultSize <= 0 || folderLen + nameLen + 1 >= static_cast<size_t>(resultSize)) {
        DIAG_ASSERT();
        return 0;
    }
    // wmemmove allows result and folder to be the same buffer, which appends the name in place.
    // The name is copied afterwards and must not overlap the result.
    std::wmemmove(result, folder, folderLen);
    size_t at = folderLen;
    if (folderLen == 0 || folder[folderLen - 1] != L'\\')
        result[at++] = L'\\';
    std::wmemcpy(result + at, name, nameLen);
    result[at + nameLen] = L'\0';
    return 1;
}

// The function cannot see the buffer's size: the caller must provide room for one more character
// besides the terminator.
int Kiv_AddEndSlash(wchar_t* path)
{
    if (!path) {
        DIAG_ASSERT();
        return 0;
    }
    const size_t len = std::wcslen(path);
    if (len == 0 || path[len - 1] != L'\\') {
        path[len] = L'\\';
        path[len + 1] = L'\0';
    }
    return 1;
}

// ---- Portability ----

int __stricmp(const char* a, const char* b)
{
    for (size_t i = 0;; ++i) {
        const char ca = AsciiLower(a[i]);
        const char cb = AsciiLower(b[i]);
        // Equal characters with a[i] at its terminator mean both strings end here, so neither is
        // read past its end. Only ASCII letters are folded, independent of the locale.
        if (ca != cb || a[i] == '\0')
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
    }
}

char* __strlwr(char* text)
{
    for (char* p = text; p && *p; ++p)
        *p = AsciiLower(*p);
    return text;
}

// Ignores code page and flags and widens each byte to the unit of the same value. A negative
// length copies up to and including the terminator and counts it; otherwise exactly that many
// bytes are copied and no terminator is added.
int _MultiByteToWideChar(unsigned, unsigned, const char* source, int sourceLength, wchar_t* result, int resultSize)
{
    if (!source || !result || resultSize <= 0)
        return 0;
    for (int i = 0;; ++i) {
        // Tested before the room check so that an exact fit succeeds: 4 bytes into 4 units return
        // 4, not 0.
        if (sourceLength >= 0 && i == sourceLength)
            return i;
        if (i >= resultSize)
            return 0;
        // Without the cast to unsigned char, a byte such as 0xE9 would be sign-extended where char
        // is signed.
        result[i] = static_cast<wchar_t>(static_cast<unsigned char>(source[i]));
        if (sourceLength < 0 && source[i] == '\0')
            return i + 1;
    }
}

int _WideCharToMultiByte(unsigned, unsigned, const wchar_t* source, int sourceLength, char* result, int resultSize,
                         const char*, int*)
{
    if (!source || !result || resultSize <= 0)
        return 0;
    const int limit = sourceLength < 0 ? 1000000 : sourceLength;
    int copied = 0;
    // Short room truncates instead of failing: "abc" into 3 bytes gives "ab" and returns 2. With
    // enough room the result is 4, the copied terminator included.
    while (copied < limit && copied < resultSize - 1) {
        const char byte = static_cast<char>(source[copied] & 0xFF);
        result[copied++] = byte;
        if (byte == '\0')
            break;
    }
    result[copied] = '\0';
    return copied;
}

wchar_t* _lstrcpynW(wchar_t* result, const wchar_t* source, int n)
{
    // n is the size of the buffer with its terminator: "hello" with n = 4 gives "hel". A null
    // source gives an empty string.
    if (!result || n <= 0)
        return result;
    int i = 0;
    for (; source && i < n - 1 && source[i]; ++i)
        result[i] = source[i];
    result[i] = L'\0';
    return result;
}

char* _lstrcpynA(char* result, const char* source, int n)
{
    if (!result || n <= 0)
        return result;
    int i = 0;
    for (; source && i < n - 1 && source[i]; ++i)
        result[i] = source[i];
    result[i] = '\0';
    return result;
}

namespace {

template <typename Char> unsigned NaturalUnit(Char c)
{
    // Going through the unsigned type sorts bytes from 0x80 up after ASCII, where a signed char
    // would put them before it.
    const unsigned u = static_cast<typename std::make_unsigned<Char>::type>(c);
    return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

template <typename Char> bool NaturalDigit(Char c) { return c >= '0' && c <= '9'; }

// Walks both strings with separate cursors, because digit runs of equal value can differ in
// length. Where only one side has a digit, it is compared as an ordinary character.
template <typename String> int NaturalCompare(const String& a, const String& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (NaturalDigit(a[i]) && NaturalDigit(b[j])) {
            // Leading zeros do not count; then the longer run is the larger number.
            size_t zi = i;
            size_t zj = j;
            while (zi < a.size() && a[zi] == '0')
                ++zi;
            while (zj < b.size() && b[zj] == '0')
                ++zj;
            size_t ei = zi;
            size_t ej = zj;
            while (ei < a.size() && NaturalDigit(a[ei]))
                ++ei;
            while (ej < b.size() && NaturalDigit(b[ej]))
                ++ej;
            // The values are never converted to numbers, so runs of any length work without
            // overflow. "page2" against "page10" is decided here by 1 digit against 2; runs of
            // equal length order the same as text and as numbers.
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj ? -1 : 1;
            const int digits = a.compare(zi, ei - zi, b, zj, ej - zj);
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const unsigned ca = NaturalUnit(a[i]);
        const unsigned cb = NaturalUnit(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything compared so far was equal, so the string with something left over sorts last.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Reached only when the strings match apart from letter case or leading zeros, as "007" and
    // "7" do. The plain comparison orders those too ("007" first), so 0 means the strings are
    // identical.
    const int plain = a.compare(b);
    return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

} // namespace

int Kiv_NaturalCompare(const std::string& a, const std::string& b) { return NaturalCompare(a, b); }

int Kiv_NaturalCompare(const std::wstring& a, const std::wstring& b) { return NaturalCompare(a, b); }
