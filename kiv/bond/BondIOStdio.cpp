/*
 * Implements the byte stream on top of stdio, working in one direction at a time: each open first
 * drops the stream held before, and m_writeMode then decides whether Read() or Write() is allowed.
 * Opening for reading measures the file once, so GetSize() reports the length at that moment. Path
 * strings pass through the two conversion helpers, whose malloc'd results the open methods free as
 * soon as fopen has used them.
 */
#include "BondIOStdio.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/types.h>
#include <unistd.h>

#include "BondAssert.h"

char* BondIO_FsPath(const char* path)
{
    size_t len = strlen(path);
    char* out = (char*)malloc(len + 1);
    if (!out)
        return nullptr;
    for (size_t i = 0; i <= len; i++)
        out[i] = path[i] == '\\' ? '/' : path[i];
    return out;
}

char* BondIO_FsPathW(const wchar_t* path)
{
    size_t len = wcslen(path);
    // Four bytes is the longest UTF-8 form of one character, so the loop needs no bounds checks. A
    // surrogate pair takes two input places and still yields four bytes.
    char* out = (char*)malloc(len * 4 + 1);
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned long c = (unsigned long)path[i];
        // A UTF-16 pair left in a 32-bit string still names one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len) {
            unsigned long lo = (unsigned long)path[i + 1];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra i++ skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i++;
            }
        }
        if (c == '\\')
            c = '/';
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form, for example U+20AC becomes E2 82 AC.
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            // Values past U+10FFFF have no UTF-8 form, so the partial output is dropped and the
            // whole path refused.
            free(out);
            return nullptr;
        }
    }
    out[n] = 0;
    return out;
}

CBondIOStdio::CBondIOStdio(int)
    : m_file(nullptr), m_fileSize(0), m_writeMode(0)
{
}

CBondIOStdio::~CBondIOStdio()
{
    Close();
}

// Expects a path already converted. Closing first means a failed open leaves the object empty, not
// still on the previous file.
int CBondIOStdio::OpenRead(const char* fsPath)
{
    Close();
    m_file = fopen(fsPath, "rb");
    if (!m_file) {
        DIAG_ASSERT();
        return 0;
    }
    m_writeMode = 0;
    off_t start = ftello(m_file);
    // The size is found by seeking to the end; the position is then put back for the first Read().
    fseeko(m_file, 0, SEEK_END);
    m_fileSize = (long long)ftello(m_file);
    fseeko(m_file, start, SEEK_SET);
    return 1;
}

int CBondIOStdio::OpenFileToRead(const char* path)
{
    char* fsPath = path ? BondIO_FsPath(path) : nullptr;
    if (!fsPath) {
        Close();
        DIAG_ASSERT();
        return 0;
    }
    int ok = OpenRead(fsPath);
    free(fsPath);
    return ok;
}

int CBondIOStdio::OpenFileToRead(const wchar_t* path)
{
    char* fsPath = path ? BondIO_FsPathW(path) : nullptr;
    if (!fsPath) {
        Close();
        DIAG_ASSERT();
        return 0;
    }
    int ok = OpenRead(fsPath);
    free(fsPath);
    return ok;
}

// "wb" empties an existing file. m_fileSize stays 0 in write mode.
int CBondIOStdio::OpenFileToWrite(const char* path)
{
    Close();
    char* fsPath = path ? BondIO_FsPath(path) : nullptr;
    if (!fsPath)
        return 0;
    m_file = fopen(fsPath, "wb");
    free(fsPath);
    if (!m_file)
        return 0;
    m_writeMode = 1;
    return 1;
}

int CBondIOStdio::OpenFileToWrite(const wchar_t*)
{
    DIAG_ASSERT();
    return 0;
}

// The previous stream is closed even when `file` is null.
int CBondIOStdio::AttachFileToWrite(FILE* file)
{
    Close();
    if (!file)
        return 0;
    m_file = file;
    m_writeMode = 1;
    return 1;
}

int CBondIOStdio::Flush()
{
    if (!m_file)
        return 0;
    // ferror() also catches a write that failed earlier, which a successful fflush() alone would
    // not show.
    return fflush(m_file) == 0 && !ferror(m_file);
}

int CBondIOStdio::Read(void* buffer, unsigned size)
{
    if (m_writeMode || !m_file) {
        DIAG_ASSERT();
        return 0;
    }
    if (size == 0)
        return 1;
    // A short read counts as failure, although part of the buffer may already be filled.
    return fread(buffer, 1, size, m_file) == size;
}

int CBondIOStdio::Write(const void* buffer, unsigned size)
{
    if (!m_writeMode || !m_file) {
        DIAG_ASSERT();
        return 0;
    }
    if (size == 0)
        return 1;
    return fwrite(buffer, 1, size, m_file) == size;
}

long long CBondIOStdio::SetPos(long long offset, unsigned whence)
{
    if (!m_file)
        return 0;
    fseeko(m_file, (off_t)offset, (int)whence);
    // Returns the position actually reached, so a caller detects a failed seek by comparing it
    // with the offset it asked for.
    return (long long)ftello(m_file);
}

long long CBondIOStdio::GetPos()
{
    if (m_writeMode || !m_file) {
        DIAG_ASSERT();
        // BondIO_Remaining() turns this negative position into 0 bytes left.
        return -1;
    }
    return (long long)ftello(m_file);
}

long long CBondIOStdio::GetSize()
{
    return m_fileSize;
}

int CBondIOStdio::SetSize(int)
{
    return 1;
}

// May be called repeatedly. The result of fclose() is not passed on, so a writer that must know
// its data went out calls Flush() first.
int CBondIOStdio::Close()
{
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
    m_fileSize = 0;
    m_writeMode = 0;
    return 1;
}

int CBondIOStdio::IsEof()
{
    return m_file && feof(m_file) ? 1 : 0;
}

int CBondIOStdio::SetFileTime(long)
{
    if (!m_writeMode)
        DIAG_ASSERT();
    return 0;
}

int CBondIOStdio::SetFileAttributes(unsigned)
{
    return 0;
}
