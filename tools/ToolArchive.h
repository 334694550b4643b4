#pragma once
// An archive opened for one zk8tool command through a reader process,
// with the command's password or user key; the entries named on the command
// line; and the error lines of the commands that read archives.

#include <string>

#include "RemoteArchive.h"
#include "ToolArgs.h"

// Set by --debug: error lines then end with the reader's code and its name.
extern bool g_toolDebug;

// One error line on standard error: "zk8tool: FILE: ENTRY: MESSAGE", where an
// empty FILE or ENTRY is left out; with --debug a nonzero code follows as
// " (error 24 KIV_ERR_CRC)". Control characters in it are escaped.
void Tool_Report(const std::string& file, const std::string& entry, const std::string& message,
                 int code = KIV_ERR_NONE);

// What a reader's error code means, in a few words ("wrong password").
std::string Tool_ErrorText(int code);

// A ZIP method number by name ("deflate", "bzip2"); "method N" when unknown.
std::string Tool_ZipMethodName(unsigned method);

class CToolArchive
{
public:
    CToolArchive() = default;
    ~CToolArchive();

    // Opens `path`; on failure prints the error line and returns false. With
    // `secrets`, the password (file or prompt) and the user key of `args`
    // are handed to the reader.
    bool Open(const std::string& path, const SToolArgs& args, bool secrets);

    const std::string& Path() const { return path; }
    CRemoteArchive& Manager() { return man; }
    IKivExtractor* Reader() { return man.GetExtractor(); }
    int GetCount();
    SKivFileInfo* GetAt(int index);
    // The entry's name as zk8tool prints it: UTF-8 with '/' between folders.
    std::string EntryName(const SKivFileInfo* entry) const;
    // How the entry is stored, by name ("stored", "deflate", "bzip2").
    std::string MethodName(const SKivFileInfo* entry) const;

    // The entry an argument names: an index ("3"), else a name with either
    // separator, matched exactly, else regardless of ASCII case. -1 after
    // printing the error line when there is none.
    int ResolveEntry(const std::string& argument);

    // The code the reader left while listing: nonzero when the list is
    // partial or damaged although the archive opened.
    int GetOpenError() const { return openError; }
    // Prints the open error line when there is one; true if it printed.
    bool ReportOpenError() const;
    // The error line of an entry that failed with `code`, said for this
    // entry and archive ("needs a password", "unsupported method: bzip2").
    void ReportEntry(const SKivFileInfo* entry, int code) const;

    // Extracts entry `index` into `out`, block by block as the reader makes
    // them. 0 with *error set on failure. Empty entries write nothing and
    // succeed when their CRC-32 is that of no bytes.
    int ExtractEntry(int index, IKivIO* out, int* error);
    // ExtractEntry printing the error line on failure; the entry, or null.
    SKivFileInfo* ExtractReported(int index, IKivIO* out);

private:
    CToolArchive(const CToolArchive&) = delete;
    CToolArchive& operator=(const CToolArchive&) = delete;

    void ReportOpenFailure() const;

    CRemoteArchive man;
    std::string path;
    int openError = 0;
    bool keyGiven = false;
};
