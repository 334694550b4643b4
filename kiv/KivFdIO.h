#pragma once
// A write-only stream into a descriptor the caller owns (the memfd an entry
// goes to on its way to a decoder), written from its start in order and
// never past a bound: an entry lying about its size fails at the bound
// instead of growing the file without end.

#include "KivWriteOnlyIO.h"

class CKivFdIO : public CKivWriteOnlyIO
{
public:
    // fd is not owned; at most bound bytes are written.
    CKivFdIO(int fd, long long bound);

    int Write(const void* buffer, unsigned size) override;
    // A size within the bound is accepted without reserving anything.
    int SetSize(int size) override;
    int Close() override { return error ? 0 : 1; }

    // The errno of the first write that failed (EFBIG past the bound), else 0.
    int GetError() const { return error; }

private:
    int fd;
    long long bound;
    int error = 0;
};
