/*
 * Carries out selection, extraction and progress reports for the format readers. A batch goes
 * through ExtractBatchEntry, ExtractCurrentFileToPath and the two forms of ExtractCurrentFileTo
 * down to the derived class's ExtractEntry, each layer adding its own checks. They share current,
 * lastErr and started; the last two are reset at the start of each extraction, so after a batch
 * lastErr tells only of the last entry tried.
 */
#include "KivReader.h"

#include <cwchar>
#include <string>

#include "BondAssert.h"
#include "KivExtractFile.h"
#include "KivIOStdio.h"

namespace {

const size_t kFolderPathMax = 300;
const int kDestPathMax = 600;

} // namespace

CKivReader::CKivReader()
    : current(nullptr), lastErr(KIV_ERR_NONE), codePage(0), progress(nullptr), started(0)
{
}

CKivReader::~CKivReader() = default;

void CKivReader::Forget()
{
    fileList.Clear();
    current = nullptr;
    lastErr = KIV_ERR_NONE;
    progress = nullptr;
    started = 0;
}

int CKivReader::SetProgress(IKivProgress* follower)
{
    progress = follower;
    return 1;
}

int CKivReader::Fail(int code)
{
    DIAG_ASSERT();
    lastErr = code;
    return 0;
}

// Fail must come first, since CompleteEntry reports whatever lastErr holds.
int CKivReader::Refuse(int code)
{
    Fail(code);
    CompleteEntry();
    return 0;
}

// started is set before the follower is asked, so that a cancelled start also counts as told and
// the file form adds no completion call for it.
int CKivReader::StartEntry()
{
    started = 1;
    int cancel = 0;
    if (progress)
        progress->OnStartFile(current, &cancel);
    if (cancel)
        lastErr = KIV_ERR_CANCELED;
    return cancel ? 0 : 1;
}

int CKivReader::EntryProgress(long long done)
{
    int cancel = 0;
    if (progress)
        progress->OnProgress(done, &cancel);
    if (cancel)
        lastErr = KIV_ERR_CANCELED;
    return cancel ? 0 : 1;
}

void CKivReader::CompleteEntry()
{
    if (progress)
        progress->OnCompleteFile(lastErr);
}

// ---- Selection ----

SKivFileInfo* CKivReader::EntryNamed(const char* name, int* error)
{
    *error = KIV_ERR_SELECT_ENTRY;
    return fileList.EntryAt(fileList.FindByFileName(name));
}

SKivFileInfo* CKivReader::EntryNamed(const wchar_t* name, int* error)
{
    *error = KIV_ERR_SELECT_ENTRY;
    return fileList.EntryAt(fileList.FindByFileName(name));
}

int CKivReader::SetCurrentFile(int index)
{
    current = fileList.EntryAt(index);
    return 1;
}

// current is replaced even when the name is not found, so an old selection cannot be extracted by
// mistake.
int CKivReader::SetCurrentFile(const char* name)
{
    int error = KIV_ERR_SELECT_ENTRY;
    current = name ? EntryNamed(name, &error) : nullptr;
    return current ? 1 : Fail(error);
}

int CKivReader::SetCurrentFile(const wchar_t* name)
{
    int error = KIV_ERR_SELECT_ENTRY;
    current = name ? EntryNamed(name, &error) : nullptr;
    return current ? 1 : Fail(error);
}

// ---- Extraction ----

int CKivReader::ExtractCurrentFileTo(IKivIO* out)
{
    lastErr = KIV_ERR_NONE;
    started = 0;
    if (!current)
        return Fail(KIV_ERR_SELECT_ENTRY);
    if (!out)
        return Fail(KIV_ERR_WRITE);
    const int ok = ExtractEntry(out);
    if (ok && current->fileTime)
        out->SetFileTime(static_cast<long>(current->fileTime));
    return ok;
}

// Every entry asked for ends with a completion call, whatever stopped it,
// unless the progress object cancelled its start.
int CKivReader::ExtractCurrentFileTo(const wchar_t* path)
{
    lastErr = KIV_ERR_NONE;
    started = 0;
    if (!current)
        return Fail(KIV_ERR_SELECT_ENTRY);
    if (!path || !*path)
        return Refuse(KIV_ERR_INVALID_DEST_PATH);
    if (current->IsFolder())
        return ExtractFolderEntry(path);
    // Comes before the file is opened, because opening would already replace what is at the path.
    if (!CheckEntryForFile()) {
        CompleteEntry();
        return 0;
    }
    CKivStdFileIO file(2048);
    if (!Kiv_OpenFileToReplace(file, path))
        return Refuse(KIV_ERR_CREATE_FILE);
    int ok = ExtractCurrentFileTo(static_cast<IKivIO*>(&file));
    file.Close();
    if (!ok && lastErr == KIV_ERR_NONE) {
        // Nothing to extract: the empty file is the entry.
        ok = 1;
    } else if (!ok && !started) {
        // The entry failed before StartEntry ran, so nobody has told the follower of its end yet.
        // Once started, that is left to ExtractEntry.
        CompleteEntry();
    }
    return ok;
}

int CKivReader::ExtractFolderEntry(const wchar_t* path)
{
    std::wstring folder(path);
    if (Kiv_TailChar(path) != L'\\')
        folder += L'\\';
    // The count includes the terminating null: 299 characters with the trailing backslash pass,
    // 300 are refused.
    if (folder.size() + 1 > kFolderPathMax)
        return Refuse(KIV_ERR_INVALID_DEST_PATH);
    if (!Kiv_DigPath(folder.c_str()))
        return Refuse(KIV_ERR_CREATE_FOLDER);
    CompleteEntry();
    return 1;
}

int CKivReader::ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name)
{
    lastErr = KIV_ERR_NONE;
    started = 0;
    if (!current)
        return Fail(KIV_ERR_SELECT_ENTRY);
    if (!folder || !*folder)
        return Refuse(KIV_ERR_INVALID_DEST_PATH);
    // The wide name as stored: going through the 8-bit name would garble
    // characters beyond Latin-1, and could even turn them into separators.
    // It must stay inside the folder however its separators are read.
    const wchar_t* leaf = name ? name : current->fileNameW;
    wchar_t dest[kDestPathMax];
    // The order matters: the name is checked before it is joined to the folder, and folders are
    // made last, so a refused name or path leaves nothing on disk.
    if (!Kiv_IsSafeEntryName(leaf) || !Kiv_AddPath(dest, kDestPathMax, folder, leaf) ||
        !Kiv_CheckValidDestPath(dest) || !Kiv_MakeFoldersBeneath(folder, leaf))
        return Refuse(KIV_ERR_INVALID_DEST_PATH);
    return ExtractCurrentFileTo(static_cast<const wchar_t*>(dest));
}

// ---- Batches ----

int CKivReader::ExtractBatchEntry(const wchar_t* folder, int* cancel)
{
    // A failed entry is reported but does not end the batch, not even one cancelled through
    // StartEntry or EntryProgress; only OnCheckCancel stops it. The name is empty when the index
    // selected nothing.
    if (!ExtractCurrentFileToPath(folder, nullptr) && progress) {
        const wchar_t* name = current && current->fileNameW ? current->fileNameW : L"";
        progress->OnError(lastErr, name, 0);
    }
    if (progress)
        progress->OnCheckCancel(cancel);
    if (*cancel) {
        lastErr = KIV_ERR_CANCELED;
        return 0;
    }
    return 1;
}

int CKivReader::ExtractAll(const wchar_t* folder)
{
    int cancel = 0;
    for (int i = 0; i < fileList.GetCount(); ++i) {
        SetCurrentFile(i);
        if (!ExtractBatchEntry(folder, &cancel))
            return 0;
    }
    return 1;
}

int CKivReader::Extract(const unsigned* indexes, unsigned count, const wchar_t* folder)
{
    if (!indexes && count)
        return Fail(KIV_ERR_SELECT_ENTRY);
    int cancel = 0;
    for (unsigned i = 0; i < count; ++i) {
        // An index too large for an int becomes -1, which selects nothing, so it fails as its own
        // entry and the rest still run.
        SetCurrentFile(indexes[i] > 0x7FFFFFFFu ? -1 : static_cast<int>(indexes[i]));
        if (!ExtractBatchEntry(folder, &cancel))
            return 0;
    }
    return 1;
}
