// The ZK8 reader on arbitrary bytes: listed from a memory stream without a
// user key and from a file with one, every entry extracted into memory. The
// scrambling method is whatever the bytes' header names, so the seeds carry
// every method. An extraction may size its output only to what the book's
// own size can hold.

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivUnBond.h"

namespace {

void CheckBookInfo(const SBondFileInfo& info)
{
    for (const SBondZK8TextAttr& text : g_zk8TextAttrs) {
        const wchar_t* value = info.*text.field;
        if (value)
            FUZZ_CHECK(std::wcslen(value) < ZK8_TEXT_CAPACITY);
    }
}

void ExtractEverything(CKivUnBond& book, size_t bookSize)
{
    CheckBookInfo(book.GetBookInfo());
    CKivFileInfoList* list = book.GetFileList();
    FUZZ_CHECK(list != nullptr);
    const int count = list->GetCount();
    // A "FINF" record with its "POS4" and "NAME" takes at least 36 bytes.
    FUZZ_CHECK((size_t)count <= bookSize / 36 + 1);
    for (int i = 0; i < count; ++i) {
        SKivFileInfo* entry = list->GetAt(i);
        FUZZ_CHECK(entry != nullptr && entry->fileName != nullptr && entry->fileNameW != nullptr);
        (void)std::strlen(entry->fileName);
        (void)std::wcslen(entry->fileNameW);
        book.SetCurrentFile(i);
        CKivMemIO out;
        const int ok = book.ExtractCurrentFileTo(&out);
        FUZZ_CHECK(out.GetCapacity() <= (long long)bookSize);
        if (ok)
            FUZZ_CHECK(out.GetSize() == (long long)(unsigned)entry->uncompressedSize);
        FUZZ_CHECK(std::strcmp(Kiv_ErrorName(book.GetLastErr()), "KIV_ERR_UNKNOWN") != 0);
    }
}

} // namespace

int fuzz::InitZk8()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunZk8(const uint8_t* data, size_t size)
{
    {
        CKivUnBond book;
        book.OpenStream(new fuzz::CMemBondIO(data, size));
        ExtractEverything(book, size);
    }
    {
        fuzz::CMemFile file(data, size);
        if (file.Path().empty())
            return 0;
        CKivUnBond book;
        book.Open(file.Path().c_str());
        SBondEncrUserKey key = fuzz::UserKey();
        book.SetUserKey(&key);
        ExtractEverything(book, size);
    }
    return 0;
}
