#pragma once
// What the streams that only take bytes share: they are written from their
// start in order, so the position and the size are both the count written,
// nothing can be read back and no file is opened.

#include "KivIO.h"

class CKivWriteOnlyIO : public IKivIO
{
public:
    // Refused with a diagnostic.
    int Read(void* buffer, unsigned size) override;
    // Only the current position can be sought; anything else is a diagnostic
    // and the position stays.
    long long SetPos(long long offset, unsigned origin) override;
    long long GetPos() override { return written; }
    long long GetSize() override { return written; }
    int IsEof() override { return 0; }
    int SetFileTime(long) override { return 1; }
    int SetFileAttributes(unsigned) override { return 1; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

protected:
    CKivWriteOnlyIO() = default;

    // Whether offset from origin names where the bytes stand; the end is the
    // current position.
    bool IsCurrentPos(long long offset, unsigned origin) const;

    // Bytes taken so far, counted by the derived Write.
    long long written = 0;

private:
    CKivWriteOnlyIO(const CKivWriteOnlyIO&) = delete;
    CKivWriteOnlyIO& operator=(const CKivWriteOnlyIO&) = delete;
};
