#pragma once
// The ZK8 reader: lists a book from its "HEAD" chunk's entry table and
// extracts an entry by streaming its data chunk's data block in 4096-byte
// blocks through the scrambler while computing the CRC-32.

#include "BondDef_ZK8.h"
#include "BondEncr.h"
#include "BondGuid.h"
#include "BondIO.h"
#include "KivDef.h"
#include "KivIO.h"

class CKivUnBond : public IKivExtractor
{
public:
    CKivUnBond();
    ~CKivUnBond() override;

    int Open(const char* path) override;
    int Open(const wchar_t* path) override;
    // Lists the book held by an already opened stream, which the reader then
    // owns (released by Close, also when listing fails).
    int OpenStream(IBondIO* stream);
    void Close() override;
    int SetCurrentFile(int index) override;
    int SetCurrentFile(const char* name) override;
    int SetCurrentFile(const wchar_t* name) override;
    int ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name) override;
    int ExtractCurrentFileTo(const wchar_t* path) override;
    int ExtractCurrentFileTo(IKivIO* out) override;
    int ExtractAll(const wchar_t* folder) override;
    int Extract(const unsigned* indexes, unsigned count, const wchar_t* folder) override;
    int GetLastErr() override { return lastErr; }
    void SetPassword(const char* password) override;
    int IsEncrypted() override { return encrypted; }
    void SetCodePage(int page) override { codePage = page; }
    CKivFileInfoList* GetFileList() override { return &fileList; }
    int IsSolidArchive() override { return 0; }
    int SetProgress(IKivProgress* p) override
    {
        progress = p;
        return 1;
    }

    // A copy of the key for method 256. Open drops it: call after Open.
    void SetUserKey(const SBondEncrUserKey* key);

    const SBondFileInfo& GetBookInfo() const { return fileInfo; }
    const GUID& GetGuid() const { return guid; }
    const GUID& GetUuid() const { return uuid; }

private:
    CKivUnBond(const CKivUnBond&) = delete;
    CKivUnBond& operator=(const CKivUnBond&) = delete;

    int ReadBook();
    // Reads the book from file, which it then owns; null: the file did not open.
    int ReadBookFile(IBondIO* file);
    int ListEntries(CBondChunk& list);
    // ExtractCurrentFileTo(IKivIO*) without the progress calls around it.
    int ExtractData(IKivIO* out);
    void ExtractIntoMemory(CKivMemIO* out, unsigned* remaining, unsigned long* crc);

    CKivFileInfoList fileList;
    SKivFileInfo* current;
    int lastErr;
    int codePage;
    int encrypted;
    IBondIO* io;
    SBondFileInfo fileInfo;
    CBondEncr encr;
    GUID guid;
    GUID uuid;
    IKivProgress* progress;
};
