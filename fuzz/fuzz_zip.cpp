// The ZIP reader on arbitrary bytes: listed from a memory stream without a
// password and from a file with one, every entry extracted into memory.
// Whatever the bytes claim, an extraction may size its output only to what the
// archive's own size can produce.

#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivUnZip.h"

namespace {

// Deflate turns one input byte into at most 1032 output bytes: no entry can
// need more room than that of the whole archive.
long long Justified(size_t archiveSize)
{
    return (long long)archiveSize * 1032 + 1024;
}

void CheckEntry(const SKivFileInfo* entry)
{
    FUZZ_CHECK(entry != nullptr);
    FUZZ_CHECK(entry->fileName != nullptr && entry->fileNameW != nullptr);
    (void)std::strlen(entry->fileName);
    (void)std::wcslen(entry->fileNameW);
    FUZZ_CHECK(entry->extraFieldSize == 0 || entry->extraField != nullptr);
}

void ExtractEverything(CKivUnZip& zip, size_t archiveSize)
{
    CKivFileInfoList* list = zip.GetFileList();
    FUZZ_CHECK(list != nullptr);
    const int count = list->GetCount();
    // Every entry record takes at least 30 bytes of the archive.
    FUZZ_CHECK((size_t)count <= archiveSize / 30 + 1);
    for (int i = 0; i < count; ++i) {
        SKivFileInfo* entry = list->GetAt(i);
        CheckEntry(entry);
        zip.SetCurrentFile(i);
        CKivMemIO out;
        const int ok = zip.ExtractCurrentFileTo(&out);
        // Methods decoded through libarchive may make more, but their output
        // is sized only once the bytes have arrived.
        FUZZ_CHECK(out.GetCapacity() <= Justified(archiveSize) || (ok && out.GetCapacity() == out.GetSize()));
        if (ok)
            FUZZ_CHECK(out.GetSize() == (long long)(unsigned)entry->uncompressedSize);
        FUZZ_CHECK(std::strcmp(Kiv_ErrorName(zip.GetLastErr()), "KIV_ERR_UNKNOWN") != 0);
    }
}

} // namespace

int fuzz::InitZip()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunZip(const uint8_t* data, size_t size)
{
    {
        CKivMemIO* io = new CKivMemIO;
        if (!fuzz::FillMemIO(*io, data, size)) {
            delete io;
            return 0;
        }
        CKivUnZip zip;
        zip.OpenStream(io);
        ExtractEverything(zip, size);
    }
    {
        fuzz::CMemFile file(data, size);
        if (file.Path().empty())
            return 0;
        CKivUnZip zip;
        zip.SetPassword(fuzz::Password());
        zip.Open(file.Path().c_str());
        ExtractEverything(zip, size);
    }
    return 0;
}
