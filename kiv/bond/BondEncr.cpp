#include "BondEncr.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "BondAssert.h"

namespace {

// Runs of the key stream are XORed this many bytes at a time at most.
constexpr unsigned kKeyRun = 4096;

// Method 2's key stream, the low byte of the counter, over several of its
// 256-byte periods so that the runs are long.
struct CounterBytes
{
    unsigned char b[kKeyRun];
    constexpr CounterBytes() : b()
    {
        for (unsigned i = 0; i < kKeyRun; i++)
            b[i] = (unsigned char)i;
    }
};

constexpr CounterBytes kCounterBytes;

// buffer[i] ^= key[i] for n bytes, 16 bytes at a time.
void XorBlock(unsigned char* buffer, const unsigned char* key, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32) {
        __m128i a0 = _mm_loadu_si128((const __m128i*)(buffer + i));
        __m128i a1 = _mm_loadu_si128((const __m128i*)(buffer + i + 16));
        a0 = _mm_xor_si128(a0, _mm_loadu_si128((const __m128i*)(key + i)));
        a1 = _mm_xor_si128(a1, _mm_loadu_si128((const __m128i*)(key + i + 16)));
        _mm_storeu_si128((__m128i*)(buffer + i), a0);
        _mm_storeu_si128((__m128i*)(buffer + i + 16), a1);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        unsigned long long a[2], k[2];
        memcpy(a, buffer + i, 16);
        memcpy(k, key + i, 16);
        a[0] ^= k[0];
        a[1] ^= k[1];
        memcpy(buffer + i, a, 16);
    }
    for (; i < n; i++)
        buffer[i] ^= key[i];
}

// XORs n bytes with a key stream that repeats every `period` bytes (a power
// of two), starting at the counter's place in it, and advances the counter.
void XorPeriodic(unsigned char* buffer, size_t n, const unsigned char* key, unsigned period,
                 unsigned long long& counter)
{
    while (n) {
        unsigned phase = (unsigned)(counter & (period - 1));
        size_t run = period - phase < n ? period - phase : n;
        XorBlock(buffer, key + phase, run);
        buffer += run;
        n -= run;
        counter += run;
    }
}

}  // namespace

void SBondEncrUserKey::CalcCRC32()
{
    crc = Crc32(0, key, sizeof(key));
}

int SBondEncrUserKey::IsValidCRC() const
{
    if (crc != Crc32(0, key, sizeof(key))) {
        DIAG_ASSERT();
        return 0;
    }
    return 1;
}

CBondEncr::CBondEncr() : userKey(nullptr)
{
    Init();
}

CBondEncr::~CBondEncr()
{
    free(userKey);
}

void CBondEncr::Init()
{
    InitBeforeProcess();
    method = BOND_ENCR_NONE;
    memset(uuid, 0, sizeof(uuid));
    free(userKey);
    userKey = nullptr;
}

void CBondEncr::InitBeforeProcess()
{
    counter = BOND_ENCR_COUNTER_START;
}

void CBondEncr::SetUUID(GUID id)
{
    memcpy(uuid, &id, sizeof(uuid));
}

void CBondEncr::SetUserKey(const SBondEncrUserKey* key)
{
    free(userKey);
    userKey = nullptr;
    if (!key)
        return;
    userKey = (SBondEncrUserKey*)malloc(sizeof(SBondEncrUserKey));
    if (!userKey) {
        DIAG_ASSERT();
        return;
    }
    memcpy(userKey, key, sizeof(SBondEncrUserKey));
}

int CBondEncr::Process(unsigned char* buffer, int length)
{
    int n = buffer ? length : 0;
    switch (method) {
    case BOND_ENCR_NONE:
        return 1;
    case BOND_ENCR_UUID_XOR: {
        // One key byte: its place in the stream does not matter.
        unsigned char row[kKeyRun];
        size_t rowSize = n > 0 && (unsigned)n < kKeyRun ? (size_t)n : kKeyRun;
        memset(row, uuid[8] ? uuid[8] : BOND_ENCR_FALLBACK_KEY, rowSize);
        for (size_t at = 0; (long long)at < n; at += rowSize)
            XorBlock(buffer + at, row, (size_t)n - at < rowSize ? (size_t)n - at : rowSize);
        return 1;
    }
    case BOND_ENCR_COUNTER_XOR:
        if (n > 0)
            XorPeriodic(buffer, (size_t)n, kCounterBytes.b, kKeyRun, counter);
        return 1;
    case BOND_ENCR_USER_KEY:
        if (!buffer)
            return 1;
        if (!userKey) {
            DIAG_ASSERT();
            return 0;
        }
        if (n > 0)
            XorPeriodic(buffer, (size_t)n, userKey->key, sizeof(userKey->key), counter);
        return 1;
    default:
        DIAG_ASSERT();
        return 0;
    }
}

int CBondEncr::CheckIsKnownEncrMethod(BOND_ENCR_METHOD m)
{
    BOND_ENCR_METHOD saved = method;
    method = m;
    int known = Process(nullptr, 0);
    method = saved;
    return known;
}
