#pragma once
// The archive library's front door: recognises an archive's kind from its
// signature bytes (and a few extensions), opens it through the reader for
// its kind (ZIP, ZK8, the kinds libarchive reads, a folder of pictures) and
// keeps the reader until the archive is closed.

#include <vector>

#include "BondEncr.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivKinds.h"

class CKivMan
{
public:
    CKivMan();
    ~CKivMan();

    static int CheckSignature(unsigned char* bytes);
    int CheckFileFormat(IKivIO* io, const wchar_t* extension);
    int CheckExeFileFormat(IKivIO* io);
    // An ELF program with a ZIP archive appended (a self-extracting ZIP):
    // ZIP, else not recognised.
    int CheckElfFileFormat(IKivIO* io);
    int CheckFileFormat(const wchar_t* path);

    // 1 when the archive opened, possibly with a partial list (GetLastError
    // then says what broke). 0 on failure, with GetLastError set: the
    // reader's code, else KIV_ERR_OPEN_ARCHIVE for a file that cannot be
    // read, KIV_ERR_NOT_ARCHIVE for one of no known kind and
    // KIV_ERR_UNSUPPORTED for a known kind without a reader.
    int Open(const wchar_t* path, const char* password = nullptr);
    // The same for a book the caller opened: its descriptors (the parts of a
    // split set in order), read by position and never closed here; the
    // extension tells the kinds known by their name. Nothing is opened by
    // path, so a reader process without file system access can use it.
    int OpenDescriptors(const std::vector<int>& parts, const wchar_t* extension, const char* password = nullptr);
    void Close();

    CKivFileInfoList* GetFileList();
    IKivExtractor* GetExtractor() { return extractor; }
    int GetLastError() const { return lastError; }
    long long GetFileSize() const { return fileSize; }
    int GetKind() const { return kind; }
    const wchar_t* GetArchivePath() const { return archivePath; }
    void SetAlias(const wchar_t* name);
    void SetPassword(const wchar_t* password);
    // Hands a copy of a ZK8 user key to the open book's reader; 0 when no
    // ZK8 book is open.
    int SetUserKey(const SBondEncrUserKey* key);
    int SetProgress(IKivProgress* progress);

    void AddFile2Extract(unsigned index);
    void ClearFile2Extract();
    long long GetTotFileSizeToExtract();
    int ExtractTo(const wchar_t* folder);

private:
    CKivMan(const CKivMan&) = delete;
    CKivMan& operator=(const CKivMan&) = delete;

    // The reader for `kind`, null (with lastError set) for none.
    IKivExtractor* MakeExtractor();
    // After the reader's Open: 1 when a list, even partial, is there.
    int AfterOpen(int opened, const wchar_t* path);

    IKivIO* io;
    IKivExtractor* extractor;
    wchar_t* archivePath;
    wchar_t* alias;
    long long fileSize;
    int kind;
    int lastError;
    int codePage;
    std::vector<unsigned> filesToExtract;
};
