#pragma once
// A write-only stream that hands its bytes on to a standard stream as they
// arrive, or drops them. It holds nothing, so a reader extracting into it
// needs only its own block buffers, whatever the entry's size.

#include <cstdio>

#include "KivIO.h"

class CKivSinkIO : public IKivIO
{
public:
    // `out` is not owned; null drops the bytes (they are only counted).
    explicit CKivSinkIO(FILE* out);

    int Read(void* buffer, unsigned size) override;
    int Write(const void* buffer, unsigned size) override;
    // Only the current position can be sought: the bytes are gone.
    long long SetPos(long long offset, unsigned origin) override;
    long long GetPos() override { return written; }
    long long GetSize() override { return written; }
    // Accepted without reserving anything.
    int SetSize(int size) override;
    // Flushes the standard stream; 0 when that fails.
    int Close() override;
    int IsEof() override { return 0; }
    int SetFileTime(long) override { return 1; }
    int SetFileAttributes(unsigned) override { return 1; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

    // The errno of the first write or flush that failed, else 0.
    int GetError() const { return error; }

private:
    CKivSinkIO(const CKivSinkIO&) = delete;
    CKivSinkIO& operator=(const CKivSinkIO&) = delete;

    FILE* out;
    long long written;
    int error;
};
