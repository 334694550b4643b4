/*
 * Carries open, select and extract calls to a reader process. CRemoteArchive turns a path into an
 * extractor: CKivUnFolder for a folder, otherwise a CReaderExtractor that takes over the opened
 * descriptors. That extractor keeps descriptors, password and key, so Ready can start a
 * replacement when no reader is running. An entry is selected first; the extraction then passes
 * through Ready to the connection, and its outcome lands in lastErr.
 */
#include "RemoteArchive.h"

#include <cstdlib>
#include <cwchar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>
#include <wx/wxcrt.h>

#include "BondAssert.h"
#include "KivExtractFile.h"
#include "KivUnFolder.h"

namespace {

const int kMaxParts = 999;

// The file at a library path, read-only; -1 when it cannot be opened.
int OpenBookFile(const std::wstring& path)
{
    // Close-on-exec keeps the book from leaking into other programs this process starts; a reader
    // gets the descriptor by being handed it.
    return open(wxString(Kiv_FsPath(path.c_str())).fn_str(), O_RDONLY | O_CLOEXEC);
}

bool IsRegular(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A name ending in ".001" and so on starts a split set: its parts path.001,
// path.002, ... up to the first missing one. Any other name is one file.
std::vector<int> OpenBookParts(const std::wstring& path)
{
    std::vector<int> parts;
    const int first = OpenBookFile(path);
    if (first < 0)
        return parts;
    parts.push_back(first);
    const size_t dot = path.rfind(L'.');
    // The npos test comes first because the comparison offsets the path by dot.
    if (dot == std::wstring::npos || wxStrnicmp(path.c_str() + dot, L".001", 4) != 0)
        return parts;
    const std::wstring stem = path.substr(0, dot + 1);
    const std::wstring digits = path.substr(dot + 1);
    const int width = static_cast<int>(digits.size());
    const int start = static_cast<int>(std::wcstol(digits.c_str(), nullptr, 10));
    // For "book.zip.001" the stem is "book.zip.", width is 3 and start is 1, so the first name
    // tried is "book.zip.002". As n stays below 1 + 999, a set has at most 999 parts, counting the
    // first.
    for (int n = start + 1; n < start + kMaxParts; ++n) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%0*d", width, n);
        const int fd = OpenBookFile(stem + number);
        if (fd < 0)
            break;
        // A folder or device with a part's name ends the set as a missing part would. Its
        // descriptor is not in parts yet, so it is closed here.
        if (!IsRegular(fd)) {
            close(fd);
            break;
        }
        parts.push_back(fd);
    }
    return parts;
}

void CloseAll(std::vector<int>& fds)
{
    for (const int fd : fds)
        close(fd);
    // Emptied so that a second call, such as the destructor's after an explicit Close, does not
    // close numbers that may since belong to other files.
    fds.clear();
}

// The dot is included: "a.zip" gives ".zip". A path without a dot gives an empty string.
std::wstring ExtensionOf(const wchar_t* path)
{
    const wchar_t* dot = std::wcsrchr(path, L'.');
    return dot ? std::wstring(dot) : std::wstring();
}

} // namespace

// ---- CReaderExtractor ----

CReaderExtractor::~CReaderExtractor()
{
    Close();
}

int CReaderExtractor::OpenParts(std::vector<int> bookParts, const std::wstring& bookExtension, const char* text)
{
    // Has to run before the new descriptors are moved in, as it closes whatever parts holds.
    Close();
    parts = std::move(bookParts);
    extension = bookExtension;
    password = text ? text : "";
    if (!connection.Start(parts)) {
        lastErr = KIV_ERR_READER_FAILED;
        return 0;
    }
    SReaderOpen request;
    request.codePage = codePage;
    // The limit counts UTF-8 bytes, not characters, since the cut follows the conversion.
    request.extension = std::string(wxString(extension).utf8_str()).substr(0, kReaderMaxExtension);
    request.password = password;
    if (!connection.Open(request, opened, list, head)) {
        lastErr = KIV_ERR_READER_FAILED;
        return 0;
    }
    // openError keeps the reader's answer to the open, while later extractions overwrite lastErr.
    // An ok answer may still carry an error: the list is then partial and the result is 1.
    openError = opened.error;
    lastErr = opened.error;
    // Makes sure that a refused book leaves a reason even when the reader gave none.
    if (!opened.ok && lastErr == KIV_ERR_NONE)
        lastErr = KIV_ERR_NOT_ARCHIVE;
    return opened.ok ? 1 : 0;
}

void CReaderExtractor::Close()
{
    connection.Stop();
    CloseAll(parts);
    list.Clear();
    head.present = false;
    head.info.Init();
    opened = SReaderOpened();
    // The entry pointer came from list, which was just cleared, so the selection goes with it.
    current = nullptr;
    currentIndex = -1;
    lastErr = KIV_ERR_NONE;
    openError = KIV_ERR_NONE;
}

// Starts a replacement from the stored parts, extension, code page, password and key when no
// reader is running. It reports only true or false; the callers turn false into
// KIV_ERR_READER_FAILED.
bool CReaderExtractor::Ready()
{
    if (connection.IsRunning())
        return true;
    if (parts.empty() || !connection.Start(parts))
        return false;
    SReaderOpen request;
    request.codePage = codePage;
    request.extension = std::string(wxString(extension).utf8_str()).substr(0, kReaderMaxExtension);
    request.password = password;
    if (haveKey && !connection.SendUserKey(key))
        return false;
    // The second answer goes into locals because current was taken from list, and callers may hold
    // the pointer from GetFileList; the first list has to stay as it is.
    SReaderOpened again;
    CKivFileInfoList listAgain;
    SReaderBookHead headAgain;
    if (!connection.Open(request, again, listAgain, headAgain))
        return false;
    // The same book must list the same entries, or indexes mean nothing.
    if (!again.ok || again.count != opened.count) {
        DIAG_ASSERT();
        // Left running, this reader would pass the IsRunning test on the next order and skip the
        // count check.
        connection.Stop();
        return false;
    }
    return true;
}

// Sets pointer and index together. A failed lookup also drops the earlier selection, so a later
// extraction cannot quietly use the old entry.
bool CReaderExtractor::Select(int index)
{
    current = list.EntryAt(index);
    currentIndex = current ? index : -1;
    return current != nullptr;
}

// As the readers in process: an index out of range selects nothing, and the
// extraction that follows fails.
int CReaderExtractor::SetCurrentFile(int index)
{
    Select(index);
    return 1;
}

// A null name is handled like one that is not found: both pass -1 on.
int CReaderExtractor::SetCurrentFile(const char* name)
{
    return SelectNamed(name ? list.FindByFileName(name) : -1);
}

int CReaderExtractor::SetCurrentFile(const wchar_t* name)
{
    return SelectNamed(name ? list.FindByFileName(name) : -1);
}

int CReaderExtractor::SelectNamed(int index)
{
    if (Select(index))
        return 1;
    lastErr = KIV_ERR_SELECT_ENTRY;
    return 0;
}

int CReaderExtractor::ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name)
{
    return Kiv_ExtractEntryToFolder(*this, current, lastErr, progress, folder, name);
}

int CReaderExtractor::ExtractCurrentFileTo(const wchar_t* path)
{
    return Kiv_ExtractEntryToFile(*this, current, lastErr, progress, path);
}

int CReaderExtractor::ExtractCurrentFileTo(IKivIO* out)
{
    return ExtractAs(EReaderOrder::Extract, out);
}

int CReaderExtractor::ExtractProbe(EReaderOrder kind, IKivIO* out)
{
    return ExtractAs(kind, out);
}

// Checks the selection and the output before Ready, so a call that cannot succeed starts no
// reader.
int CReaderExtractor::ExtractAs(EReaderOrder kind, IKivIO* out)
{
    if (!current) {
        lastErr = KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    if (!out) {
        lastErr = KIV_ERR_WRITE;
        return 0;
    }
    int error = KIV_ERR_NONE;
    // False here means the order itself failed; error instead holds what the reader reported about
    // the entry.
    if (!Ready() || !connection.Extract(currentIndex, kind, current, out, progress, error)) {
        lastErr = KIV_ERR_READER_FAILED;
        return 0;
    }
    lastErr = error;
    return error == KIV_ERR_NONE ? 1 : 0;
}

int CReaderExtractor::ExtractCurrentFileInto(int into, uint64_t bound, long long& size, EReaderOrder kind)
{
    size = 0;
    if (!current) {
        lastErr = KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    int error = KIV_ERR_NONE;
    int64_t written = 0;
    if (!Ready() || !connection.ExtractInto(currentIndex, kind, into, bound, written, error)) {
        lastErr = KIV_ERR_READER_FAILED;
        return 0;
    }
    lastErr = error;
    // Set even when error is not KIV_ERR_NONE, so the return value, not the size, tells success.
    size = written;
    return error == KIV_ERR_NONE ? 1 : 0;
}

int CReaderExtractor::ExtractAll(const wchar_t* folder)
{
    return Kiv_ExtractAll(*this, progress, current, lastErr, folder);
}

int CReaderExtractor::Extract(const unsigned* indexes, unsigned count, const wchar_t* folder)
{
    return Kiv_Extract(*this, progress, current, lastErr, indexes, count, folder);
}

void CReaderExtractor::SetPassword(const char* text)
{
    // Stored for the next reader as well; a running one is told at once. Null becomes an empty
    // password.
    password = text ? text : "";
    if (connection.IsRunning())
        connection.SendPassword(password);
}

void CReaderExtractor::SetUserKey(const SBondEncrUserKey& userKey)
{
    key = userKey;
    // Tells Ready to send the key to a replacement before reopening the book.
    haveKey = true;
    if (connection.IsRunning())
        connection.SendUserKey(key);
}

// ---- CRemoteArchive ----

CRemoteArchive::~CRemoteArchive()
{
    Close();
}

int CRemoteArchive::CheckFileFormat(const wchar_t* path, int stop)
{
    if (!path)
        return KIV_KIND_UNKNOWN;
    // Only the named file is opened, even for a ".001" name.
    std::vector<int> parts = {OpenBookFile(path)};
    if (parts[0] < 0)
        return KIV_KIND_UNKNOWN;
    CReaderConnection connection;
    connection.SetStop(stop);
    SReaderOpen request;
    request.kindOnly = true;
    request.extension = std::string(wxString(ExtensionOf(path)).utf8_str()).substr(0, kReaderMaxExtension);
    SReaderOpened opened;
    CKivFileInfoList list;
    SReaderBookHead head;
    const bool answered = connection.Start(parts) && connection.Open(request, opened, list, head);
    // No extractor takes these descriptors over, so they are closed whether or not the reader
    // answered.
    CloseAll(parts);
    return answered && opened.ok ? opened.kind : KIV_KIND_UNKNOWN;
}

int CRemoteArchive::Open(const wchar_t* path, const char* password, int stop)
{
    Close();
    // Close leaves lastError alone. That is why it is reset here, and why the failure paths below
    // can set it before closing.
    lastError = KIV_ERR_NONE;
    if (path && Kiv_IsFolder(path)) {
        CKivUnFolder* folder = new CKivUnFolder();
        extractor.reset(folder);
        kind = KIV_KIND_FOLDER;
        fileSize = 0;
        if (!folder->Open(path)) {
            // Read before Close, which destroys the folder extractor.
            lastError = folder->GetLastErr();
            Close();
            return 0;
        }
        archivePath = path;
        return 1;
    }
    std::vector<int> parts = path ? OpenBookParts(path) : std::vector<int>();
    // A null path ends here too, so path is not null further down.
    if (parts.empty()) {
        DIAG_ASSERT();
        lastError = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    reader = new CReaderExtractor();
    // extractor owns the object; reader is a plain pointer to it for the calls IKivExtractor
    // lacks, and stays null for a folder.
    extractor.reset(reader);
    reader->Connection().SetStop(stop);
    const int opened = reader->OpenParts(std::move(parts), ExtensionOf(path), password);
    // The descriptor is the caller's for the open only.
    reader->Connection().SetStop(-1);
    // Copied now because a failed open destroys the reader below.
    kind = reader->GetKind();
    fileSize = reader->GetFileSize();
    lastError = reader->GetLastErr();
    if (opened) {
        archivePath = path;
        return 1;
    }
    const int keptKind = kind;
    Close();
    // A kind without a reader keeps its kind, for the message.
    kind = keptKind;
    return 0;
}

void CRemoteArchive::Close()
{
    extractor.reset();
    reader = nullptr;
    archivePath.clear();
    fileSize = -1;
    kind = KIV_KIND_UNKNOWN;
    // The indexes refer to the closed book's list and would pick other entries in the next one.
    filesToExtract.clear();
}

CKivFileInfoList* CRemoteArchive::GetFileList()
{
    if (!extractor) {
        DIAG_ASSERT();
        return nullptr;
    }
    return extractor->GetFileList();
}

void CRemoteArchive::SetPassword(const wchar_t* password)
{
    if (!extractor) {
        DIAG_ASSERT();
        return;
    }
    char* narrow = Kiv_Unicode2Ascii(password, 0);
    extractor->SetPassword(narrow);
    // The narrow copy is this method's to free; CReaderExtractor has put the text in its own
    // string.
    std::free(narrow);
}

int CRemoteArchive::SetUserKey(const SBondEncrUserKey* key)
{
    // Both tests are needed: a failed Open can leave kind at KIV_KIND_ZK8 with no reader.
    if (!reader || kind != KIV_KIND_ZK8 || !key) {
        DIAG_ASSERT();
        return 0;
    }
    reader->SetUserKey(*key);
    return 1;
}

int CRemoteArchive::SetProgress(IKivProgress* progress)
{
    if (!extractor) {
        DIAG_ASSERT();
        return 0;
    }
    return extractor->SetProgress(progress);
}

const SReaderBookHead* CRemoteArchive::GetBookHead() const
{
    return reader ? reader->GetBookHead() : nullptr;
}

long long CRemoteArchive::GetTotFileSizeToExtract()
{
    return Kiv_SelectionSize(extractor.get(), filesToExtract);
}

// Works on the indexes gathered beforehand with AddFile2Extract.
int CRemoteArchive::ExtractTo(const wchar_t* folder)
{
    return Kiv_ExtractSelection(extractor.get(), filesToExtract, folder);
}
