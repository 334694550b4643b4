/*
 * Gathers files from the operands, gives each an entry name and hands them to CBondZK8Writer,
 * which produces the book. Tool_Pack runs the steps in order: collect the files, check their
 * names, set the method and the book texts, add the files, then write. The helpers print their own
 * error line and return false, so the caller only has to stop. The list of files and the list of
 * wide names run in parallel, and that shared order is also the order in which entries are added
 * to the book.
 */
#include "ToolPack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <unistd.h>

#include "BondZK8Writer.h"
#include "ToolArchive.h"
#include "ToolProgress.h"
#include "ToolSecrets.h"
#include "ToolText.h"

namespace fs = std::filesystem;

namespace {

struct SPackFile
{
    std::string name; // entry name, UTF-8 with backslashes
    std::string path; // where the bytes are
};

const char* WriterErrorName(BOND_ZK8W_ERR err)
{
    // Indexed by the numeric value of the error, so the order here must follow BOND_ZK8W_ERR
    // exactly, and a new code must be inserted at its own position. A value outside the table
    // gives BOND_ZK8W_ERR_UNKNOWN.
    static const char* const names[] = {
        "BOND_ZK8W_OK",
        "BOND_ZK8W_ERR_BAD_NAME",
        "BOND_ZK8W_ERR_BAD_METHOD",
        "BOND_ZK8W_ERR_NO_KEY",
        "BOND_ZK8W_ERR_OPEN_SOURCE",
        "BOND_ZK8W_ERR_READ_SOURCE",
        "BOND_ZK8W_ERR_SOURCE_CHANGED",
        "BOND_ZK8W_ERR_ENTRY_TOO_LARGE",
        "BOND_ZK8W_ERR_BOOK_TOO_LARGE",
        "BOND_ZK8W_ERR_BAD_BOOK_INFO",
        "BOND_ZK8W_ERR_CREATE",
        "BOND_ZK8W_ERR_WRITE",
        "BOND_ZK8W_ERR_RENAME",
        "BOND_ZK8W_ERR_CANCELED",
        "BOND_ZK8W_ERR_NO_MEMORY",
        "BOND_ZK8W_ERR_RANDOM",
    };
    const int i = static_cast<int>(err);
    return (i >= 0 && i < static_cast<int>(sizeof names / sizeof names[0])) ? names[i] : "BOND_ZK8W_ERR_UNKNOWN";
}

void ReportWriterError(const CBondZK8Writer& writer, const std::string& target)
{
    std::string message = writer.GetErrorText();
    if (g_toolDebug)
        message += " (error " + std::to_string(static_cast<int>(writer.GetLastError())) + " " +
                   WriterErrorName(writer.GetLastError()) + ")";
    Tool_Report(target, "", message);
}

// Compares only the last path component, which is enough because the items sorted together come
// from one folder.
bool ByNaturalName(const fs::directory_entry& a, const fs::directory_entry& b)
{
    return Kiv_NaturalCompare(a.path().filename().string(), b.path().filename().string()) < 0;
}

// A backslash separates folders in the book, so a name cannot hold one.
bool NameFits(const fs::path& path)
{
    if (path.filename().string().find('\\') == std::string::npos)
        return true;
    Tool_Report(path.string(), "", "file name holds a backslash");
    return false;
}

// The regular files below `folder`, each folder's items in natural order and
// sub-folders at their place among them. Links and special files are skipped.
bool CollectFolder(const fs::path& folder, const std::string& prefix, std::vector<SPackFile>& files)
{
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    // The error_code forms keep the iterator from throwing. A failure while opening or advancing
    // ends the loop, and the check after it then drops the whole folder rather than packing part
    // of it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(*it);
    if (ec) {
        Tool_Report(folder.string(), "", "cannot read the folder: " + ec.message());
        return false;
    }
    std::sort(items.begin(), items.end(), ByNaturalName);
    for (const fs::directory_entry& item : items) {
        // Looks at the link itself, not at what it points to, so a link to a folder matches
        // neither branch below and cannot lead the recursion in a circle.
        const fs::file_status status = item.symlink_status(ec);
        const std::string name = prefix + item.path().filename().string();
        if (fs::is_directory(status)) {
            // The recursion appends to the same list at once, so a sub-folder's files land where
            // the folder sorted. Packing folder book with ch1/p1.png inside gives the entry name
            // ch1\p1.png; the name of book itself is left out, as CollectFiles starts with an
            // empty prefix.
            if (!NameFits(item.path()) || !CollectFolder(item.path(), name + "\\", files))
                return false;
        } else if (fs::is_regular_file(status)) {
            if (!NameFits(item.path()))
                return false;
            files.push_back({name, item.path().string()});
        }
    }
    return true;
}

bool CollectFiles(const std::vector<std::string>& paths, std::vector<SPackFile>& files)
{
    for (const std::string& path : paths) {
        std::error_code ec;
        // Follows links, unlike the walk inside a folder: a link named as an operand is packed as
        // the file or folder it points to.
        const fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status)) {
            Tool_Report(path, "", ec ? ec.message() : std::strerror(ENOENT));
            return false;
        }
        if (fs::is_directory(status)) {
            if (!CollectFolder(path, "", files))
                return false;
        } else if (fs::is_regular_file(status)) {
            if (!NameFits(path))
                return false;
            // Only the last path component becomes the entry name. The operands a/x.png and
            // b/x.png therefore both give x.png, and CheckNames refuses the second.
            files.push_back({fs::path(path).filename().string(), path});
        }
    }
    return true;
}

// Entry names must be UTF-8 and unique regardless of case, as readers look
// them up that way.
bool CheckNames(const std::vector<SPackFile>& files, std::vector<std::wstring>& wideNames)
{
    // Holds lower-case copies for the comparison only; the book gets the names in their own case.
    // Page1.PNG and page1.png fold to the same key, so the second one stops the command.
    std::vector<std::wstring> folded;
    for (const SPackFile& file : files) {
        std::wstring wide;
        if (!Tool_WideFromUtf8(file.name, wide)) {
            Tool_Report(file.path, "", "file name is not UTF-8");
            return false;
        }
        std::wstring key = wide;
        std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return std::towlower(c); });
        if (std::find(folded.begin(), folded.end(), key) != folded.end()) {
            Tool_Report(file.path, "", "another file already gives the entry name " + file.name +
                                           " (names are compared regardless of case)");
            return false;
        }
        folded.push_back(key);
        wideNames.push_back(wide);
    }
    return true;
}

BOND_ENCR_METHOD MethodOf(const SToolArgs& args)
{
    if (!args.Has("method"))
        return BOND_ENCR_NONE;
    const std::string& m = args.Get("method");
    if (m == "uuid")
        return BOND_ENCR_UUID_XOR;
    if (m == "counter")
        return BOND_ENCR_COUNTER_XOR;
    if (m == "userkey")
        return BOND_ENCR_USER_KEY;
    return BOND_ENCR_NONE;
}

} // namespace

int Tool_Pack(const SToolArgs& args)
{
    // The first operand is the book to make and the rest are its sources. Both this access and the
    // begin() + 1 below need at least one operand to be present.
    const std::string& target = args.operands[0];
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        Tool_Report(target, "", "is a folder; the book needs a file name");
        return 1;
    }
    std::vector<SPackFile> files;
    if (!CollectFiles(std::vector<std::string>(args.operands.begin() + 1, args.operands.end()), files))
        return 1;
    if (files.empty()) {
        Tool_Report(target, "", "no files to pack");
        return 1;
    }
    std::vector<std::wstring> names;
    if (!CheckNames(files, names))
        return 1;

    CBondZK8Writer writer;
    SBondEncrUserKey key;
    if (args.Has("key-file")) {
        std::string error;
        if (!Tool_ReadKeyFile(args.Get("key-file"), key, error)) {
            Tool_Report(target, "", error);
            return 1;
        }
    }
    // The writer gets a null key unless a key file was read. If it refuses the method, the command
    // ends before any file is added.
    if (!writer.SetMethod(MethodOf(args), args.Has("key-file") ? &key : nullptr)) {
        ReportWriterError(writer, target);
        return 1;
    }
    // Each row of the table pairs an option name with a pointer to a member of the book info, so a
    // further text takes a new row and no change in this loop.
    for (const SToolBookText& t : g_toolBookTexts) {
        const std::string option = t.option;
        if (!args.Has(option))
            continue;
        std::wstring text;
        if (!Tool_WideFromUtf8(args.Get(option), text)) {
            Tool_Report(std::string("--") + option, "", "text is not UTF-8");
            return 1;
        }
        if (!SBondFileInfo::SetText(writer.BookInfo().*(t.field), text.c_str())) {
            Tool_Report(std::string("--") + option, "", "out of memory");
            return 1;
        }
    }
    // names[i] belongs to files[i] because CheckNames pushes exactly one name per file, in order,
    // and a failure there never gets this far.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!writer.AddFile(names[i].c_str(), files[i].path.c_str())) {
            ReportWriterError(writer, target);
            return 1;
        }
    }
    CToolProgress progress(!args.quiet && isatty(fileno(stderr)));
    if (progress.IsEnabled())
        writer.SetProgress(&progress);
    progress.Begin(writer.GetContentSize());
    // The result is kept until the bar has been cleared, since the error line goes out after
    // Finish and would otherwise share the bar's line.
    const int written = writer.Write(target.c_str());
    progress.Finish();
    if (!written) {
        ReportWriterError(writer, target);
        return 1;
    }
    return 0;
}
