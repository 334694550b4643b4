#pragma once
// A folder of pictures read as a book: its picture files (not those of its
// sub-folders, not hidden ones) in natural name order, so that page2 comes
// before page10. Read only; each page is read from its file when extracted.

#include <string>

#include "KivReader.h"

class CKivUnFolder : public CKivReader
{
public:
    CKivUnFolder();
    ~CKivUnFolder() override;

    int Open(const char* path) override;
    int Open(const wchar_t* path) override;
    void Close() override;
    void SetPassword(const char*) override {}
    int IsEncrypted() override { return 0; }
    int IsSolidArchive() override { return 0; }

    // 1 when `name` ends in the extension of a picture format the viewer
    // decodes (letter case ignored).
    static int IsPictureName(const wchar_t* name);

private:
    // The file as it is now: it may have changed, shrunk or gone since the
    // folder was listed.
    int ExtractEntry(IKivIO* out) override;

    std::wstring folder;
};
