#pragma once
// IKivIO over a standard file stream, with 64-bit positions.

#include <cstdio>
#include <ctime>

#include "KivIO.h"

class CKivStdFileIO : public IKivIO
{
public:
    // The buffer size is accepted for callers' sake; stdio does the buffering.
    explicit CKivStdFileIO(int bufferSize = 2048);
    ~CKivStdFileIO() override;

    int Read(void* buffer, unsigned size) override;
    int Write(const void* buffer, unsigned size) override;
    long long SetPos(long long offset, unsigned origin) override;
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
    int OpenFileToWrite(const wchar_t* path) override;
    // Writes to an open descriptor, which the stream then owns (closed also
    // when this fails).
    int OpenDescriptorToWrite(int fd);
    // Flushes what was written and sets the file's permission bits (unless 0)
    // and modification time (unless 0) through the descriptor, never a path.
    int FinishFile(unsigned mode, time_t when);

private:
    CKivStdFileIO(const CKivStdFileIO&) = delete;
    CKivStdFileIO& operator=(const CKivStdFileIO&) = delete;

    int AfterOpenForRead();

    FILE* file;
    long long fileSize;
    int writeMode;
};
