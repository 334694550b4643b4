#include "KivExtractFile.h"

#include "BondAssert.h"
#include "KivIOStdio.h"

namespace {

const int kDestPathMax = 600;
const int kFolderPathMax = 300;

} // namespace

int Kiv_ExtractEntryToFile(IKivExtractor& reader, const SKivFileInfo* current, int& lastErr,
                           IKivProgress* progress, const wchar_t* path)
{
    lastErr = KIV_ERR_NONE;
    if (!current || !path) {
        DIAG_ASSERT();
        lastErr = current ? KIV_ERR_INVALID_DEST_PATH : KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    if (current->IsFolder()) {
        wchar_t folder[kFolderPathMax + 2];
        _lstrcpynW(folder, path, kFolderPathMax);
        Kiv_AddEndSlash(folder);
        const int ok = Kiv_DigPath(folder);
        if (!ok)
            lastErr = KIV_ERR_CREATE_FOLDER;
        if (progress)
            progress->OnCompleteFile(lastErr);
        return ok;
    }
    CKivStdFileIO file(2048);
    if (!file.OpenFileToWrite(path)) {
        Kiv_DigPath(path);
        if (!file.OpenFileToWrite(path)) {
            DIAG_ASSERT();
            lastErr = KIV_ERR_CREATE_FILE;
            return 0;
        }
    }
    const int ok = reader.ExtractCurrentFileTo(static_cast<IKivIO*>(&file));
    file.Close();
    return ok;
}

int Kiv_ExtractEntryToFolder(IKivExtractor& reader, const SKivFileInfo* current, int& lastErr,
                             IKivProgress* progress, const wchar_t* folder, const wchar_t* name)
{
    lastErr = KIV_ERR_NONE;
    if (!current || !folder) {
        DIAG_ASSERT();
        lastErr = current ? KIV_ERR_INVALID_DEST_PATH : KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    const wchar_t* leaf = name ? name : current->fileNameW;
    wchar_t dest[kDestPathMax];
    if (!leaf || !*leaf || !Kiv_IsSafeEntryName(leaf) || !Kiv_AddPath(dest, kDestPathMax, folder, leaf) ||
        !Kiv_CheckValidDestPath(dest)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_INVALID_DEST_PATH;
        if (progress)
            progress->OnCompleteFile(lastErr);
        return 0;
    }
    return reader.ExtractCurrentFileTo(static_cast<const wchar_t*>(dest));
}
