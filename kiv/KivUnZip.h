#pragma once
// The ZIP archive reader: lists an archive from its central directory (or by
// scanning its local headers when the ZIP data does not start the file) and
// extracts stored and deflate entries, with the traditional decryption.

#include "KivIO.h"
#include "KivReader.h"

// A local file header after its signature (26 bytes on disk).
struct _SLocalFileHeaderHead
{
    unsigned short versionNeeded;
    unsigned short flag;
    unsigned short method;
    unsigned dosDateTime; // time in the low 16 bits, date in the high 16 bits
    unsigned crc32;
    unsigned compressedSize;
    unsigned uncompressedSize;
    unsigned short fileNameLength;
    unsigned short extraFieldLength;
};

// A central directory record after its signature (42 bytes on disk), with the
// name, extra field and comment that follow it; the buffers are owned.
struct SZipCentralDirectoryStructure
{
    unsigned short versionMadeBy;
    unsigned short versionNeeded;
    unsigned short flag;
    unsigned short method;
    unsigned short dosTime;
    unsigned short dosDate;
    unsigned crc32;
    unsigned compressedSize;
    unsigned uncompressedSize;
    unsigned short fileNameLength;
    unsigned short extraFieldLength;
    unsigned short commentLength;
    unsigned short diskNumberStart;
    unsigned short internalAttributes;
    unsigned externalAttributes;
    unsigned localHeaderOffset;
    char* fileName;
    unsigned char* extraField;
    char* comment;
};

// The end-of-central-directory record after its signature (18 bytes on disk).
struct SEndOfCentralDirectoryRecord
{
    unsigned short diskNumber;
    unsigned short centralDirDisk;
    unsigned short entriesOnDisk;
    unsigned short totalEntries;
    unsigned centralDirSize;
    unsigned centralDirOffset;
    unsigned short commentLength;
    char* comment;
};

union _UGeneralPurposeBitFlag
{
    unsigned short value;
};

class CKivUnZip : public CKivReader
{
public:
    CKivUnZip();
    ~CKivUnZip() override;

    int Open(const char* path) override;
    int Open(const wchar_t* path) override;
    // Lists the archive held by an already opened stream, which the reader
    // then owns (it is released by Close, also when listing fails).
    int OpenStream(IKivIO* stream);
    void Close() override;
    // The password outlives Open and Close: a caller sets it before Open.
    void SetPassword(const char* password) override;
    int IsEncrypted() override { return encrypted; }
    int IsSolidArchive() override { return 0; }

    int ExtractAllExcept(const wchar_t* folder, const char* extensions);
    int getPasswordLen() const;

private:
    void _Init();
    void _CloseFile();
    int _ReadFile(void* buf, unsigned len, int* outLen);
    unsigned ReadSignature();
    int AttachAndList(IKivIO* stream);
    int CheckHeaderAndFindStartPos();
    int SearchCentralDirectory();
    int _OpenFile();
    int ListCentralDirectory();
    int ScanLocalHeaders();
    int ReadEndofCentralDirectoryRecord();
    int ReadEndofCentralDirectoryRecord64();
    int ReadEndofCentralDirectoryLocator64();
    int SkipDataDescriptor();
    int ReadCentralDirectoryStructure(int addEntries);
    int ReadLocalFileheader(SKivFileInfo* entry);
    SKivFileInfo* AddFile(_SLocalFileHeaderHead* head, long long filePos, long long dataPos, char* name,
                          unsigned char* extra, int extraLen);
    SKivFileInfo* FindLocalFileHeaderPosWithOffset(unsigned offset);
    int CheckAndUpdateFilePosOffset(SKivFileInfo* entry);
    static int IsEncryptedFile(_UGeneralPurposeBitFlag* flag);
    static int IsDataDescr(_UGeneralPurposeBitFlag* flag);

    // A wide name is looked for as the 8-bit name it stands for.
    using CKivReader::EntryNamed;
    SKivFileInfo* EntryNamed(const wchar_t* name, int* error) override;
    int ExtractEntry(IKivIO* out) override;
    // The local header, the sizes and the password, checked before anything
    // is sized or made for the entry.
    int CheckEntryForFile() override;
    int CheckPlausibleSizes(const SKivFileInfo* entry);
    int ExtractTo(IKivIO* out);
    int ExtractThroughArchive(IKivIO* out);
    int ExtractRawfile(IKivIO* out, SKivFileInfo* entry);
    int ExtractDeflate2(IKivIO* out, SKivFileInfo* entry);
    int FinishData(const SKivFileInfo* entry, unsigned crc, long long produced);
    void ReadStoredIntoMemory(CKivMemIO* out, const SKivFileInfo* entry, long long* remaining, unsigned* crc,
                              long long* produced);
    int AfterDirectBlock(CKivMemIO* out, const SKivFileInfo* entry, const unsigned char* block, unsigned len,
                         unsigned* crc, long long* produced);
    int AfterBlock(IKivIO* out, const SKivFileInfo* entry, const unsigned char* block, unsigned len,
                   unsigned* crc, long long* produced);
    int CheckValidPassword(const SKivFileInfo* entry);
    int CryptCheck(const SKivFileInfo* entry, const unsigned char* header);
    void InitCryptKeys(const char* pw);
    void UpdateKeys(unsigned char c);
    unsigned char DecryptByte() const;
    static unsigned CRC32(unsigned crc, unsigned char c);
    void DecryptingData(int len, unsigned char* buf);

    unsigned keys[3];
    IKivIO* io;
    int eof;
    char password[512];
    int encrypted;
    long long centralDirOffset;
    unsigned startPos;
    // 1 while the entries are listed with strictly increasing local header
    // offsets, so that they can be found by binary search.
    int inOffsetOrder;
    // Where the next search by offset looks first.
    int nextLookup;
};
