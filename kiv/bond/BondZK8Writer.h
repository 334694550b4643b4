#pragma once
// Writes ZK8 books.
//
//   CBondZK8Writer w;
//   w.AddFile(L"001.jpg", "/pics/001.jpg");      // streamed from disk at Write
//   w.SetMethod(BOND_ENCR_COUNTER_XOR);           // 0, 1, 2, or 256 with a key
//   SBondFileInfo::SetText(w.BookInfo().title, L"Title");
//   if (!w.Write("/books/out.zk8")) puts(w.GetErrorText());
//
// Layout: root "ZK80" ("VERS", "FSIZ"); first sub-chunk "HEAD" ("GUID",
// "UUID", "FTIM", "ENCR" unless method 0, book texts, "LIST" of "FINF"
// records); then one "DATA" chunk per entry in list order. The whole layout
// is computed before the first byte is written; each entry's CRC-32 is taken
// while its bytes are streamed and patched into its record afterwards.
//
// The book is written to a temporary file beside the target and renamed over
// it only once complete, so a failed or interrupted write never leaves a
// broken book under the target name. Paths are 8-bit (UTF-8) file names.

#include "BondDef_ZK8.h"
#include "BondEncr.h"
#include "BondGuid.h"
#include "MyVector.h"

enum BOND_ZK8W_ERR
{
    BOND_ZK8W_OK = 0,
    BOND_ZK8W_ERR_BAD_NAME,         // empty name, zero unit, or not encodable
    BOND_ZK8W_ERR_BAD_METHOD,       // not 0, 1, 2 or 256
    BOND_ZK8W_ERR_NO_KEY,           // method 256 needs a user key
    BOND_ZK8W_ERR_OPEN_SOURCE,      // an entry's file cannot be opened
    BOND_ZK8W_ERR_READ_SOURCE,      // an entry's file cannot be read
    BOND_ZK8W_ERR_SOURCE_CHANGED,   // an entry's file changed size since AddFile
    BOND_ZK8W_ERR_ENTRY_TOO_LARGE,  // an entry of 2 GiB or more
    BOND_ZK8W_ERR_BOOK_TOO_LARGE,   // the book would reach 4 GiB
    BOND_ZK8W_ERR_BAD_BOOK_INFO,    // a book text too long for readers
    BOND_ZK8W_ERR_CREATE,           // the temporary file cannot be created
    BOND_ZK8W_ERR_WRITE,            // writing the book failed
    BOND_ZK8W_ERR_RENAME,           // the finished book cannot take its name
    BOND_ZK8W_ERR_CANCELED,         // the progress callback asked to stop
    BOND_ZK8W_ERR_NO_MEMORY,
    BOND_ZK8W_ERR_RANDOM,           // no random source for the GUIDs
};

// Entries of 2 GiB or more cannot be extracted by readers.
constexpr unsigned long long BOND_ZK8W_MAX_ENTRY = 0x7FFFFFFFull;

class IBondZK8WriteProgress
{
public:
    virtual ~IBondZK8WriteProgress() {}
    // Content bytes written so far and in all; return 0 to cancel.
    virtual int OnWriteProgress(unsigned long long done, unsigned long long total) = 0;
};

class CBondZK8Writer
{
public:
    CBondZK8Writer();
    ~CBondZK8Writer();
    CBondZK8Writer(const CBondZK8Writer&) = delete;
    CBondZK8Writer& operator=(const CBondZK8Writer&) = delete;

    // Entries, in list order. `name` is the path inside the book, as wide
    // text or as UTF-16 units. `fileTime` is the entry's FILETIME (100 ns
    // since 1601); 0 takes the file's modification time, or now for memory.
    // AddFile measures the file now and streams it at Write.
    int AddFile(const wchar_t* name, const char* path, unsigned long long fileTime = 0);
    int AddFile16(const unsigned short* name, unsigned units, const char* path,
                  unsigned long long fileTime = 0);
    // The bytes are not copied: keep them alive until Write returns.
    int AddMemory(const wchar_t* name, const void* bytes, unsigned size,
                  unsigned long long fileTime = 0);
    int AddMemory16(const unsigned short* name, unsigned units, const void* bytes,
                    unsigned size, unsigned long long fileTime = 0);

    // Method 256 needs `key` (copied); the others ignore it.
    int SetMethod(BOND_ENCR_METHOD method, const SBondEncrUserKey* key = nullptr);
    // Book texts (set with SBondFileInfo::SetText), "DIRE" and "UCRC"; empty
    // texts and zero numbers are left out.
    SBondFileInfo& BookInfo() { return m_info; }
    // Random (version 4) unless set.
    void SetGuid(const GUID& guid);
    void SetUuid(const GUID& uuid);
    // "FTIM"; now unless set.
    void SetBookTime(unsigned long long fileTime);
    void SetProgress(IBondZK8WriteProgress* progress) { m_progress = progress; }

    // Writes the book; 1 on success. On failure nothing is left under
    // `target` that was not there before.
    int Write(const char* target);

    int GetEntryCount() const { return m_entries.GetCount(); }
    unsigned long long GetContentSize() const { return m_contentSize; }
    BOND_ZK8W_ERR GetLastError() const { return m_err; }
    // English text of the last error, naming the file or entry concerned.
    const char* GetErrorText() const { return m_errText; }

private:
    struct SEntry;
    friend class CBondZK8DataChunk;

    int AddEntry(const unsigned short* name, unsigned units, const char* path,
                 const void* bytes, unsigned long long size, unsigned long long fileTime);
    int Fail(BOND_ZK8W_ERR err, const char* detail);
    int StreamEntry(SEntry* entry, IBondIO* io);
    int WriteBook(char* tempPath, int& created);

    my_vector<SEntry*> m_entries;
    unsigned long long m_contentSize;
    unsigned long long m_contentDone;
    BOND_ENCR_METHOD m_method;
    SBondEncrUserKey* m_key;
    CBondEncr m_encr;
    SBondFileInfo m_info;
    GUID m_guid, m_uuid;
    int m_hasGuid, m_hasUuid;
    unsigned long long m_bookTime;
    IBondZK8WriteProgress* m_progress;
    unsigned char* m_block;
    BOND_ZK8W_ERR m_err;
    char m_errText[512];
};
