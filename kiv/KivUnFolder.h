#pragma once
// A folder of pictures read as a book: its picture files (not those of its
// sub-folders, not hidden ones) in natural name order, so that page2 comes
// before page10. Read only; each page is read from its file when extracted.

#include <string>

#include "KivDef.h"
#include "KivIO.h"

class CKivUnFolder : public IKivExtractor
{
public:
    CKivUnFolder();
    ~CKivUnFolder() override;

    int Open(const char* path) override;
    int Open(const wchar_t* path) override;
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
    void SetPassword(const char*) override {}
    int IsEncrypted() override { return 0; }
    void SetCodePage(int page) override { codePage = page; }
    CKivFileInfoList* GetFileList() override { return &fileList; }
    int IsSolidArchive() override { return 0; }
    int SetProgress(IKivProgress* p) override
    {
        progress = p;
        return 1;
    }

    // 1 when `name` ends in the extension of a picture format the viewer
    // decodes (letter case ignored).
    static int IsPictureName(const wchar_t* name);

private:
    CKivUnFolder(const CKivUnFolder&) = delete;
    CKivUnFolder& operator=(const CKivUnFolder&) = delete;

    int Fail(int code);

    CKivFileInfoList fileList;
    std::wstring folder;
    SKivFileInfo* current;
    int lastErr;
    int codePage;
    IKivProgress* progress;
};
