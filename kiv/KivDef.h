#pragma once
// Entry records, the entry list, the extractor and progress interfaces, the
// shared error codes, and the Kiv_ text, path and time helpers.

#include <ctime>
#include <string>

#include "KivIO.h"

#ifndef KIV_FILETIME_DEFINED
#define KIV_FILETIME_DEFINED
// 100-nanosecond intervals since 1601-01-01 UTC, as stored in ZK8 headers.
struct FILETIME
{
    unsigned dwLowDateTime;
    unsigned dwHighDateTime;
};
#endif

enum
{
    KIV_ERR_NONE = 0,
    KIV_ERR_OPEN_ARCHIVE = 1,
    KIV_ERR_READ_SIGNATURE = 2,
    KIV_ERR_READ_LOCAL_HEADER = 3,
    KIV_ERR_BAD_FILE_NAME = 4,
    KIV_ERR_READ_FILE_NAME = 5,
    KIV_ERR_ALLOC_EXTRA_FIELD = 6,
    KIV_ERR_READ_EXTRA_FIELD = 7,
    KIV_ERR_READ_CENTRAL_DIR = 8,
    KIV_ERR_ALLOC_CENTRAL_DIR = 9,
    KIV_ERR_ALLOC_COMMENT = 17,
    KIV_ERR_READ_END_OF_CENTRAL_DIR = 18,
    KIV_ERR_READ_DATA = 21,
    KIV_ERR_INFLATE = 22,
    KIV_ERR_CANCELED = 23,
    KIV_ERR_CRC = 24,
    KIV_ERR_UNSUPPORTED_METHOD = 25,
    KIV_ERR_PASSWORD_NEEDED = 32,
    KIV_ERR_BAD_PASSWORD = 33,
    KIV_ERR_WRITE = 48,
    KIV_ERR_CREATE_FILE = 49,
    KIV_ERR_INVALID_DEST_PATH = 51,
    KIV_ERR_CREATE_FOLDER = 52,
    KIV_ERR_OPEN_DEST_FILE = 54,
    KIV_ERR_SELECT_ENTRY = 55,
    KIV_ERR_DAMAGED_ARCHIVE = 256,
    KIV_ERR_NOT_ARCHIVE = 257,
    // The reader process crashed, hung or broke the protocol on this order.
    KIV_ERR_READER_FAILED = 258,
    KIV_ERR_UNSUPPORTED = 512,
};

// "KIV_ERR_CRC" for 24; "KIV_ERR_UNKNOWN" for a number that is no code.
const char* Kiv_ErrorName(int error);

// Attribute bits of SKivFileInfo::attributes.
enum
{
    KIV_ATTR_READONLY = 0x01,
    KIV_ATTR_HIDDEN = 0x02,
    KIV_ATTR_FOLDER = 0x10,
    KIV_ATTR_ARCHIVE = 0x20,
};

// One archive entry. Plain record: whoever deletes it calls Clear first.
struct SKivFileInfo
{
    SKivFileInfo();

    int SetFileName(const char* name, int codePage);
    int SetFileName(const wchar_t* name, int codePage);
    wchar_t* GetFileNameW() { return fileNameW; }
    void SetExtraFieldSize(int size);
    int IsFolder() const { return (attributes & KIV_ATTR_FOLDER) ? 1 : 0; }
    void Clear();

    char* fileName;
    wchar_t* fileNameW;
    time_t fileTime;
    long long compressedSize;
    long long uncompressedSize;
    int encrypted;
    unsigned attributes;
    unsigned crc32;
    int method;
    long long filePos;
    long long dataPos;
    unsigned char encryptHeader[12];
    unsigned char* extraField;
    int extraFieldSize;
    unsigned short generalPurposeFlag;
    unsigned localDosTime;
    // The method number as the archive stores it (ZIP: the header's
    // compression method), for messages and listings.
    unsigned storedMethod;
    // The Unix mode (type and permission bits, as st_mode) of an entry
    // archived on Unix: a ZIP's external attributes, high half; 0 when the
    // archive carries none.
    unsigned unixMode;
};

// Owning, insertion-ordered list of entries.
class CKivFileInfoList
{
public:
    CKivFileInfoList();
    ~CKivFileInfoList();

    void Add(SKivFileInfo* entry);
    int GetCount() const { return count; }
    SKivFileInfo* GetAt(int index) const;
    int FindByFileName(const char* name);
    int FindByFileName(const wchar_t* name);
    // Selection by the readers: the entry, or null (out of range, no such
    // name; only a missing name is reported).
    SKivFileInfo* EntryAt(int index) const;
    SKivFileInfo* EntryNamed(const char* name);
    SKivFileInfo* EntryNamed(const wchar_t* name);
    void Clear();
    int GetCapacity() const { return capacity; }

private:
    CKivFileInfoList(const CKivFileInfoList&) = delete;
    CKivFileInfoList& operator=(const CKivFileInfoList&) = delete;

    SKivFileInfo** items;
    int capacity;
    int count;
};

// Implemented by a caller to follow an extraction and to cancel it: setting
// *cancel to nonzero stops the reader with KIV_ERR_CANCELED.
class IKivProgress
{
public:
    virtual ~IKivProgress() {}
    virtual void OnStartFile(SKivFileInfo* /*entry*/, int* /*cancel*/) {}
    virtual void OnProgress(long long /*bytesDone*/, int* /*cancel*/) {}
    virtual void OnCompleteFile(int /*error*/) {}
    virtual void OnError(int /*error*/, const wchar_t* /*name*/, int /*reserved*/) {}
    virtual void OnCheckCancel(int* /*cancel*/) {}
};

// What every archive reader offers.
class IKivExtractor
{
public:
    virtual ~IKivExtractor() {}
    virtual int Open(const char* path) = 0;
    virtual int Open(const wchar_t* path) = 0;
    virtual void Close() = 0;
    virtual int SetCurrentFile(int index) = 0;
    virtual int SetCurrentFile(const char* name) = 0;
    virtual int SetCurrentFile(const wchar_t* name) = 0;
    virtual int ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name) = 0;
    virtual int ExtractCurrentFileTo(const wchar_t* path) = 0;
    virtual int ExtractCurrentFileTo(IKivIO* out) = 0;
    virtual int ExtractAll(const wchar_t* folder) = 0;
    virtual int Extract(const unsigned* indexes, unsigned count, const wchar_t* folder);
    virtual int GetLastErr() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual int IsEncrypted() = 0;
    virtual void SetCodePage(int codePage) = 0;
    virtual CKivFileInfoList* GetFileList() = 0;
    virtual int IsSolidArchive() = 0;
    virtual int SetProgress(IKivProgress* progress) = 0;
};

// Batch extraction for an extractor that keeps its own state (the readers
// share theirs through CKivReader); current and lastErr are the extractor's
// own. Each entry goes to folder under its own name; a failed entry is
// reported to progress (OnError) and the batch goes on. Returns 0 when the
// progress object cancels (KIV_ERR_CANCELED).
int Kiv_ExtractAll(IKivExtractor& reader, IKivProgress* progress, SKivFileInfo* const& current, int& lastErr,
                   const wchar_t* folder);
int Kiv_Extract(IKivExtractor& reader, IKivProgress* progress, SKivFileInfo* const& current, int& lastErr,
                const unsigned* indexes, unsigned count, const wchar_t* folder);

// Text.
void Kiv_TrimeRightCRLF(char* text);
void Kiv_TrimeRightCRLF(wchar_t* text);
int Kiv_TailChar(const wchar_t* text);
int Kiv_TailChar(const char* text);
wchar_t* Kiv_Ascii2Unicode(const char* text, int codePage);
char* Kiv_Unicode2Ascii(const wchar_t* text, int codePage);
int Kiv_UShortLen(unsigned short* text);
wchar_t* Kiv_UShort2Wstr(unsigned short* text);

// Time.
time_t Kiv_dosTime2TimeT(unsigned dosDateTime);
time_t Kiv_FileTimeToTimeT(FILETIME* time);

// Paths and folders. The library's own separator is the backslash; these
// turn it into '/' before a path reaches the file system.
int Kiv_IsFolder(const wchar_t* path);
int Kiv_IsFile(const wchar_t* path);
int Kiv_DigPath(const wchar_t* path);
int Kiv_CheckValidDestPath(const wchar_t* path);
int Kiv_AddPath(wchar_t* result, int resultSize, const wchar_t* folder, const wchar_t* name);
int Kiv_AddEndSlash(wchar_t* path);
// 1 when an entry name stays inside the folder it is extracted to: not
// absolute, no drive letter, no ".." component (slash or backslash separated).
int Kiv_IsSafeEntryName(const wchar_t* name);
// The path as the file system wants it: every backslash becomes '/'.
std::wstring Kiv_FsPath(const wchar_t* path);
std::string Kiv_FsPath(const char* path);
// "page2" before "page10": runs of digits compare by value, the rest unit by
// unit with ASCII letters folded; ties fall back to a plain comparison.
// Negative, 0 or positive.
int Kiv_NaturalCompare(const std::string& a, const std::string& b);
int Kiv_NaturalCompare(const std::wstring& a, const std::wstring& b);

// Portability functions under the names the readers call.
int __stricmp(const char* a, const char* b);
char* __strlwr(char* text);
int _MultiByteToWideChar(unsigned codePage, unsigned flags, const char* source, int sourceLength,
                         wchar_t* result, int resultSize);
int _WideCharToMultiByte(unsigned codePage, unsigned flags, const wchar_t* source, int sourceLength,
                         char* result, int resultSize, const char* defaultChar, int* usedDefault);
wchar_t* _lstrcpynW(wchar_t* result, const wchar_t* source, int n);
char* _lstrcpynA(char* result, const char* source, int n);
unsigned GetFileAttributes(const wchar_t* path);
