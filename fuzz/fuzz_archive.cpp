// The libarchive reader on arbitrary bytes: listed from a memory stream, every
// entry extracted into memory in list order and then the first one again
// (which starts the archive over). An output may be sized up front only to
// what the archive's own size can produce; beyond that only to the bytes
// that actually arrived.

#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivUnArchive.h"

namespace {

long long Justified(size_t archiveSize)
{
    return (long long)archiveSize * 1032 + 1024;
}

void ExtractOne(CKivUnArchive& reader, int index, size_t archiveSize)
{
    SKivFileInfo* entry = reader.GetFileList()->GetAt(index);
    FUZZ_CHECK(entry != nullptr && entry->fileName != nullptr && entry->fileNameW != nullptr);
    (void)std::strlen(entry->fileName);
    (void)std::wcslen(entry->fileNameW);
    reader.SetCurrentFile(index);
    CKivMemIO out;
    const int ok = reader.ExtractCurrentFileTo(&out);
    FUZZ_CHECK(out.GetCapacity() <= Justified(archiveSize) || (ok && out.GetCapacity() == out.GetSize()));
    if (ok)
        FUZZ_CHECK(out.GetSize() == entry->uncompressedSize || entry->uncompressedSize == 0);
    FUZZ_CHECK(std::strcmp(Kiv_ErrorName(reader.GetLastErr()), "KIV_ERR_UNKNOWN") != 0);
}

} // namespace

int fuzz::InitArchive()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunArchive(const uint8_t* data, size_t size)
{
    CKivMemIO* io = new CKivMemIO;
    if (!fuzz::FillMemIO(*io, data, size)) {
        delete io;
        return 0;
    }
    CKivUnArchive reader;
    reader.SetPassword(fuzz::Password());
    reader.OpenStream(io);
    const int count = reader.GetFileList()->GetCount();
    for (int i = 0; i < count; ++i)
        ExtractOne(reader, i, size);
    if (count > 1)
        ExtractOne(reader, 0, size);
    return 0;
}
