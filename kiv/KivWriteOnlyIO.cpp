/*
 * Rejects reads and seeks that would move the write position.
 */
#include "KivWriteOnlyIO.h"

#include "BondAssert.h"

int CKivWriteOnlyIO::Read(void*, unsigned)
{
    DIAG_ASSERT();
    return 0;
}

long long CKivWriteOnlyIO::SetPos(long long offset, unsigned origin)
{
    if (!IsCurrentPos(offset, origin))
        DIAG_ASSERT();
    return written;
}

bool CKivWriteOnlyIO::IsCurrentPos(long long offset, unsigned origin) const
{
    // After 10 bytes, origin 0 needs offset 10; other origins need 0.
    return origin == 0 ? offset == written : offset == 0;
}
