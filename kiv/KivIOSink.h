#pragma once
// A write-only stream that hands its bytes on to a standard stream as they
// arrive, or drops them. It holds nothing, so a reader extracting into it
// needs only its own block buffers, whatever the entry's size.

#include <cstdio>

#include "KivWriteOnlyIO.h"

class CKivSinkIO : public CKivWriteOnlyIO
{
public:
    // `out` is not owned; null drops the bytes (they are only counted).
    explicit CKivSinkIO(FILE* out);

    int Write(const void* buffer, unsigned size) override;
    // Accepted without reserving anything.
    int SetSize(int size) override;
    // Flushes the standard stream; 0 when that fails.
    int Close() override;

    // The errno of the first write or flush that failed, else 0.
    int GetError() const { return error; }

private:
    FILE* out;
    int error;
};
