#pragma once
// User key files for ZK8 method 256: the 1024 key bytes alone (their CRC-32
// is computed) or the 1028-byte form with the CRC-32 after them, which must
// match. Shared by zk8tool and the viewer.

#include "BondEncr.h"

enum BOND_KEY_FILE_RESULT : int
{
    BOND_KEY_FILE_OK = 0,
    BOND_KEY_FILE_UNREADABLE = 1,  // cannot be opened or read
    BOND_KEY_FILE_WRONG_SIZE = 2,  // neither 1024 nor 1028 bytes
    BOND_KEY_FILE_BAD_CRC = 3,     // 1028 bytes whose CRC-32 does not match
};

// Fills `key` only on BOND_KEY_FILE_OK; the bytes read are wiped either way.
BOND_KEY_FILE_RESULT Bond_ReadKeyFile(const char* path, SBondEncrUserKey* key);

// Overwrites a key that is no longer needed.
void Bond_WipeKey(SBondEncrUserKey* key);
