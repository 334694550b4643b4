#pragma once
// A write-only stream into a descriptor the caller owns (the memfd an entry
// goes to on its way to a decoder), written from its start in order and
// never past a bound: an entry lying about its size fails at the bound
// instead of growing the file without end.

#include "KivIO.h"

class CKivFdIO : public IKivIO
{
public:
    // fd is not owned; at most bound bytes are written.
    CKivFdIO(int fd, long long bound);

    int Read(void* buffer, unsigned size) override;
    int Write(const void* buffer, unsigned size) override;
    // Only the current position can be sought.
    long long SetPos(long long offset, unsigned origin) override;
    long long GetPos() override { return written; }
    long long GetSize() override { return written; }
    // A size within the bound is accepted without reserving anything.
    int SetSize(int size) override;
    int Close() override { return error ? 0 : 1; }
    int IsEof() override { return 0; }
    int SetFileTime(long) override { return 1; }
    int SetFileAttributes(unsigned) override { return 1; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

    // The errno of the first write that failed (EFBIG past the bound), else 0.
    int GetError() const { return error; }

private:
    CKivFdIO(const CKivFdIO&) = delete;
    CKivFdIO& operator=(const CKivFdIO&) = delete;

    int fd;
    long long bound;
    long long written = 0;
    int error = 0;
};
