#include "KivDestFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The components of `relative`; false for one that climbs out.
bool Split(const std::string& relative, std::vector<std::string>* parts)
{
    std::string part;
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') {
            part += relative[i];
            continue;
        }
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts->push_back(part);
        part.clear();
    }
    return true;
}

void CloseKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

// The folder reached from `fd` through parts[0, count); -1 with errno.
int Walk(int fd, const std::vector<std::string>& parts, size_t count, bool create, std::string* made)
{
    int at = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::string path;
    for (size_t i = 0; at >= 0 && i < count; ++i) {
        path += (i ? "/" : "") + parts[i];
        int next = openat(at, parts[i].c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(at, parts[i].c_str(), 0777) == 0) {
                if (made && made->empty())
                    *made = path;
            } else if (errno != EEXIST) {
                CloseKeepingErrno(at);
                return -1;
            }
            next = openat(at, parts[i].c_str(), kFolderFlags);
        }
        CloseKeepingErrno(at);
        at = next;
    }
    return at;
}

} // namespace

CKivDestFolder::~CKivDestFolder()
{
    if (root >= 0)
        close(root);
}

int CKivDestFolder::Open(const std::string& folder)
{
    if (root >= 0)
        close(root);
    root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root >= 0 ? 1 : 0;
}

int CKivDestFolder::OpenFolder(const std::string& relative, bool create, std::string* made)
{
    std::vector<std::string> parts;
    if (root < 0 || !Split(relative, &parts)) {
        errno = root < 0 ? EBADF : EINVAL;
        return -1;
    }
    return Walk(root, parts, parts.size(), create, made);
}

int CKivDestFolder::CreateFile(const std::string& relative, std::string* made)
{
    std::vector<std::string> parts;
    if (root < 0 || !Split(relative, &parts) || parts.empty()) {
        errno = root < 0 ? EBADF : EINVAL;
        return -1;
    }
    const int parent = Walk(root, parts, parts.size() - 1, true, made);
    if (parent < 0)
        return -1;
    const char* leaf = parts.back().c_str();
    struct stat info;
    if (fstatat(parent, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode)) {
            close(parent);
            errno = EISDIR;
            return -1;
        }
        if (unlinkat(parent, leaf, 0) != 0 && errno != ENOENT) {
            CloseKeepingErrno(parent);
            return -1;
        }
    }
    // O_EXCL: whatever appears there meanwhile is neither followed nor reused.
    const int fd = openat(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    CloseKeepingErrno(parent);
    return fd;
}

void CKivDestFolder::RemoveFile(const std::string& relative)
{
    std::vector<std::string> parts;
    if (root < 0 || !Split(relative, &parts) || parts.empty())
        return;
    const int parent = Walk(root, parts, parts.size() - 1, false, nullptr);
    if (parent < 0)
        return;
    unlinkat(parent, parts.back().c_str(), 0);
    close(parent);
}
