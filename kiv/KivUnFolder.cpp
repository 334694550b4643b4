/*
 * Presents the picture files of one directory as the entries of an archive. Open collects the
 * names that pass the picture test with their size and time, sorts them and makes fileList records
 * of them; ExtractEntry rebuilds the path from the stored folder and the current record's name and
 * copies the file out in blocks. No file stays open in between, so the size is taken anew at
 * extraction and written back to the record once the copy has succeeded.
 */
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
    // S_ISREG turns down a sub-folder or device even when its name looks like a picture; stat
    // follows links, so a link to a regular file passes.
    return stat(wxString(path).fn_str(), info) == 0 && S_ISREG(info->st_mode);
}

} // namespace

CKivUnFolder::CKivUnFolder() = default;

CKivUnFolder::~CKivUnFolder()
{
    Close();
}

void CKivUnFolder::Close()
{
    Forget();
    folder.clear();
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
        // The name tests come before the stat, and a file that has gone since the listing is left
        // out without failing Open.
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

int CKivUnFolder::ExtractEntry(IKivIO* out)
{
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
    if (!StartEntry()) {
        std::fclose(file);
        return 0;
    }
    // The copy is bound to the size just read: a file that grows is cut there, one that shrinks
    // fails the fread test. 600 KiB goes as 256, 256 and 88 KiB.
    const long long size = info.st_size;
    // The loop stops on a failure only if Fail returns 0, since ok takes its value.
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
            ok = EntryProgress(done);
        }
    }
    std::fclose(file);
    // Pairs with StartEntry after a failed copy too; the record's sizes change only on success.
    CompleteEntry();
    if (!ok)
        return 0;
    current->uncompressedSize = size;
    current->compressedSize = size;
    return 1;
}
