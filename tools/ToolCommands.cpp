#include "ToolCommands.h"

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include "BondDef_ZK8.h"
#include "BondIOStdio.h"
#include "KivIOStdio.h"
#include "ToolArchive.h"
#include "ToolProgress.h"
#include "ToolText.h"

namespace fs = std::filesystem;

namespace {

const char* MethodName(unsigned method)
{
    switch (method) {
    case BOND_ENCR_NONE: return "none";
    case BOND_ENCR_UUID_XOR: return "uuid";
    case BOND_ENCR_COUNTER_XOR: return "counter";
    case BOND_ENCR_USER_KEY: return "userkey";
    default: return "unknown";
    }
}

bool ProgressWanted(const SToolArgs& args)
{
    return !args.quiet && isatty(fileno(stderr));
}

// Version, scrambling method and book texts straight from the ZK8 header.
bool PrintZK8Header(const std::string& path)
{
    CBondIOStdio io;
    if (!io.OpenFileToRead(path.c_str()))
        return false;
    CBondChunk root;
    if (!root.ReadChunkHeader(&io) || !root.ReadChunkAttr(&io))
        return false;
    unsigned version = 0;
    if (root.GetAttributeDWORD(ZK8_ATTR_VERS, &version))
        std::printf("version\t0x%08x\n", version);
    CBondChunk head;
    SBondFileInfo info;
    GUID guid = {};
    GUID uuid = {};
    CBondEncr encr;
    if (!LoadBondFileInfoFromZK8Head(&io, head, info, guid, uuid, encr))
        return false;
    const unsigned method = static_cast<unsigned>(encr.GetEncrMethod());
    std::printf("method\t%u\t%s\n", method, MethodName(method));
    for (const SToolBookText& t : g_toolBookTexts) {
        const wchar_t* text = info.*(t.field);
        if (text && *text)
            std::printf("%s\t%s\n", t.option, Tool_Utf8FromWide(text).c_str());
    }
    return true;
}

bool WriteAll(FILE* out, const char* bytes, size_t size)
{
    return (size == 0 || std::fwrite(bytes, 1, size, out) == size) && std::fflush(out) == 0;
}

void SetModificationTime(const std::string& path, time_t when)
{
    if (when == 0)
        return;
    timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// One entry into `folder`; false after printing its error line.
bool ExtractOne(CToolArchive& archive, int index, const fs::path& folder, CToolProgress& progress)
{
    SKivFileInfo* entry = archive.GetAt(index);
    if (!entry) {
        progress.Finish();
        Tool_ReportError(KIV_ERR_SELECT_ENTRY, "index " + std::to_string(index));
        return false;
    }
    const std::string name = archive.EntryName(entry);
    if (!Kiv_IsSafeEntryName(entry->fileNameW)) {
        progress.Finish();
        Tool_ReportError(KIV_ERR_INVALID_DEST_PATH, name);
        return false;
    }
    std::string relative = name;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    if (relative.empty()) {
        progress.Finish();
        Tool_ReportError(KIV_ERR_INVALID_DEST_PATH, name);
        return false;
    }
    const bool isFolder = entry->IsFolder() || relative.back() == '/';
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    const fs::path target = folder / fs::path(relative);
    std::error_code ec;
    if (isFolder) {
        fs::create_directories(target, ec);
        if (ec || !fs::is_directory(target)) {
            progress.Finish();
            Tool_ReportError(KIV_ERR_CREATE_FOLDER, name);
            return false;
        }
        return true;
    }
    fs::create_directories(target.parent_path(), ec);
    CKivStdFileIO out;
    if (!out.OpenFileToWrite(target.string().c_str())) {
        progress.Finish();
        Tool_ReportError(KIV_ERR_OPEN_DEST_FILE, name);
        return false;
    }
    int error = KIV_ERR_NONE;
    const int ok = archive.ExtractEntry(index, &out, &error);
    out.Close();
    progress.EntryDone(static_cast<unsigned long long>(entry->uncompressedSize));
    if (!ok) {
        // A file that failed its check is not left behind as if it were good.
        fs::remove(target, ec);
        progress.Finish();
        Tool_ReportError(error, name);
        return false;
    }
    SetModificationTime(target.string(), entry->fileTime);
    return true;
}

} // namespace

int Tool_Kind(const SToolArgs& args)
{
    const std::string& path = args.operands[0];
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        Tool_ReportFailure("not found", path);
        return 1;
    }
    if (S_ISDIR(info.st_mode)) {
        Tool_ReportFailure("is a folder", path);
        return 1;
    }
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        Tool_ReportFailure("cannot open", path);
        return 1;
    }
    std::fclose(probe);
    CKivMan man;
    const wxString widePath(path.c_str(), *wxConvFileName);
    const int kind = man.CheckFileFormat(widePath.wc_str());
    std::printf("%d\t%s\n", kind, Kiv_KindName(kind));
    return 0;
}

int Tool_List(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, false))
        return 1;
    const int count = archive.GetCount();
    for (int i = 0; i < count; ++i) {
        const SKivFileInfo* e = archive.GetAt(i);
        std::printf("%d\t%lld\t%08x\t%d\t%d\t%02x\t%s\n", i, e->uncompressedSize, e->crc32, e->method,
                    e->encrypted ? 1 : 0, e->attributes, archive.EntryName(e).c_str());
    }
    std::fflush(stdout);
    return archive.ReportOpenError() ? 1 : 0;
}

int Tool_Info(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, false))
        return 1;
    CKivMan& man = archive.Manager();
    std::printf("kind\t%d\t%s\n", man.GetKind(), Kiv_KindName(man.GetKind()));
    std::printf("entries\t%d\n", archive.GetCount());
    std::printf("size\t%lld\n", man.GetTotFileSizeToExtract());
    std::printf("encrypted\t%d\n", archive.Reader()->IsEncrypted() ? 1 : 0);
    int status = 0;
    if (man.GetKind() == KIV_KIND_ZK8 && !PrintZK8Header(args.operands[0])) {
        Tool_ReportError(KIV_ERR_DAMAGED_ARCHIVE, args.operands[0]);
        status = 1;
    }
    std::fflush(stdout);
    if (archive.ReportOpenError())
        status = 1;
    return status;
}

int Tool_Cat(const SToolArgs& args, int index)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    // Into memory first: nothing reaches standard output unless it checked.
    CKivMemIO memory;
    const SKivFileInfo* entry = archive.ExtractReported(index, &memory);
    if (!entry)
        return 1;
    const size_t size = entry->uncompressedSize ? static_cast<size_t>(memory.GetSize()) : 0;
    if (!WriteAll(stdout, memory.GetMemBuf(), size)) {
        Tool_ReportFailure("cannot write", "standard output");
        return 1;
    }
    return archive.ReportOpenError() ? 1 : 0;
}

int Tool_Test(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    CToolProgress progress(ProgressWanted(args));
    if (progress.IsEnabled())
        archive.Manager().SetProgress(&progress);
    progress.Begin(static_cast<unsigned long long>(archive.Manager().GetTotFileSizeToExtract()));
    CKivMemIO memory;
    const int count = archive.GetCount();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const SKivFileInfo* entry = archive.GetAt(i);
        int error = KIV_ERR_NONE;
        const int ok = archive.ExtractEntry(i, &memory, &error);
        progress.EntryDone(static_cast<unsigned long long>(entry->uncompressedSize));
        if (!ok) {
            progress.Finish();
            Tool_ReportError(error, archive.EntryName(entry));
            ++failed;
        }
    }
    progress.Finish();
    archive.Manager().SetProgress(nullptr);
    std::printf("%d entries tested, %d failed\n", count, failed);
    std::fflush(stdout);
    const bool damaged = archive.ReportOpenError();
    return (failed || damaged) ? 1 : 0;
}

int Tool_Extract(const SToolArgs& args, const std::vector<int>& indexes)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    const fs::path folder(args.operands[1]);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        Tool_ReportFailure("cannot create the folder", args.operands[1]);
        return 1;
    }
    std::vector<int> chosen = indexes;
    if (chosen.empty())
        for (int i = 0; i < archive.GetCount(); ++i)
            chosen.push_back(i);

    unsigned long long total = 0;
    for (int index : chosen)
        if (const SKivFileInfo* entry = archive.GetAt(index))
            total += static_cast<unsigned long long>(entry->uncompressedSize);
    CToolProgress progress(ProgressWanted(args));
    if (progress.IsEnabled())
        archive.Manager().SetProgress(&progress);
    progress.Begin(total);
    int failed = 0;
    for (int index : chosen)
        if (!ExtractOne(archive, index, folder, progress))
            ++failed;
    progress.Finish();
    archive.Manager().SetProgress(nullptr);
    const bool damaged = archive.ReportOpenError();
    return (failed || damaged) ? 1 : 0;
}
