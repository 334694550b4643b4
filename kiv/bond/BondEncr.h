#pragma once
// Scrambling of stored ZK8 entry data. Every method is a byte-wise XOR whose
// value depends only on the byte's offset within its entry, so one Process()
// both scrambles and restores, in blocks of any size, provided
// InitBeforeProcess() runs once before each entry.

#include "BondCrc32.h"
#include "BondGuid.h"

enum BOND_ENCR_METHOD : int
{
    BOND_ENCR_NONE = 0,          // stored as is
    BOND_ENCR_UUID_XOR = 1,      // XOR with byte 8 of the UUID
    BOND_ENCR_COUNTER_XOR = 2,   // XOR with the low byte of the counter
    BOND_ENCR_USER_KEY = 256,    // XOR with key[counter mod 1024]; needs a key
};

// Method 1 uses this byte when byte 8 of the UUID is 0.
constexpr unsigned char BOND_ENCR_FALLBACK_KEY = 0x5C;
// Value of the byte counter before an entry's first byte.
constexpr unsigned long long BOND_ENCR_COUNTER_START = 0x123;

struct SBondEncrUserKey
{
    unsigned char key[1024];
    unsigned crc;  // Crc32 of the key bytes started from 0

    void CalcCRC32();
    int IsValidCRC() const;
};

static_assert(sizeof(SBondEncrUserKey) == 1028, "user key is 1028 bytes");

class CBondEncr
{
public:
    CBondEncr();
    ~CBondEncr();
    CBondEncr(const CBondEncr&) = delete;
    CBondEncr& operator=(const CBondEncr&) = delete;

    // Method 0, zero UUID, no user key, counter reset.
    void Init();
    void InitBeforeProcess();
    void SetEncrMethod(BOND_ENCR_METHOD m) { method = m; }
    BOND_ENCR_METHOD GetEncrMethod() const { return method; }
    void SetUUID(GUID id);
    // Keeps a copy of all 1028 bytes; the CRC is not tested here.
    void SetUserKey(const SBondEncrUserKey* key);

    // In place. 0 for an unknown method or method 256 without a key.
    int Process(unsigned char* buffer, int length);
    int CheckIsKnownEncrMethod(BOND_ENCR_METHOD m);
    static int IsKeyNeed(BOND_ENCR_METHOD m) { return m >= 256 && m <= 511; }

private:
    BOND_ENCR_METHOD method;
    unsigned long long counter;
    unsigned char uuid[16];
    SBondEncrUserKey* userKey;
};
