#pragma once
// IBondIO over a standard file stream. Paths reaching the file system have
// their backslashes turned into '/'; wide paths are encoded as UTF-8.

#include <cstdio>
#include "BondIO.h"

class CBondIOStdio : public IBondIO
{
public:
    explicit CBondIOStdio(int bufferSize = 2048);
    ~CBondIOStdio() override;

    int Read(void* buffer, unsigned size) override;
    int Write(const void* buffer, unsigned size) override;
    long long SetPos(long long offset, unsigned whence) override;
    long long GetPos() override;
    long long GetSize() override;
    int SetSize(int size) override;
    int Close() override;
    int IsEof() override;
    int SetFileTime(long time) override;
    int SetFileAttributes(unsigned attributes) override;
    int OpenFileToRead(const char* path) override;
    int OpenFileToRead(const wchar_t* path) override;
    int OpenFileToWrite(const char* path) override;
    // Not supported: diagnostic line, 0.
    int OpenFileToWrite(const wchar_t* path) override;

    // Takes ownership of a stream already open for writing (the ZK8 writer's
    // temporary file). Closes any open file first.
    int AttachFileToWrite(FILE* file);
    // Pushes buffered output to the disk; 0 when any write has failed.
    int Flush();

private:
    int OpenRead(const char* fsPath);

    FILE* m_file;
    long long m_fileSize;
    int m_writeMode;
};

// Copies `path` with backslashes turned into '/'. Returns a malloc'd string
// (free it), or null when out of memory.
char* BondIO_FsPath(const char* path);
// Encodes a wide path as UTF-8 with backslashes turned into '/'. Returns a
// malloc'd string, or null when out of memory or the text is not encodable.
char* BondIO_FsPathW(const wchar_t* path);
