#pragma once
// The ZK8 reader: lists a book from its "HEAD" chunk's entry table and
// extracts an entry by streaming its data chunk's data block in 4096-byte
// blocks through the scrambler while computing the CRC-32.

#include "BondDef_ZK8.h"
#include "BondEncr.h"
#include "BondGuid.h"
#include "BondIO.h"
#include "KivIO.h"
#include "KivReader.h"

class CKivUnBond : public CKivReader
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
    void SetPassword(const char* password) override;
    int IsEncrypted() override { return encrypted; }
    int IsSolidArchive() override { return 0; }

    // A copy of the key for method 256. Open drops it: call after Open.
    void SetUserKey(const SBondEncrUserKey* key);

    const SBondFileInfo& GetBookInfo() const { return fileInfo; }
    const GUID& GetGuid() const { return guid; }
    const GUID& GetUuid() const { return uuid; }

private:
    int ReadBook();
    // Reads the book from file, which it then owns; null: the file did not open.
    int ReadBookFile(IBondIO* file);
    int ListEntries(CBondChunk& list);
    int ExtractEntry(IKivIO* out) override;
    // ZK8 names are wide text; an 8-bit name would have to guess its code page.
    using CKivReader::EntryNamed;
    SKivFileInfo* EntryNamed(const char* name, int* error) override;
    int ExtractData(IKivIO* out, unsigned size);
    void ExtractIntoMemory(CKivMemIO* out, unsigned* remaining, unsigned* crc);
    int DescrambleAndCheck(unsigned char* run, unsigned n, unsigned* crc);

    int encrypted;
    IBondIO* io;
    SBondFileInfo fileInfo;
    CBondEncr encr;
    GUID guid;
    GUID uuid;
};
