#include "KivExtractFile.h"

#include <unistd.h>

#include <wx/string.h>

#include "BondAssert.h"
#include "KivDestFolder.h"
#include "KivIOStdio.h"

namespace {

const int kDestPathMax = 600;
const int kFolderPathMax = 300;

// A path as the file system takes it.
std::string FsName(const std::wstring& path)
{
    return std::string(wxString(Kiv_FsPath(path.c_str())).fn_str());
}

} // namespace

int Kiv_OpenFileToReplace(CKivStdFileIO& file, const wchar_t* path)
{
    const std::string fsPath = path ? FsName(path) : std::string();
    const size_t slash = fsPath.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : fsPath.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? fsPath : fsPath.substr(slash + 1);
    CKivDestFolder dest;
    if (leaf.empty())
        return 0;
    if (!dest.Open(parent)) {
        // Says whether `path` is a folder, not whether the folders were made.
        Kiv_DigPath(path);
        if (!dest.Open(parent))
            return 0;
    }
    return file.OpenDescriptorToWrite(dest.CreateFile(leaf));
}

int Kiv_MakeFoldersBeneath(const wchar_t* folder, const wchar_t* name)
{
    const std::string relative = name ? FsName(name) : std::string();
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos)
        return 1;
    const std::wstring root = std::wstring(folder) + L"/";
    CKivDestFolder dest;
    if (!dest.Open(FsName(folder))) {
        Kiv_DigPath(root.c_str());
        // The caller's own folder: its failure is reported where the file is made.
        if (!dest.Open(FsName(folder)))
            return 1;
    }
    const int fd = dest.OpenFolder(relative.substr(0, slash), true);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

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
    if (!Kiv_OpenFileToReplace(file, path)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_CREATE_FILE;
        return 0;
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
        !Kiv_CheckValidDestPath(dest) || !Kiv_MakeFoldersBeneath(folder, leaf)) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_INVALID_DEST_PATH;
        if (progress)
            progress->OnCompleteFile(lastErr);
        return 0;
    }
    return reader.ExtractCurrentFileTo(static_cast<const wchar_t*>(dest));
}

long long Kiv_SelectionSize(IKivExtractor* extractor, const std::vector<unsigned>& selected)
{
    CKivFileInfoList* list = extractor ? extractor->GetFileList() : nullptr;
    if (!list) {
        DIAG_ASSERT();
        return 0;
    }
    long long total = 0;
    if (selected.empty()) {
        for (int i = 0; i < list->GetCount(); ++i)
            total += list->GetAt(i)->uncompressedSize;
        return total;
    }
    for (unsigned index : selected) {
        SKivFileInfo* entry = index <= 0x7FFFFFFFu ? list->GetAt(static_cast<int>(index)) : nullptr;
        if (!entry) {
            DIAG_ASSERT();
            continue;
        }
        total += entry->uncompressedSize;
    }
    return total;
}

int Kiv_ExtractSelection(IKivExtractor* extractor, const std::vector<unsigned>& selected, const wchar_t* folder)
{
    if (!extractor) {
        DIAG_ASSERT();
        return 0;
    }
    if (selected.empty())
        return extractor->ExtractAll(folder);
    return extractor->Extract(selected.data(), static_cast<unsigned>(selected.size()), folder);
}
