#include "KivUnArchive.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include <clocale>

#include <archive.h>
#include <archive_entry.h>
#include <wx/string.h>

#include "BondAssert.h"
#include "KivIOStdio.h"

struct SKivArchiveSource
{
    IKivIO* io = nullptr;
    // What the read callback hands to libarchive: `block`, or in large mode
    // `window`, up to kLargeBlock bytes from where it stands.
    unsigned char block[32768];
    bool large = false;
    std::vector<unsigned char> window;
    // What libarchive hands back: an entry's data.
    unsigned char data[32768];
};

namespace {

// An entry may make at most this many bytes per byte of the archive, unless
// it stays under kBombFloor: beyond both it is taken for a decompression bomb.
const long long kMaxRatio = 1032;
const long long kBombFloor = 1LL << 30;
const long long kSlack = 1024;
const long long kMaxEntrySize = 0x7FFFFFFF;
// Beyond this many entries a listing is taken for a damaged or hostile one.
const int kMaxEntries = 1000000;
const int kMaxParts = 999;
// Entries of a solid archive kept for going back: a few pages, none large.
const size_t kRecentEntries = 3;
const long long kRecentMaxSize = 64LL << 20;
// libarchive 3.6.2 misreads a 7z PPMd stream whose symbol straddles the end
// of a block the read callback handed it. A failed 7z entry is read again in
// blocks this large, which hold a page's whole packed stream.
const long long kLargeBlock = 64LL << 20;

la_ssize_t ReadSource(struct archive*, void* data, const void** buffer)
{
    SKivArchiveSource* source = static_cast<SKivArchiveSource*>(data);
    const long long left = source->io->GetSize() - source->io->GetPos();
    if (left <= 0)
        return 0;
    const long long most = source->large ? kLargeBlock : (long long)sizeof source->block;
    const unsigned n = (unsigned)(left < most ? left : most);
    unsigned char* into = source->block;
    if (source->large) {
        source->window.resize(n);
        into = source->window.data();
    }
    if (!source->io->Read(into, n))
        return -1;
    *buffer = into;
    return n;
}

la_int64_t SeekSource(struct archive*, void* data, la_int64_t offset, int whence)
{
    SKivArchiveSource* source = static_cast<SKivArchiveSource*>(data);
    const unsigned origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    const long long at = source->io->SetPos(offset, origin);
    return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t SkipSource(struct archive*, void* data, la_int64_t request)
{
    SKivArchiveSource* source = static_cast<SKivArchiveSource*>(data);
    const long long from = source->io->GetPos();
    const long long left = source->io->GetSize() - from;
    const long long n = request < left ? request : left;
    if (n <= 0)
        return 0;
    return source->io->SetPos(from + n, 0) - from;
}

// Made once, from the locale files: a confined process makes it before it
// loses the file system (PrepareNames).
locale_t Utf8Locale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8;
}

// libarchive turns names into the calling thread's multibyte encoding and
// back; under C (the tools' locale) a name outside ASCII comes out empty.
// Every call into it runs under a UTF-8 locale instead, on this thread only.
class CUtf8Names
{
public:
    CUtf8Names() : previous(Utf8Locale() ? uselocale(Utf8Locale()) : nullptr) {}
    ~CUtf8Names()
    {
        if (previous)
            uselocale(previous);
    }
    CUtf8Names(const CUtf8Names&) = delete;
    CUtf8Names& operator=(const CUtf8Names&) = delete;

private:
    locale_t previous;
};

bool Contains(const char* text, const char* part)
{
    return text && std::strstr(text, part);
}

// A name as libarchive gives it: UTF-8 where the format says how its names
// are encoded, else the stored bytes, read as UTF-8 when they are valid and
// as Latin-1 otherwise.
wxString EntryName(struct archive_entry* entry)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return wxString::FromUTF8(utf8);
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        return wxString();
    wxString name = wxString::FromUTF8(raw);
    if (name.empty() && *raw)
        name = wxString::From8BitData(raw);
    return name;
}

// Gives an entry its names; an empty name gives empty strings, never null.
int NameEntry(SKivFileInfo* entry, const wxString& name)
{
    if (!name.empty() && entry->SetFileName(name.wc_str(), 0))
        return 1;
    entry->Clear();
    entry->fileName = static_cast<char*>(std::calloc(1, 1));
    entry->fileNameW = static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
    return entry->fileName && entry->fileNameW;
}

std::string FsName(const std::wstring& path)
{
    return std::string(wxString(Kiv_FsPath(path.c_str())).fn_str());
}

// The 8-bit name with the library's separator, for comparing with the ZIP
// reader's names.
std::string Backslashed(const char* name)
{
    std::string text = name ? name : "";
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// The kinds comic books come in, and the filters libarchive decodes with a
// library of its own. Any other reader is hostile input's way into code no
// book needs; a filter without its library would run an outside program.
int SupportBookKinds(struct archive* handle, bool zipOnly)
{
    if (zipOnly)
        return archive_read_support_format_zip_seekable(handle) == ARCHIVE_OK;
    int (*const formats[])(struct archive*) = {
        archive_read_support_format_7zip, archive_read_support_format_rar,     archive_read_support_format_rar5,
        archive_read_support_format_tar,  archive_read_support_format_lha,     archive_read_support_format_cab,
        archive_read_support_format_iso9660, archive_read_support_format_zip,
    };
    for (auto support : formats)
        if (support(handle) != ARCHIVE_OK)
            return 0;
    struct SFilter
    {
        int (*support)(struct archive*);
        const char* (*library)();
    };
    const SFilter filters[] = {
        {archive_read_support_filter_gzip, archive_zlib_version},
        {archive_read_support_filter_bzip2, archive_bzlib_version},
        {archive_read_support_filter_xz, archive_liblzma_version},
        {archive_read_support_filter_lzma, archive_liblzma_version},
        {archive_read_support_filter_zstd, archive_libzstd_version},
    };
    // ARCHIVE_WARN is libarchive saying it fell back to a program.
    for (const SFilter& filter : filters)
        if (filter.library() && filter.support(handle) != ARCHIVE_OK)
            return 0;
    return 1;
}

} // namespace

void CKivUnArchive::PrepareNames()
{
    Utf8Locale();
}

CKivUnArchive::CKivUnArchive()
    : encrypted(0), solid(0), sevenZip(0), source(new SKivArchiveSource), ownsIo(1), partsSize(0), handle(nullptr),
      headersRead(0), dataPending(0), zipOnly(0)
{
}

CKivUnArchive::~CKivUnArchive()
{
    Close();
    delete source;
}

void CKivUnArchive::Close()
{
    End();
    if (ownsIo)
        delete source->io;
    source->io = nullptr;
    parts.clear();
    partsSize = 0;
    Forget();
    states.clear();
    recent.clear();
    encrypted = 0;
    solid = 0;
    sevenZip = 0;
}

void CKivUnArchive::SetPassword(const char* text)
{
    password = text ? text : "";
}

int CKivUnArchive::Open(const char* path)
{
    Close();
    CKivStdFileIO* file = new CKivStdFileIO(2048);
    return ListFile(file, path && file->OpenFileToRead(path));
}

int CKivUnArchive::Open(const wchar_t* path)
{
    Close();
    CKivStdFileIO* file = new CKivStdFileIO(2048);
    return ListFile(file, path && file->OpenFileToRead(path));
}

// Takes the archive's file, opened or not.
int CKivUnArchive::ListFile(CKivStdFileIO* file, bool opened)
{
    if (!opened) {
        delete file;
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    source->io = file;
    return List();
}

int CKivUnArchive::OpenStream(IKivIO* stream)
{
    Close();
    if (!stream) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    source->io = stream;
    return List();
}

int CKivUnArchive::OpenParts(const wchar_t* path)
{
    Close();
    std::wstring first = path ? path : L"";
    const size_t dot = first.rfind(L'.');
    if (dot == std::wstring::npos) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    const std::wstring stem = first.substr(0, dot + 1);
    const std::wstring digits = first.substr(dot + 1);
    const int width = static_cast<int>(digits.size());
    const int start = static_cast<int>(std::wcstol(digits.c_str(), nullptr, 10));
    for (int n = start; n < start + kMaxParts; ++n) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%0*d", width, n);
        const std::wstring part = stem + number;
        CKivStdFileIO file(2048);
        if (!Kiv_IsFile(part.c_str()) || !file.OpenFileToRead(part.c_str()))
            break;
        partsSize += file.GetSize();
        parts.push_back(FsName(part));
    }
    if (parts.empty()) {
        DIAG_ASSERT();
        lastErr = KIV_ERR_OPEN_ARCHIVE;
        return 0;
    }
    return List();
}

long long CKivUnArchive::ArchiveSize() const
{
    return parts.empty() ? (source->io ? source->io->GetSize() : 0) : partsSize;
}

// A fresh handle standing before the first header, read in large blocks when
// `large` is set.
int CKivUnArchive::Begin(bool large)
{
    End();
    source->large = large;
    handle = archive_read_new();
    if (!handle) {
        DIAG_ASSERT();
        return 0;
    }
    if (!SupportBookKinds(handle, zipOnly)) {
        DIAG_ASSERT();
        End();
        return 0;
    }
    if (!password.empty())
        archive_read_add_passphrase(handle, password.c_str());
    int result;
    if (parts.empty()) {
        if (!source->io) {
            End();
            return 0;
        }
        source->io->SetPos(0, 0);
        archive_read_set_read_callback(handle, ReadSource);
        archive_read_set_seek_callback(handle, SeekSource);
        archive_read_set_skip_callback(handle, SkipSource);
        archive_read_set_callback_data(handle, source);
        result = archive_read_open1(handle);
    } else {
        std::vector<const char*> names;
        for (const std::string& part : parts)
            names.push_back(part.c_str());
        names.push_back(nullptr);
        result = archive_read_open_filenames(handle, names.data(), 65536);
    }
    if (result != ARCHIVE_OK) {
        DIAG_ASSERT();
        End();
        return 0;
    }
    headersRead = 0;
    dataPending = 0;
    return 1;
}

void CKivUnArchive::End()
{
    if (handle)
        archive_read_free(handle);
    handle = nullptr;
    source->large = false;
    std::vector<unsigned char>().swap(source->window);
    headersRead = 0;
    dataPending = 0;
}

// Reads every header once. A header that breaks off ends the list with the
// entries read so far and the cause's code.
int CKivUnArchive::List()
{
    const CUtf8Names names;
    if (!Begin())
        return Fail(KIV_ERR_NOT_ARCHIVE);
    for (;;) {
        struct archive_entry* header = nullptr;
        const int result = archive_read_next_header(handle, &header);
        if (result == ARCHIVE_EOF)
            break;
        if (result < ARCHIVE_WARN) {
            const int code = DataError(nullptr);
            End();
            return Fail(code);
        }
        if (fileList.GetCount() >= kMaxEntries) {
            End();
            return Fail(KIV_ERR_DAMAGED_ARCHIVE);
        }
        if (headersRead == 0) {
            const int format = archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK;
            sevenZip = format == ARCHIVE_FORMAT_7ZIP;
            solid = sevenZip || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
        }
        // States go by header, so that an entry's filePos finds its own.
        SEntryState state;
        state.header = headersRead++;
        state.sizeKnown = archive_entry_size_is_set(header) ? 1 : 0;
        state.link = archive_entry_filetype(header) == AE_IFLNK || archive_entry_hardlink(header) ? 1 : 0;
        states.push_back(state);
        // The root folder of an image says nothing about its contents.
        const char* path = archive_entry_pathname(header);
        if (path && (std::strcmp(path, ".") == 0 || std::strcmp(path, "./") == 0))
            continue;

        SKivFileInfo* entry = new SKivFileInfo;
        if (!NameEntry(entry, EntryName(header))) {
            entry->Clear();
            delete entry;
            End();
            return Fail(KIV_ERR_BAD_FILE_NAME);
        }
        entry->uncompressedSize = state.sizeKnown ? archive_entry_size(header) : 0;
        if (entry->uncompressedSize < 0)
            entry->uncompressedSize = 0;
        entry->fileTime = archive_entry_mtime_is_set(header) ? archive_entry_mtime(header) : 0;
        entry->filePos = state.header;
        if (archive_entry_filetype(header) == AE_IFDIR) {
            // A folder's size is that of its record, not content.
            entry->attributes |= KIV_ATTR_FOLDER;
            entry->uncompressedSize = 0;
        }
        if (archive_entry_is_encrypted(header)) {
            entry->encrypted = 1;
            encrypted = 1;
        }
        fileList.Add(entry);
    }
    End();
    return 1;
}

int CKivUnArchive::CurrentState(SEntryState* state) const
{
    if (!current)
        return 0;
    const int header = static_cast<int>(current->filePos);
    if (header < 0 || header >= static_cast<int>(states.size()))
        return 0;
    *state = states[header];
    return 1;
}

// Puts the handle before the data of header `header`: reads on when it lies
// ahead, else starts again from the beginning.
int CKivUnArchive::MoveTo(int header)
{
    if (handle && dataPending && headersRead - 1 == header)
        return 1;
    if (!handle || headersRead > header) {
        if (!Begin())
            return Fail(KIV_ERR_DAMAGED_ARCHIVE);
    }
    while (headersRead <= header) {
        struct archive_entry* entry = nullptr;
        const int result = archive_read_next_header(handle, &entry);
        if (result == ARCHIVE_EOF) {
            End();
            return Fail(KIV_ERR_DAMAGED_ARCHIVE);
        }
        if (result < ARCHIVE_WARN) {
            const int code = DataError(nullptr);
            End();
            return Fail(code);
        }
        ++headersRead;
        dataPending = 1;
    }
    return 1;
}

// The code for libarchive's last failure, read from its message where its
// numbers do not tell the causes apart.
int CKivUnArchive::DataError(const SKivFileInfo* entry)
{
    const char* message = handle ? archive_error_string(handle) : nullptr;
    const bool unsupported = Contains(message, "not supported") || Contains(message, "nsupported") ||
                             Contains(message, "unavailable") || Contains(message, "Unknown codec") ||
                             Contains(message, "Unexpected codec");
    const bool passphrase = Contains(message, "assphrase");
    const bool secret = (entry && entry->encrypted) || passphrase || Contains(message, "ncrypt");
    // Data libarchive cannot decrypt at all is no fault of the password.
    if (secret && unsupported && !passphrase)
        return KIV_ERR_UNSUPPORTED;
    if (secret && password.empty())
        return KIV_ERR_PASSWORD_NEEDED;
    // Only libarchive's own password check says the password is wrong: any
    // other failure after decryption is reported as what it is.
    if (secret && passphrase)
        return KIV_ERR_BAD_PASSWORD;
    if (unsupported)
        return KIV_ERR_UNSUPPORTED_METHOD;
    if (Contains(message, "CRC") || Contains(message, "crc") || Contains(message, "hecksum"))
        return KIV_ERR_CRC;
    if (Contains(message, "ecompress") || Contains(message, "ecoding"))
        return KIV_ERR_INFLATE;
    return KIV_ERR_DAMAGED_ARCHIVE;
}

int CKivUnArchive::ExtractEntry(IKivIO* out)
{
    const CUtf8Names names;
    SEntryState state;
    if (!CurrentState(&state))
        return Fail(KIV_ERR_SELECT_ENTRY);
    if (state.link)
        return Fail(KIV_ERR_UNSUPPORTED);
    if (state.sizeKnown && current->uncompressedSize == 0)
        return 0;
    // The output is sized with an int.
    if (current->uncompressedSize > kMaxEntrySize)
        return Fail(KIV_ERR_UNSUPPORTED);
    const bool behind = !handle || headersRead - (dataPending ? 1 : 0) > state.header;
    if (solid && behind && FromRecent(out, state.header))
        return 1;
    if (!MoveTo(state.header))
        return 0;
    // Going back in a solid archive starts it again from the beginning, so
    // its pages are kept, which needs their bytes: a page bound for a stream
    // that sends them on (the reader process's) goes through memory.
    const bool keepable = solid && typeid(*out) != typeid(CKivMemIO) && state.sizeKnown &&
                          current->uncompressedSize <= kRecentMaxSize;
    if (keepable) {
        CKivMemIO memory;
        if (!ReadEntry(&memory, state))
            return 0;
        KeepRecent(&memory, state.header);
        return CopyOut(memory, out);
    }
    const int ok = ReadEntry(out, state);
    if (ok && solid)
        KeepRecent(out, state.header);
    return ok;
}

// The bytes read into memory, written to `out`.
int CKivUnArchive::CopyOut(CKivMemIO& memory, IKivIO* out)
{
    const long long size = memory.GetSize();
    if (!out->SetSize(static_cast<int>(size)))
        return Fail(KIV_ERR_WRITE);
    out->SetPos(0, 0);
    if (size > 0 && !out->Write(memory.GetMemBuf(), static_cast<unsigned>(size)))
        return Fail(KIV_ERR_WRITE);
    return 1;
}

int CKivUnArchive::FromRecent(IKivIO* out, int header)
{
    for (const SRecent& kept : recent) {
        if (kept.header != header)
            continue;
        if (!StartEntry())
            return 0;
        int ok = 1;
        if (!out->SetSize(static_cast<int>(kept.bytes.size())))
            ok = Fail(KIV_ERR_WRITE);
        out->SetPos(0, 0);
        if (ok && !out->Write(kept.bytes.data(), static_cast<unsigned>(kept.bytes.size())))
            ok = Fail(KIV_ERR_WRITE);
        if (ok)
            ok = EntryProgress(static_cast<long long>(kept.bytes.size()));
        CompleteEntry();
        return ok;
    }
    return 0;
}

// Only memory destinations, whose bytes can be taken back.
void CKivUnArchive::KeepRecent(IKivIO* out, int header)
{
    if (typeid(*out) != typeid(CKivMemIO))
        return;
    CKivMemIO* memory = static_cast<CKivMemIO*>(out);
    const long long size = memory->GetSize();
    if (!memory->GetMemBuf() || size <= 0 || size > kRecentMaxSize)
        return;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->header == header) {
            recent.erase(it);
            break;
        }
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(memory->GetMemBuf());
    recent.push_back(SRecent{header, std::vector<unsigned char>(bytes, bytes + size)});
    if (recent.size() > kRecentEntries)
        recent.pop_front();
}

// Counts produced bytes against the entry's claim and the bomb bound, and
// reports progress; 0 stops with lastErr set.
int CKivUnArchive::AfterData(long long produced, const SEntryState& state)
{
    const long long bound = state.sizeKnown ? current->uncompressedSize : kMaxEntrySize;
    if (produced > bound || (produced > kBombFloor && produced > ArchiveSize() * kMaxRatio))
        return Fail(KIV_ERR_DAMAGED_ARCHIVE);
    return EntryProgress(produced);
}

int CKivUnArchive::ReadEntry(IKivIO* out, const SEntryState& state)
{
    const long long size = current->uncompressedSize;
    const long long archiveSize = ArchiveSize();
    if (state.sizeKnown && size > kBombFloor && size > archiveSize * kMaxRatio)
        return Fail(KIV_ERR_DAMAGED_ARCHIVE);
    if (!StartEntry())
        return 0;
    const int ok = sevenZip && !zipOnly && parts.empty() ? ReadStaged(out, state) : ReadData(out, state);
    dataPending = 0;
    CompleteEntry();
    return ok;
}

// The entry's data into `out`, the handle standing before it.
int CKivUnArchive::ReadData(IKivIO* out, const SEntryState& state)
{
    const long long size = current->uncompressedSize;
    const long long archiveSize = ArchiveSize();
    int ok;
    // A size the archive's bytes can justify is allocated up front; any other
    // only as the data arrives, so a lying header costs no memory.
    if (!state.sizeKnown || size > archiveSize * kMaxRatio + kSlack) {
        ok = ReadBuffered(out, state);
    } else if (!out->SetSize(static_cast<int>(size))) {
        ok = Fail(KIV_ERR_WRITE);
    } else {
        out->SetPos(0, 0);
        long long produced = 0;
        ok = 1;
        while (ok) {
            const la_ssize_t n = archive_read_data(handle, source->data, sizeof source->data);
            if (n < 0) {
                const int code = DataError(current);
                End();
                ok = Fail(code);
            } else if (n == 0) {
                break;
            } else if (produced + n > size) {
                ok = Fail(KIV_ERR_DAMAGED_ARCHIVE);
            } else if (!out->Write(source->data, static_cast<unsigned>(n))) {
                ok = Fail(KIV_ERR_WRITE);
            } else {
                produced += n;
                ok = AfterData(produced, state);
            }
        }
        if (ok && produced != size)
            ok = Fail(KIV_ERR_DAMAGED_ARCHIVE);
    }
    return ok;
}

// A 7z entry's data, read once more in large blocks when it fails on it.
// Into memory first unless `out` is itself a memory stream, whose bytes can
// be written again: nothing of a failed try reaches a stream that sends its
// bytes on.
int CKivUnArchive::ReadStaged(IKivIO* out, const SEntryState& state)
{
    const bool rewritable = typeid(*out) == typeid(CKivMemIO);
    CKivMemIO staged;
    IKivIO* into = rewritable ? out : &staged;
    int ok = ReadData(into, state);
    if (!ok && RereadInLargeBlocks(state))
        ok = ReadData(into, state);
    if (!ok || rewritable)
        return ok;
    return CopyOut(staged, out);
}

// Puts a fresh handle, reading in large blocks, before the data of the entry
// that failed on it; 0 when the failure is not one to read again (lastErr
// kept), or when the handle cannot get there.
int CKivUnArchive::RereadInLargeBlocks(const SEntryState& state)
{
    const bool dataFault = lastErr == KIV_ERR_DAMAGED_ARCHIVE || lastErr == KIV_ERR_INFLATE || lastErr == KIV_ERR_CRC;
    if (!dataFault)
        return 0;
    const int fault = lastErr;
    if (!Begin(true)) {
        lastErr = fault;
        return 0;
    }
    lastErr = KIV_ERR_NONE;
    return MoveTo(state.header);
}

// Collects the data first and sizes the output to what arrived.
int CKivUnArchive::ReadBuffered(IKivIO* out, const SEntryState& state)
{
    std::vector<unsigned char> data;
    for (;;) {
        const la_ssize_t n = archive_read_data(handle, source->data, sizeof source->data);
        if (n < 0) {
            const int code = DataError(current);
            End();
            return Fail(code);
        }
        if (n == 0)
            break;
        data.insert(data.end(), source->data, source->data + n);
        if (!AfterData(static_cast<long long>(data.size()), state))
            return 0;
    }
    if (state.sizeKnown && static_cast<long long>(data.size()) != current->uncompressedSize)
        return Fail(KIV_ERR_DAMAGED_ARCHIVE);
    if (data.empty())
        return 0;
    if (!out->SetSize(static_cast<int>(data.size())))
        return Fail(KIV_ERR_WRITE);
    out->SetPos(0, 0);
    if (!out->Write(data.data(), static_cast<unsigned>(data.size())))
        return Fail(KIV_ERR_WRITE);
    return 1;
}

int CKivUnArchive::CheckEntryForFile()
{
    SEntryState state;
    if (!CurrentState(&state))
        return Fail(KIV_ERR_SELECT_ENTRY);
    return state.link ? Fail(KIV_ERR_UNSUPPORTED) : 1;
}

int CKivUnArchive::ExtractZipEntry(IKivIO* zip, SKivFileInfo* entry, int occurrence, const char* password,
                                   IKivIO* out, IKivProgress* progress, int* error)
{
    *error = KIV_ERR_NONE;
    const CUtf8Names names;
    CKivUnArchive reader;
    reader.ownsIo = 0;
    reader.zipOnly = 1;
    reader.source->io = zip;
    reader.password = password ? password : "";
    reader.progress = progress;
    reader.current = entry;
    const long long start = zip ? zip->GetPos() : 0;
    if (!zip || !entry || !entry->fileName || !reader.Begin()) {
        *error = KIV_ERR_UNSUPPORTED_METHOD;
        return 0;
    }
    const std::string wanted = entry->fileName;
    int seen = 0;
    int ok = 0;
    for (;;) {
        struct archive_entry* header = nullptr;
        const int result = archive_read_next_header(reader.handle, &header);
        if (result == ARCHIVE_EOF || result < ARCHIVE_WARN) {
            reader.lastErr = result == ARCHIVE_EOF ? KIV_ERR_UNSUPPORTED_METHOD : reader.DataError(entry);
            break;
        }
        ++reader.headersRead;
        reader.dataPending = 1;
        const char* utf8 = archive_entry_pathname_utf8(header);
        if (Backslashed(archive_entry_pathname(header)) != wanted && (!utf8 || Backslashed(utf8) != wanted))
            continue;
        if (seen++ < occurrence)
            continue;
        // The ZIP reader's record, whose sizes come from the same directory.
        SEntryState state;
        state.header = reader.headersRead - 1;
        state.sizeKnown = 1;
        state.link = 0;
        ok = reader.ReadEntry(out, state);
        break;
    }
    *error = reader.lastErr;
    reader.End();
    zip->SetPos(start, 0);
    return ok;
}
