#pragma once
// A book read through an archive reader process: what the archive manager
// offers its callers (open, kind, entry list, extraction, password, ZK8
// user key), with every byte of the book parsed in the reader. The book is
// opened here, read-only, and handed to the reader as descriptors (each
// part of a split set); a folder of pictures is read here, as it holds no
// archive to parse. A reader that fails an order is replaced for the next
// one: only that entry fails.

#include <memory>
#include <string>
#include <vector>

#include "BondEncr.h"
#include "KivDef.h"
#include "KivKinds.h"
#include "ReaderConnection.h"

// The extractor interface over a reader process; the book's list is a copy
// the reader sent when the book opened.
class CReaderExtractor : public IKivExtractor
{
public:
    CReaderExtractor() = default;
    ~CReaderExtractor() override;

    // Starts a reader for the book's parts (taken, closed with the
    // extractor) and lists it. As CKivMan::Open: 1 with a list, possibly
    // partial (GetLastErr then says what broke), else 0.
    int OpenParts(std::vector<int> parts, const std::wstring& extension, const char* password);

    int Open(const char*) override { return 0; }
    int Open(const wchar_t*) override { return 0; }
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
    int IsEncrypted() override { return opened.encrypted ? 1 : 0; }
    void SetCodePage(int page) override { codePage = page; }
    CKivFileInfoList* GetFileList() override { return &list; }
    int IsSolidArchive() override { return opened.solid ? 1 : 0; }
    int SetProgress(IKivProgress* p) override
    {
        progress = p;
        return 1;
    }

    int GetKind() const { return opened.kind; }
    int GetOpenError() const { return openError; }
    long long GetFileSize() const { return opened.fileSize; }
    void SetUserKey(const SBondEncrUserKey& key);
    // The ZK8 book's header, null for other kinds.
    const SReaderBookHead* GetBookHead() const { return head.present ? &head : nullptr; }
    // Tests: the current entry's order made a probe that misbehaves.
    int ExtractProbe(EReaderOrder kind, IKivIO* out);
    // The current entry written by the reader into `into`, an empty memfd
    // made with MFD_ALLOW_SEALING, at most bound bytes; sealed with its
    // size on success (1), else 0 with GetLastErr. kind: as ExtractProbe.
    int ExtractCurrentFileInto(int into, uint64_t bound, long long& size,
                               EReaderOrder kind = EReaderOrder::Extract);
    CReaderConnection& Connection() { return connection; }

private:
    CReaderExtractor(const CReaderExtractor&) = delete;
    CReaderExtractor& operator=(const CReaderExtractor&) = delete;

    // A reader ready for orders: the running one, or a new one given the
    // book, password and key again and checked to list the same entries.
    bool Ready();
    bool Select(int index);
    // A name's index selected; 0 with KIV_ERR_SELECT_ENTRY when it is -1.
    int SelectNamed(int index);
    int ExtractAs(EReaderOrder kind, IKivIO* out);

    CReaderConnection connection;
    std::vector<int> parts;
    std::wstring extension;
    CKivFileInfoList list;
    SReaderBookHead head;
    SReaderOpened opened;
    SKivFileInfo* current = nullptr;
    int currentIndex = -1;
    int lastErr = KIV_ERR_NONE;
    int openError = KIV_ERR_NONE;
    int codePage = 0;
    std::string password;
    bool haveKey = false;
    SBondEncrUserKey key = {};
    IKivProgress* progress = nullptr;
};

class CRemoteArchive
{
public:
    CRemoteArchive() = default;
    ~CRemoteArchive();

    // The kind of the file at path, recognised by a reader process;
    // KIV_KIND_UNKNOWN when it cannot be read. stop: as
    // CReaderConnection::SetStop, for this call.
    static int CheckFileFormat(const wchar_t* path, int stop = -1);

    // As CKivMan::Open: 1 when the book opened, possibly with a partial
    // list (GetLastError says what broke); 0 with GetLastError set. stop:
    // as CheckFileFormat's, watched until Open returns.
    int Open(const wchar_t* path, const char* password = nullptr, int stop = -1);
    void Close();

    CKivFileInfoList* GetFileList();
    IKivExtractor* GetExtractor() { return extractor.get(); }
    int GetLastError() const { return lastError; }
    long long GetFileSize() const { return fileSize; }
    int GetKind() const { return kind; }
    const wchar_t* GetArchivePath() const { return archivePath.empty() ? nullptr : archivePath.c_str(); }
    void SetPassword(const wchar_t* password);
    // Hands the ZK8 user key to the open book's reader; 0 when no ZK8 book
    // is open.
    int SetUserKey(const SBondEncrUserKey* key);
    int SetProgress(IKivProgress* progress);
    // The open ZK8 book's header, null for other kinds.
    const SReaderBookHead* GetBookHead() const;
    // The reader process, null for a folder or when closed.
    CReaderExtractor* GetReader() { return reader; }

    void AddFile2Extract(unsigned index) { filesToExtract.push_back(index); }
    void ClearFile2Extract() { filesToExtract.clear(); }
    long long GetTotFileSizeToExtract();
    int ExtractTo(const wchar_t* folder);

private:
    CRemoteArchive(const CRemoteArchive&) = delete;
    CRemoteArchive& operator=(const CRemoteArchive&) = delete;

    std::unique_ptr<IKivExtractor> extractor;
    CReaderExtractor* reader = nullptr;
    std::wstring archivePath;
    long long fileSize = -1;
    int kind = KIV_KIND_UNKNOWN;
    int lastError = KIV_ERR_NONE;
    std::vector<unsigned> filesToExtract;
};
