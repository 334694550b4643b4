/*
 * Opens an archive for a command, hands the password or user key to the reader, looks entries up
 * and extracts them, and turns error codes into lines on standard error. Open comes first: it sets
 * the path, the open error and the key flag that the later reports read. ExtractEntry hands back a
 * bare code; ReportEntry words it for the entry at hand, starting from the general text of
 * Tool_ErrorText, and the lines are printed by Tool_Report. An archive can open and still have a
 * damaged list, which is why the open error is kept apart from the result of Open.
 */
#include "ToolArchive.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <wx/string.h>

#include "ToolSecrets.h"
#include "ToolText.h"

bool g_toolDebug = false;

namespace {

// 2,147,483,648 bytes, which is 2 GiB. ReportEntry compares against it to choose its wording; the
// limit is not enforced here.
const long long kEntrySizeLimit = 0x80000000LL;

// Works on its own copy. Stored names and command-line arguments both pass through it, so
// "a\b.jpg" and "a/b.jpg" compare equal in ResolveEntry.
std::string ToSlashes(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

// Folds A to Z only. Bytes from 0x80 up must be identical, so "A.JPG" equals "a.jpg" while two
// accented letters that differ in case stay different.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 0x7F may have, hence
        // the unsigned bytes.
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

} // namespace

void Tool_Report(const std::string& file, const std::string& entry, const std::string& message, int code)
{
    std::string line = "zk8tool: ";
    if (!file.empty())
        line += file + ": ";
    if (!entry.empty())
        line += entry + ": ";
    line += message;
    if (g_toolDebug && code != KIV_ERR_NONE)
        line += " (error " + std::to_string(code) + " " + Kiv_ErrorName(code) + ")";
    // Escaping the finished line covers names taken from the archive as well as the message, so a
    // line break in an entry name cannot start a second line.
    std::fprintf(stderr, "%s\n", Tool_Printable(line).c_str());
}

// The text is never empty. A code of KIV_ERR_NONE or one not listed gives plain "failed", so a
// failure that left no code can still be reported.
std::string Tool_ErrorText(int code)
{
    switch (code) {
    case KIV_ERR_NONE: return "failed";
    case KIV_ERR_OPEN_ARCHIVE: return "cannot open the archive";
    case KIV_ERR_READ_SIGNATURE: return "cannot read the archive";
    case KIV_ERR_READ_LOCAL_HEADER: return "damaged archive: no readable local header where the entry should be";
    case KIV_ERR_BAD_FILE_NAME: return "damaged archive: an entry name is too long or empty";
    case KIV_ERR_READ_FILE_NAME: return "damaged archive: an entry name cannot be read";
    case KIV_ERR_ALLOC_EXTRA_FIELD:
    case KIV_ERR_ALLOC_CENTRAL_DIR:
    case KIV_ERR_ALLOC_COMMENT: return "out of memory";
    case KIV_ERR_READ_EXTRA_FIELD: return "damaged archive: an extra field cannot be read";
    case KIV_ERR_READ_CENTRAL_DIR: return "damaged archive: the central directory cannot be read";
    case KIV_ERR_READ_END_OF_CENTRAL_DIR: return "damaged archive: the end of the central directory cannot be read";
    case KIV_ERR_READ_DATA: return "damaged: the data cannot be read";
    case KIV_ERR_INFLATE: return "damaged: the compressed data is corrupt";
    case KIV_ERR_CANCELED: return "cancelled";
    case KIV_ERR_CRC: return "damaged: the CRC-32 does not match";
    case KIV_ERR_UNSUPPORTED_METHOD: return "unsupported method";
    case KIV_ERR_PASSWORD_NEEDED: return "needs a password";
    case KIV_ERR_BAD_PASSWORD: return "wrong password";
    case KIV_ERR_WRITE: return "cannot write the output";
    case KIV_ERR_CREATE_FILE:
    case KIV_ERR_OPEN_DEST_FILE: return "cannot create the file";
    case KIV_ERR_INVALID_DEST_PATH: return "unsafe name, not extracted";
    case KIV_ERR_CREATE_FOLDER: return "cannot create the folder";
    case KIV_ERR_SELECT_ENTRY: return "no such entry";
    case KIV_ERR_DAMAGED_ARCHIVE: return "damaged archive";
    case KIV_ERR_NOT_ARCHIVE: return "not an archive";
    case KIV_ERR_UNSUPPORTED: return "uses a version or feature that is not supported";
    case KIV_ERR_READER_FAILED: return "the archive reader crashed, took too long or gave a broken answer";
    default: return "failed";
    }
}

// Several numbers share a name: 2 to 5 are all "reduce", 10 and 18 both "terse". A number outside
// the table keeps its value, so 7 gives "method 7".
std::string Tool_ZipMethodName(unsigned method)
{
    switch (method) {
    case 0: return "stored";
    case 1: return "shrink";
    case 2:
    case 3:
    case 4:
    case 5: return "reduce";
    case 6: return "implode";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 10: return "terse";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 18: return "terse";
    case 19: return "lz77";
    case 93: return "zstd";
    case 95: return "xz";
    case 96: return "jpeg";
    case 97: return "wavpack";
    case 98: return "ppmd";
    case 99: return "aes";
    default: return "method " + std::to_string(method);
    }
}

CToolArchive::~CToolArchive()
{
    man.Close();
}

// True means that entries can be asked for, not that the list is whole: a damaged list leaves its
// code in openError, and callers must still call ReportOpenError.
bool CToolArchive::Open(const std::string& archivePath, const SToolArgs& args, bool secrets)
{
    path = archivePath;
    // The system's own reason for a file that cannot be read.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        Tool_Report(path, "", std::strerror(errno));
        return false;
    }
    ::close(fd);

    std::string password;
    bool havePassword = false;
    SBondEncrUserKey key;
    // Commands that merely list pass false, so they read no secret files and ask for no password.
    if (secrets) {
        std::string error;
        if (args.Has("password-file")) {
            if (!Tool_ReadPasswordFile(args.Get("password-file"), password, error)) {
                Tool_Report(path, "", error);
                return false;
            }
            havePassword = true;
        }
        if (args.Has("key-file")) {
            if (!Tool_ReadKeyFile(args.Get("key-file"), key, error)) {
                Tool_Report(path, "", error);
                return false;
            }
            // Set before the archive kind is known. The places that use it test for ZK8 as well,
            // so a key given with a ZIP has no effect.
            keyGiven = true;
        }
    }

    // The manager opens by wide name and the file layer converts it back the
    // same way, so any name the system gave us reaches the same file.
    const wxString widePath(path.c_str(), *wxConvFileName);
    // Null tells the manager that no password was given, which differs from an empty one read from
    // the file.
    const int opened = man.Open(widePath.wc_str(), havePassword ? password.c_str() : nullptr);
    // Wiped before the result is looked at, so that the failure path does not leave the password
    // in memory either.
    Tool_WipeText(password);
    if (!opened) {
        ReportOpenFailure();
        return false;
    }
    // The manager's code comes first and the reader's fills in when there is none. It is saved now
    // because later extractions make the reader's last error speak of an entry instead.
    openError = man.GetLastError() != KIV_ERR_NONE ? man.GetLastError() : Reader()->GetLastErr();

    if (keyGiven && man.GetKind() == KIV_KIND_ZK8)
        man.SetUserKey(&key);
    // The prompt waits until the archive is open, since that is when its kind and encryption are
    // known. If no password is obtained, Open still succeeds and the failure is left to the
    // entries that need one.
    if (secrets && !havePassword && man.GetKind() == KIV_KIND_ZIP && Reader()->IsEncrypted()) {
        std::string typed;
        if (Tool_PromptPassword(typed))
            Reader()->SetPassword(typed.c_str());
        Tool_WipeText(typed);
    }
    return true;
}

// A kind without a reader (ALZ, NSIS) keeps its kind, which the line names.
void CToolArchive::ReportOpenFailure() const
{
    const int code = man.GetLastError();
    const int kind = man.GetKind();
    if (code == KIV_ERR_UNSUPPORTED && kind != KIV_KIND_UNKNOWN)
        Tool_Report(path, "", std::string(Kiv_KindName(kind)) + " archives are not supported", code);
    else
        Tool_Report(path, "", Tool_ErrorText(code), code);
}

// Gives 0 when there is no list, so loops over the entries simply do not run.
int CToolArchive::GetCount()
{
    CKivFileInfoList* list = man.GetFileList();
    return list ? list->GetCount() : 0;
}

// With three entries, 0 to 2 are valid and -1 or 3 gives null. The callers use the pointer without
// freeing it.
SKivFileInfo* CToolArchive::GetAt(int index)
{
    CKivFileInfoList* list = man.GetFileList();
    if (!list || index < 0 || index >= list->GetCount())
        return nullptr;
    return list->GetAt(index);
}

std::string CToolArchive::EntryName(const SKivFileInfo* entry) const
{
    return ToSlashes(Tool_EntryName(entry, man.GetKind() == KIV_KIND_ZIP));
}

// ReportEntry compares against the "-" returned here to avoid printing it as a method, so both
// places must change together. For ZIP the name comes from storedMethod, not from the method field
// that the plain list prints.
std::string CToolArchive::MethodName(const SKivFileInfo* entry) const
{
    if (man.GetKind() == KIV_KIND_ZIP)
        return Tool_ZipMethodName(entry->storedMethod);
    // libarchive does not tell the method of the kinds it reads.
    return man.GetKind() == KIV_KIND_ZK8 ? "stored" : "-";
}

// An index wins over a name: "12" is entry 12 when the archive has more than 12 entries, and is
// looked up as a name otherwise. The exact pass covers the whole list before case is ignored, so
// an earlier "a.txt" does not take the place of "A.txt". Among equal names the first wins.
int CToolArchive::ResolveEntry(const std::string& argument)
{
    const int count = GetCount();
    int index;
    // The number is written only when parsing succeeds, so the range test has to stand second.
    if (Tool_ParseIndex(argument, index) && index < count)
        return index;
    const std::string wanted = ToSlashes(argument);
    for (int i = 0; i < count; ++i)
        if (EntryName(GetAt(i)) == wanted)
            return i;
    for (int i = 0; i < count; ++i)
        if (SameIgnoringAsciiCase(EntryName(GetAt(i)), wanted))
            return i;
    Tool_Report(path, argument, Tool_ErrorText(KIV_ERR_SELECT_ENTRY), KIV_ERR_SELECT_ENTRY);
    return -1;
}

// Commands call this after their own output, so that whatever could be listed or extracted is
// still delivered.
bool CToolArchive::ReportOpenError() const
{
    if (openError == KIV_ERR_NONE)
        return false;
    Tool_Report(path, "", Tool_ErrorText(openError), openError);
    return true;
}

// The first matching branch decides, and the general text stays when none matches. A ZIP entry
// with method 95 gives "unsupported method: xz". For an encrypted ZK8 entry read with a key, a CRC
// mismatch may come from the key as well as from damage, so the message names both.
void CToolArchive::ReportEntry(const SKivFileInfo* entry, int code) const
{
    const bool zk8 = man.GetKind() == KIV_KIND_ZK8;
    std::string message = Tool_ErrorText(code);
    if (code == KIV_ERR_UNSUPPORTED_METHOD && MethodName(entry) != "-")
        message += ": " + MethodName(entry);
    else if (code == KIV_ERR_UNSUPPORTED && entry->uncompressedSize >= kEntrySizeLimit)
        message = "entries of 2 GiB or more are not supported";
    else if (zk8 && code == KIV_ERR_BAD_PASSWORD)
        message = "needs the book's user key (--key-file)";
    else if (zk8 && code == KIV_ERR_CRC && keyGiven && entry->encrypted)
        message = "wrong key, or damaged: the CRC-32 does not match";
    else if (code == KIV_ERR_PASSWORD_NEEDED)
        message = "needs a password (--password-file)";
    Tool_Report(path, EntryName(entry), message, code);
}

// The error pointer must not be null, as it is written before anything else. The output is left
// open for the caller to close on either result.
int CToolArchive::ExtractEntry(int index, IKivIO* out, int* error)
{
    *error = KIV_ERR_NONE;
    SKivFileInfo* entry = GetAt(index);
    if (!entry) {
        *error = KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    // Readers refuse to extract nothing; an empty entry is checked here.
    if (entry->uncompressedSize == 0) {
        // The CRC-32 of no bytes is 0, so any other stored value means that the entry does not
        // match its record.
        if (entry->crc32 != 0) {
            *error = KIV_ERR_CRC;
            return 0;
        }
        return 1;
    }
    IKivExtractor* reader = Reader();
    // Selecting comes first, and a failed selection skips the extraction, which would otherwise
    // run without the wanted entry being current.
    if (reader->SetCurrentFile(index) && reader->ExtractCurrentFileTo(out))
        return 1;
    *error = reader->GetLastErr();
    return 0;
}

// The entry is looked up before extracting because ReportEntry reads its fields. For an index out
// of range there is no name to print, so the line shows the number.
SKivFileInfo* CToolArchive::ExtractReported(int index, IKivIO* out)
{
    SKivFileInfo* entry = GetAt(index);
    if (!entry) {
        Tool_Report(path, std::to_string(index), Tool_ErrorText(KIV_ERR_SELECT_ENTRY), KIV_ERR_SELECT_ENTRY);
        return nullptr;
    }
    int error = KIV_ERR_NONE;
    if (!ExtractEntry(index, out, &error)) {
        ReportEntry(entry, error);
        return nullptr;
    }
    return entry;
}
