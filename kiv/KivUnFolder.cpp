#include "KivUnFolder.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <sys/stat.h>
#include <vector>

#include <wx/dir.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/wxcrt.h>

#include "BondAssert.h"
#include "KivExtractFile.h"
#include "KivPictureKinds.h"

namespace {

const long long kMaxEntrySize = 0x7FFFFFFF;
const unsigned kBlockSize = 256 * 1024;

struct SFound
{
    std::wstring name;
    long long size;
    time_t time;
};

// The file's size and time through the name the file system knows it by.
bool StatFile(const std::wstring& path, struct stat* info)
{
    return stat(wxString(path).fn_str(), info) == 0 && S_ISREG(info->st_mode);
}

} // namespace

CKivUnFolder::CKivUnFolder() : current(nullptr), lastErr(KIV_ERR_NONE), codePage(0), progress(nullptr) {}

CKivUnFolder::~CKivUnFolder()
{
    Close();
}

void CKivUnFolder::Close()
{
    fileList.Clear();
    folder.clear();
    current = nullptr;
    lastErr = KIV_ERR_NONE;
}

int CKivUnFolder::Fail(int code)
{
    DIAG_ASSERT();
    lastErr = code;
    return 0;
}

int CKivUnFolder::IsPictureName(const wchar_t* name)
{
    return name && Kiv_IsPictureName(name) ? 1 : 0;
}

int CKivUnFolder::Open(const char* path)
{
    if (!path)
        return Fail(KIV_ERR_OPEN_ARCHIVE);
    return Open(wxString(path, *wxConvFileName).wc_str());
}

int CKivUnFolder::Open(const wchar_t* path)
{
    Close();
    if (!path || !Kiv_IsFolder(path))
        return Fail(KIV_ERR_OPEN_ARCHIVE);
    folder = Kiv_FsPath(path);
    wxDir dir;
    {
        // wxDir reports an unreadable folder through the log; the code says it.
        wxLogNull quiet;
        if (!dir.Open(wxString(folder)))
            return Fail(KIV_ERR_OPEN_ARCHIVE);
    }
    std::vector<SFound> found;
    wxString leaf;
    // Files only, hidden ones (a leading dot) left out.
    for (bool more = dir.GetFirst(&leaf, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&leaf)) {
        const std::wstring name = leaf.ToStdWstring();
        struct stat info;
        if (name.empty() || name[0] == L'.' || !IsPictureName(name.c_str()) ||
            !StatFile(folder + L"/" + name, &info))
            continue;
        found.push_back({name, static_cast<long long>(info.st_size), info.st_mtime});
    }
    std::sort(found.begin(), found.end(),
              [](const SFound& a, const SFound& b) { return Kiv_NaturalCompare(a.name, b.name) < 0; });
    for (const SFound& file : found) {
        // A name with a backslash would read as a path in the library.
        if (file.name.find(L'\\') != std::wstring::npos)
            continue;
        SKivFileInfo* entry = new SKivFileInfo;
        if (!entry->SetFileName(file.name.c_str(), codePage)) {
            entry->Clear();
            delete entry;
            continue;
        }
        entry->uncompressedSize = file.size;
        entry->compressedSize = file.size;
        entry->fileTime = file.time;
        fileList.Add(entry);
    }
    return 1;
}

int CKivUnFolder::SetCurrentFile(int index)
{
    current = fileList.EntryAt(index);
    return 1;
}

int CKivUnFolder::SetCurrentFile(const char* name)
{
    current = fileList.EntryNamed(name);
    if (!current)
        lastErr = KIV_ERR_SELECT_ENTRY;
    return current ? 1 : 0;
}

int CKivUnFolder::SetCurrentFile(const wchar_t* name)
{
    current = fileList.EntryNamed(name);
    if (!current)
        lastErr = KIV_ERR_SELECT_ENTRY;
    return current ? 1 : 0;
}

// The file as it is now: it may have changed, shrunk or gone since the
// folder was listed.
int CKivUnFolder::ExtractCurrentFileTo(IKivIO* out)
{
    lastErr = KIV_ERR_NONE;
    if (!current || folder.empty())
        return Fail(KIV_ERR_SELECT_ENTRY);
    if (!out)
        return Fail(KIV_ERR_WRITE);
    const std::wstring path = folder + L"/" + current->fileNameW;
    struct stat info;
    if (!StatFile(path, &info))
        return Fail(KIV_ERR_READ_DATA);
    if (info.st_size == 0)
        return 0;
    // The output is sized with an int.
    if (info.st_size > kMaxEntrySize)
        return Fail(KIV_ERR_UNSUPPORTED);
    FILE* file = std::fopen(wxString(path).fn_str(), "rb");
    if (!file)
        return Fail(KIV_ERR_READ_DATA);
    int cancel = 0;
    if (progress) {
        progress->OnStartFile(current, &cancel);
        if (cancel) {
            std::fclose(file);
            return Fail(KIV_ERR_CANCELED);
        }
    }
    const long long size = info.st_size;
    int ok = out->SetSize(static_cast<int>(size)) ? 1 : Fail(KIV_ERR_WRITE);
    std::vector<unsigned char> block(kBlockSize);
    long long done = 0;
    out->SetPos(0, 0);
    while (ok && done < size) {
        const size_t want = static_cast<size_t>(std::min<long long>(kBlockSize, size - done));
        if (std::fread(block.data(), 1, want, file) != want) {
            ok = Fail(KIV_ERR_READ_DATA);
        } else if (!out->Write(block.data(), static_cast<unsigned>(want))) {
            ok = Fail(KIV_ERR_WRITE);
        } else {
            done += static_cast<long long>(want);
            if (progress) {
                progress->OnProgress(done, &cancel);
                if (cancel)
                    ok = Fail(KIV_ERR_CANCELED);
            }
        }
    }
    std::fclose(file);
    if (progress)
        progress->OnCompleteFile(lastErr);
    if (!ok)
        return 0;
    current->uncompressedSize = size;
    current->compressedSize = size;
    if (current->fileTime)
        out->SetFileTime(static_cast<long>(current->fileTime));
    return 1;
}

int CKivUnFolder::ExtractCurrentFileTo(const wchar_t* path)
{
    return Kiv_ExtractEntryToFile(*this, current, lastErr, progress, path);
}

int CKivUnFolder::ExtractCurrentFileToPath(const wchar_t* target, const wchar_t* name)
{
    return Kiv_ExtractEntryToFolder(*this, current, lastErr, progress, target, name);
}

int CKivUnFolder::ExtractAll(const wchar_t* target)
{
    return Kiv_ExtractAll(*this, progress, current, lastErr, target);
}

int CKivUnFolder::Extract(const unsigned* indexes, unsigned count, const wchar_t* target)
{
    return Kiv_Extract(*this, progress, current, lastErr, indexes, count, target);
}
