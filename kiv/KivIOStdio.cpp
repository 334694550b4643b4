#include "KivIOStdio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <wx/filefn.h>
#include <wx/wxcrt.h>
#include <wx/wxcrtvararg.h>
#include <wx/string.h>

#include "BondAssert.h"
#include "KivDef.h"

CKivStdFileIO::CKivStdFileIO(int) : file(nullptr), fileSize(0), writeMode(0) {}

CKivStdFileIO::~CKivStdFileIO()
{
    Close();
}

int CKivStdFileIO::AfterOpenForRead()
{
    writeMode = 0;
    const off_t start = ftello(file);
    fseeko(file, 0, SEEK_END);
    fileSize = ftello(file);
    fseeko(file, start, SEEK_SET);
    return 1;
}

int CKivStdFileIO::OpenFileToRead(const wchar_t* path)
{
    Close();
    if (!path) {
        DIAG_ASSERT();
        return 0;
    }
    file = wxFopen(wxString(Kiv_FsPath(path)), wxT("rb"));
    if (!file) {
        DIAG_ASSERT();
        return 0;
    }
    return AfterOpenForRead();
}

int CKivStdFileIO::OpenFileToRead(const char* path)
{
    Close();
    if (!path) {
        DIAG_ASSERT();
        return 0;
    }
    file = std::fopen(Kiv_FsPath(path).c_str(), "rb");
    if (!file) {
        DIAG_ASSERT();
        return 0;
    }
    return AfterOpenForRead();
}

int CKivStdFileIO::OpenFileToWrite(const char* path)
{
    Close();
    if (!path)
        return 0;
    file = std::fopen(Kiv_FsPath(path).c_str(), "wb");
    if (!file)
        return 0;
    writeMode = 1;
    return 1;
}

int CKivStdFileIO::OpenFileToWrite(const wchar_t* path)
{
    Close();
    if (!path)
        return 0;
    file = wxFopen(wxString(Kiv_FsPath(path)), wxT("wb"));
    if (!file)
        return 0;
    writeMode = 1;
    return 1;
}

int CKivStdFileIO::OpenDescriptorToWrite(int fd)
{
    Close();
    if (fd < 0)
        return 0;
    file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return 0;
    }
    writeMode = 1;
    return 1;
}

int CKivStdFileIO::FinishFile(unsigned mode, time_t when)
{
    if (!writeMode || !file || std::fflush(file) != 0)
        return 0;
    const int fd = fileno(file);
    int ok = 1;
    if (mode && fchmod(fd, static_cast<mode_t>(mode)) != 0)
        ok = 0;
    if (when) {
        timespec times[2];
        times[0].tv_sec = when;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        if (futimens(fd, times) != 0)
            ok = 0;
    }
    return ok;
}

int CKivStdFileIO::Read(void* buffer, unsigned size)
{
    if (writeMode || !file) {
        DIAG_ASSERT();
        return 0;
    }
    return std::fread(buffer, 1, size, file) == size ? 1 : 0;
}

int CKivStdFileIO::Write(const void* buffer, unsigned size)
{
    if (!writeMode || !file) {
        DIAG_ASSERT();
        return 0;
    }
    return std::fwrite(buffer, 1, size, file) == size ? 1 : 0;
}

long long CKivStdFileIO::SetPos(long long offset, unsigned origin)
{
    if (!file)
        return -1;
    fseeko(file, static_cast<off_t>(offset), static_cast<int>(origin));
    return ftello(file);
}

long long CKivStdFileIO::GetPos()
{
    if (writeMode || !file) {
        DIAG_ASSERT();
        return -1;
    }
    return ftello(file);
}

long long CKivStdFileIO::GetSize() { return fileSize; }

int CKivStdFileIO::SetSize(int) { return 1; }

int CKivStdFileIO::Close()
{
    if (file)
        std::fclose(file);
    file = nullptr;
    writeMode = 0;
    return 1;
}

int CKivStdFileIO::IsEof()
{
    return file && std::feof(file) ? 1 : 0;
}

int CKivStdFileIO::SetFileTime(long)
{
    if (!writeMode)
        DIAG_ASSERT();
    return 0;
}

int CKivStdFileIO::SetFileAttributes(unsigned) { return 0; }
