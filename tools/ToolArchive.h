#pragma once
// An archive opened for one zk8tool command through the archive manager,
// with the command's password or user key, and the error lines of the
// commands that read archives.

#include <string>

#include "KivMan.h"
#include "ToolArgs.h"

// "error 24 KIV_ERR_CRC: page003.jpg"; a code of 0 says only what failed.
void Tool_ReportError(int code, const std::string& subject);
// "error: <reason>: <subject>" for failures without a library error code.
void Tool_ReportFailure(const std::string& reason, const std::string& subject);

class CToolArchive
{
public:
    CToolArchive() = default;
    ~CToolArchive();

    // Opens `path`; on failure prints the error line and returns false. With
    // `secrets`, the password (file or prompt) and the user key of `args`
    // are handed to the reader.
    bool Open(const std::string& path, const SToolArgs& args, bool secrets);

    CKivMan& Manager() { return man; }
    IKivExtractor* Reader() { return man.GetExtractor(); }
    int GetCount();
    SKivFileInfo* GetAt(int index);
    std::string EntryName(const SKivFileInfo* entry) const;

    // The code the reader left while listing: nonzero when the list is
    // partial or damaged although the archive opened.
    int GetOpenError() const { return openError; }
    // Prints the open error line when there is one; true if it printed.
    bool ReportOpenError() const;

    // Extracts entry `index` into `out`. 0 with *error set on failure (0 when
    // the reader gave no code). Empty entries write nothing and succeed when
    // their CRC-32 is that of no bytes.
    int ExtractEntry(int index, IKivIO* out, int* error);
    // Extracts entry `index` into `memory`, printing the error line on
    // failure; the entry, or null when it failed.
    SKivFileInfo* ExtractReported(int index, CKivMemIO* memory);

private:
    CToolArchive(const CToolArchive&) = delete;
    CToolArchive& operator=(const CToolArchive&) = delete;

    bool ApplyPassword(const SToolArgs& args, std::string& password);

    CKivMan man;
    std::string path;
    int openError = 0;
};
