/*
 * Carries out the kind, list, info, cat, test and extract commands, each returning the exit status
 * 0 or 1. They index the operands directly, so Tool_ParseArgs must have accepted the arguments
 * first. Apart from Tool_Kind, they open a CToolArchive, work through its entries and finally ask
 * for the open error, so a damaged list fails a command whose own work went well. Extraction
 * carries its state in SExtractRun, which gathers what has to wait until the last entry: folder
 * permissions and the folders to take back.
 */
#include "ToolCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include "BondDef_ZK8.h"
#include "KivDestFolder.h"
#include "KivIOSink.h"
#include "KivIOStdio.h"
#include "ToolArchive.h"
#include "ToolProgress.h"
#include "ToolText.h"

namespace fs = std::filesystem;

namespace {

// 256 KiB, the size of the buffer that Tool_Cat gives standard output.
const size_t kCatBuffer = 256 * 1024;

// The four known names are the same words that pack accepts for --method.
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

// The test is on standard error, so sending the command's normal output to a file or pipe does not
// turn the progress bar off.
bool ProgressWanted(const SToolArgs& args)
{
    return !args.quiet && isatty(fileno(stderr));
}

// Version, scrambling method and book texts of the ZK8 header.
bool PrintZK8Header(const SReaderBookHead* head)
{
    // Without a header nothing is printed, and Tool_Info turns the false result into a damaged
    // archive.
    if (!head)
        return false;
    if (head->hasVersion)
        std::printf("version\t0x%08x\n", head->version);
    std::printf("method\t%u\t%s\n", head->method, MethodName(head->method));
    for (const SToolBookText& t : g_toolBookTexts) {
        // The table holds pointers to members, so one loop reaches every text field. Null and
        // empty texts are both left out.
        const wchar_t* text = head->info.*(t.field);
        if (text && *text)
            std::printf("%s\t%s\n", t.option, Tool_Printable(Tool_Utf8FromWide(text)).c_str());
    }
    return true;
}

// The permission bits an entry archived on Unix carries, without set-uid,
// set-gid and sticky, and within what the umask allows; 0 for none. A link
// or a special file is written as a plain file, and gets no bits of its own.
mode_t PermissionsOf(const SKivFileInfo* entry, mode_t mask)
{
    // A type of 0 means that the entry carries permission bits but no file type, and it is treated
    // like a plain file.
    const mode_t type = static_cast<mode_t>(entry->unixMode) & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return 0;
    // With a umask of 022, a stored mode of 0664 becomes 0644. A set-uid mode of 04775 first loses
    // the 04000 bit and then becomes 0755.
    return static_cast<mode_t>(entry->unixMode & 0777 & ~mask);
}

// State shared by the entries of one extract command. ExtractOne adds to its lists and
// Tool_Extract works them off after the last entry.
struct SExtractRun
{
    fs::path folder;
    // Everything below the folder is made through it, never by path.
    CKivDestFolder dest;
    mode_t umask = 0;
    // Folder entries' permissions, applied once everything inside is written.
    std::vector<std::pair<std::string, mode_t>> folderModes;
    // The outermost folder each creation made, to take back if nothing is
    // extracted after all.
    std::vector<fs::path> made;
};

// Creates `folder` and what is missing above it.
bool MakeFolders(SExtractRun& run, const fs::path& folder, std::error_code& ec)
{
    fs::path outermost;
    // Climbs until something exists. For "a/b/c" with only "a" present it passes "a/b/c" and
    // "a/b", so "a/b" is recorded as the outermost new folder. The inner break ends the climb at a
    // root, whose parent is itself.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        outermost = p;
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, ec);
    if (!outermost.empty())
        run.made.push_back(outermost);
    return !ec && fs::is_directory(folder, ec);
}

// The text is relative to the destination folder, and empty when no new folder was needed.
void NoteMade(SExtractRun& run, const std::string& made)
{
    if (!made.empty())
        run.made.push_back(run.folder / made);
}

// Why a path below the folder could not be made.
std::string DestReason(const char* what)
{
    // Reads errno, so it has to be called before anything else can change it.
    if (errno == ELOOP || errno == ENOTDIR)
        return std::string(what) + ": a link or a file stands where a folder is needed";
    return std::string(what) + ": " + std::strerror(errno);
}

// One entry into the run's folder; false after printing its error line.
bool ExtractOne(CToolArchive& archive, int index, SExtractRun& run, CToolProgress& progress)
{
    // The index must be valid, as the entry is used without a test for null. Tool_Extract passes
    // indexes that were resolved or counted from the list.
    SKivFileInfo* entry = archive.GetAt(index);
    const std::string name = archive.EntryName(entry);
    // The stored wide name is judged here, not the converted one. Refusing an empty converted name
    // also keeps the look at the last character below defined.
    if (!Kiv_IsSafeEntryName(entry->fileNameW) || name.empty()) {
        progress.Finish();
        archive.ReportEntry(entry, KIV_ERR_INVALID_DEST_PATH);
        return false;
    }
    std::string relative = name;
    // A trailing slash marks a folder even when the entry does not say so itself. All trailing
    // slashes are cut, so "pages//" becomes "pages".
    const bool isFolder = entry->IsFolder() || relative.back() == '/';
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    std::string made;
    if (isFolder) {
        const int fd = run.dest.OpenFolder(relative, true, &made);
        NoteMade(run, made);
        if (fd < 0) {
            // The reason is built before the progress display is finished, because writing to the
            // terminal may change errno.
            const std::string reason = DestReason("cannot create the folder");
            progress.Finish();
            Tool_Report(archive.Path(), name, reason, KIV_ERR_CREATE_FOLDER);
            return false;
        }
        close(fd);
        // Setting a mode such as 0555 at once would keep later entries from being written into the
        // folder, so it is put off. A mode of 0 means that there is nothing to apply.
        if (const mode_t mode = PermissionsOf(entry, run.umask))
            run.folderModes.push_back({relative, mode});
        return true;
    }
    const int fd = run.dest.CreateFile(relative, &made);
    NoteMade(run, made);
    CKivStdFileIO out;
    if (fd < 0 || !out.OpenDescriptorToWrite(fd)) {
        const std::string reason = DestReason("cannot create the file");
        progress.Finish();
        Tool_Report(archive.Path(), name, reason, KIV_ERR_OPEN_DEST_FILE);
        return false;
    }
    int error = KIV_ERR_NONE;
    const int ok = archive.ExtractEntry(index, &out, &error);
    // Mode and time are passed on after the last block and before closing, since a later write
    // would move the modification time again. A failed entry skips this because its file is
    // removed.
    if (ok)
        out.FinishFile(PermissionsOf(entry, run.umask), entry->fileTime);
    out.Close();
    // Failed extractions are counted too, as their sizes are part of the total given to Begin.
    progress.EntryDone(static_cast<unsigned long long>(entry->uncompressedSize));
    if (!ok) {
        // A file that failed its check is not left behind as if it were good.
        run.dest.RemoveFile(relative);
        progress.Finish();
        archive.ReportEntry(entry, error);
        return false;
    }
    return true;
}

// Removes `folder` and the folders below it when no file is left in them.
void RemoveIfEmpty(const fs::path& folder)
{
    std::error_code ec;
    // The status is that of the link itself, so a link to a folder is not entered and nothing
    // outside the tree is touched. Plain files return here as well and are kept.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    // The names are gathered before any are removed, so the directory is not changed while it is
    // being read.
    std::vector<fs::path> inside;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        inside.push_back(it->path());
    for (const fs::path& p : inside)
        RemoveIfEmpty(p);
    // Removing a folder fails when something is left inside. That failure is ignored on purpose,
    // as it is what keeps folders with files in them.
    fs::remove(folder, ec);
}

// "2024-03-01 12:30" in local time; dashes when the entry has no time.
std::string DateTime(time_t when)
{
    char text[32];
    struct tm parts;
    // The text needs 16 characters and a terminator. The dashes are 16 wide too, so the name
    // column of the long list stays aligned.
    if (when == 0 || !localtime_r(&when, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts))
        return "---------- -----";
    return text;
}

} // namespace

// A folder is answered from stat alone, without a reader. Whatever kind is found, the status is 0,
// as the kind itself is the answer; 1 means that the path could not be examined.
int Tool_Kind(const SToolArgs& args)
{
    const std::string& path = args.operands[0];
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        Tool_Report(path, "", std::strerror(errno));
        return 1;
    }
    if (S_ISDIR(info.st_mode)) {
        std::printf("%d\t%s\n", KIV_KIND_FOLDER, Kiv_KindName(KIV_KIND_FOLDER));
        return 0;
    }
    // Opened just to get the system's reason, such as a denied permission, which the kind number
    // could not express.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        Tool_Report(path, "", std::strerror(errno));
        return 1;
    }
    ::close(fd);
    const wxString widePath(path.c_str(), *wxConvFileName);
    const int kind = CRemoteArchive::CheckFileFormat(widePath.wc_str());
    std::printf("%d\t%s\n", kind, Kiv_KindName(kind));
    return 0;
}

int Tool_List(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, false))
        return 1;
    const int count = archive.GetCount();
    if (args.longList)
        std::printf("%12s %12s  %-9s %-16s  %s\n", "Size", "Packed", "Method", "Date       Time", "Name");
    for (int i = 0; i < count; ++i) {
        const SKivFileInfo* e = archive.GetAt(i);
        if (args.longList) {
            // The packed size is read for ZIP alone; for other kinds the column repeats the full
            // size.
            const long long packed = archive.Manager().GetKind() == KIV_KIND_ZIP ? e->compressedSize : e->uncompressedSize;
            std::printf("%12lld %12lld  %-9s %-16s  %s\n", e->uncompressedSize, packed,
                        archive.MethodName(e).c_str(), DateTime(e->fileTime).c_str(), Tool_Printable(archive.EntryName(e)).c_str());
        } else {
            // The name comes last and is escaped, so a tab or line break in it cannot upset the
            // fields or the rule of one line per entry.
            std::printf("%d\t%lld\t%08x\t%d\t%d\t%02x\t%s\n", i, e->uncompressedSize, e->crc32, e->method,
                        e->encrypted ? 1 : 0, e->attributes, Tool_Printable(archive.EntryName(e)).c_str());
        }
    }
    // Standard output may be buffered, so it is flushed before the error line, which keeps the two
    // in order when both go to the same place.
    std::fflush(stdout);
    return archive.ReportOpenError() ? 1 : 0;
}

int Tool_Info(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, false))
        return 1;
    CRemoteArchive& man = archive.Manager();
    std::printf("kind\t%d\t%s\n", man.GetKind(), Kiv_KindName(man.GetKind()));
    std::printf("entries\t%d\n", archive.GetCount());
    std::printf("size\t%lld\n", man.GetTotFileSizeToExtract());
    std::printf("encrypted\t%d\n", archive.Reader()->IsEncrypted() ? 1 : 0);
    // Collected instead of returned at once, so a header that cannot be read does not hide the
    // open error.
    int status = 0;
    if (man.GetKind() == KIV_KIND_ZK8 && !PrintZK8Header(man.GetBookHead())) {
        Tool_Report(args.operands[0], "", Tool_ErrorText(KIV_ERR_DAMAGED_ARCHIVE), KIV_ERR_DAMAGED_ARCHIVE);
        status = 1;
    }
    std::fflush(stdout);
    if (archive.ReportOpenError())
        status = 1;
    return status;
}

int Tool_Cat(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    const int index = archive.ResolveEntry(args.operands[1]);
    if (index < 0)
        return 1;
    // The bytes go out as the reader makes them; a CRC-32 that does not match
    // at the end fails the command after the fact, as the line then says.
    // Blocks of a few KB are gathered into larger writes.
    std::setvbuf(stdout, nullptr, _IOFBF, kCatBuffer);
    CKivSinkIO out(stdout);
    int error = KIV_ERR_NONE;
    const int ok = archive.ExtractEntry(index, &out, &error);
    // Closed before the error is asked for, so that trouble with the last gathered bytes is
    // noticed as well.
    const int flushed = out.Close();
    // Output errors are judged before the extraction result: a full disk can make the extraction
    // fail too, and the entry would then be blamed for it.
    if (out.GetError()) {
        Tool_Report("", "", std::string("cannot write to standard output: ") + std::strerror(out.GetError()));
        return 1;
    }
    if (!ok || !flushed) {
        archive.ReportEntry(archive.GetAt(index), error);
        return 1;
    }
    return archive.ReportOpenError() ? 1 : 0;
}

// A failed entry does not stop the run, so one pass names every bad entry. The summary counts all
// entries in the list, including folders and empty ones.
int Tool_Test(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    CToolProgress progress(ProgressWanted(args));
    if (progress.IsEnabled())
        archive.Manager().SetProgress(&progress);
    progress.Begin(static_cast<unsigned long long>(archive.Manager().GetTotFileSizeToExtract()));
    const int count = archive.GetCount();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const SKivFileInfo* entry = archive.GetAt(i);
        // Checked as it streams by: nothing of the entry is kept.
        CKivSinkIO discard(nullptr);
        int error = KIV_ERR_NONE;
        const int ok = archive.ExtractEntry(i, &discard, &error);
        progress.EntryDone(static_cast<unsigned long long>(entry->uncompressedSize));
        if (!ok) {
            // The progress display is ended first, so that the error line does not land in the
            // middle of it.
            progress.Finish();
            archive.ReportEntry(entry, error);
            ++failed;
        }
    }
    progress.Finish();
    // The progress object is destroyed before the archive, because it was declared later. Clearing
    // the pointer keeps the manager from reaching it while the archive closes.
    archive.Manager().SetProgress(nullptr);
    std::printf("%d entries tested, %d failed\n", count, failed);
    std::fflush(stdout);
    const bool damaged = archive.ReportOpenError();
    return (failed || damaged) ? 1 : 0;
}

// Operand 0 is the archive, 1 the destination and the rest are entries. Checks that can refuse the
// whole command come before anything is created.
int Tool_Extract(const SToolArgs& args)
{
    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    SExtractRun run;
    run.folder = args.operands.size() > 1 ? fs::path(args.operands[1]) : fs::path(".");
    std::error_code ec;
    if (fs::exists(run.folder, ec) && !fs::is_directory(run.folder, ec)) {
        Tool_Report(run.folder.string(), "", "not a folder");
        return 1;
    }
    // Names are resolved before the destination is made, so a misspelt entry ends the command with
    // nothing written.
    std::vector<int> chosen;
    for (size_t i = 2; i < args.operands.size(); ++i) {
        const int index = archive.ResolveEntry(args.operands[i]);
        if (index < 0)
            return 1;
        chosen.push_back(index);
    }
    if (args.operands.size() <= 2)
        for (int i = 0; i < archive.GetCount(); ++i)
            chosen.push_back(i);
    // The umask can be read only by setting it, so the second call puts it back at once. No file
    // is created while it is 0.
    run.umask = umask(0);
    umask(run.umask);
    // The folder is first made by path and then opened through dest, which the entries need for
    // everything below it.
    if (!MakeFolders(run, run.folder, ec) || !run.dest.Open(run.folder.string())) {
        Tool_Report(run.folder.string(), "", "cannot open the folder");
        return 1;
    }

    // The same sizes that ExtractOne reports to EntryDone, summed over the chosen entries and not
    // the whole archive.
    unsigned long long total = 0;
    for (int index : chosen)
        total += static_cast<unsigned long long>(archive.GetAt(index)->uncompressedSize);
    CToolProgress progress(ProgressWanted(args));
    if (progress.IsEnabled())
        archive.Manager().SetProgress(&progress);
    progress.Begin(total);
    // With no entries chosen, this and the number chosen are both 0, so a destination made for an
    // empty archive is taken back as well.
    int failed = 0;
    for (int index : chosen)
        if (!ExtractOne(archive, index, run, progress))
            ++failed;
    progress.Finish();
    // Folders made for entries that all failed are not left behind.
    if (failed == static_cast<int>(chosen.size()))
        for (auto it = run.made.rbegin(); it != run.made.rend(); ++it)
            RemoveIfEmpty(*it);
    archive.Manager().SetProgress(nullptr);
    // Innermost first, so that a folder closed to writing is closed last.
    for (auto it = run.folderModes.rbegin(); it != run.folderModes.rend(); ++it) {
        // Passing false asks for an existing folder and creates none. One that cannot be opened is
        // skipped and does not count as a failure.
        const int fd = run.dest.OpenFolder(it->first, false);
        if (fd >= 0) {
            fchmod(fd, it->second);
            close(fd);
        }
    }
    const bool damaged = archive.ReportOpenError();
    return (failed || damaged) ? 1 : 0;
}
