#pragma once
// Files and folders made inside one folder and never outside it. Every path
// below the folder is walked one component at a time with O_NOFOLLOW: a link
// already there (left by an earlier entry, or by anyone) is refused instead of
// followed, and an existing file is replaced, never written through.

#include <string>

class CKivDestFolder
{
public:
    CKivDestFolder() = default;
    ~CKivDestFolder();

    // The folder itself is the caller's choice: a link naming it is followed.
    int Open(const std::string& folder);
    // The folder `relative` (components separated by '/' or '\'; "." and
    // empty ones skipped, ".." refused) below the open one, making the
    // folders missing on the way when `create` is set. A descriptor the
    // caller closes, or -1 with errno (ELOOP or ENOTDIR: a link or a file on
    // the way). *made receives the outermost folder made, relative.
    int OpenFolder(const std::string& relative, bool create, std::string* made = nullptr);
    // A new file at `relative`, open for writing; what stood there (a file or
    // a link) is removed first, a folder refuses (EISDIR).
    int CreateFile(const std::string& relative, std::string* made = nullptr);
    // Removes the file or link at `relative`, when there is one.
    void RemoveFile(const std::string& relative);

private:
    CKivDestFolder(const CKivDestFolder&) = delete;
    CKivDestFolder& operator=(const CKivDestFolder&) = delete;

    int root = -1;
};
