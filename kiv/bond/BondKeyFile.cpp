/*
 * Loads a user key through stack buffers, telling the two accepted forms apart by length alone,
 * and hands it out only once its CRC has been computed or matched.
 */
#include "BondKeyFile.h"

#include <cstdio>
#include <cstring>

namespace {

const size_t kKeyBytes = sizeof(SBondEncrUserKey::key);

void Wipe(void* data, size_t size)
{
    // Writing through volatile keeps the stores; a plain memset of a buffer that is not read again
    // may be optimized away.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

void Bond_WipeKey(SBondEncrUserKey* key)
{
    Wipe(key, sizeof *key);
}

BOND_KEY_FILE_RESULT Bond_ReadKeyFile(const char* path, SBondEncrUserKey* key)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return BOND_KEY_FILE_UNREADABLE;
    // One byte more than the largest form tells a longer file apart.
    unsigned char bytes[sizeof(SBondEncrUserKey) + 1];
    const size_t n = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    BOND_KEY_FILE_RESULT result = BOND_KEY_FILE_OK;
    SBondEncrUserKey read;
    if (failed) {
        result = BOND_KEY_FILE_UNREADABLE;
    } else if (n != kKeyBytes && n != sizeof(SBondEncrUserKey)) {
        result = BOND_KEY_FILE_WRONG_SIZE;
    } else {
        std::memcpy(read.key, bytes, kKeyBytes);
        if (n == kKeyBytes) {
            read.CalcCRC32();
        } else {
            // The stored CRC is little-endian on any host: bytes 78 56 34 12 give 0x12345678.
            read.crc = static_cast<unsigned>(bytes[kKeyBytes]) | static_cast<unsigned>(bytes[kKeyBytes + 1]) << 8 |
                       static_cast<unsigned>(bytes[kKeyBytes + 2]) << 16 |
                       static_cast<unsigned>(bytes[kKeyBytes + 3]) << 24;
            if (!read.IsValidCRC())
                result = BOND_KEY_FILE_BAD_CRC;
        }
        // On a CRC mismatch the caller's key keeps its old contents.
        if (result == BOND_KEY_FILE_OK)
            std::memcpy(key, &read, sizeof read);
        // `read` holds key bytes only in this branch, so it is wiped here.
        Bond_WipeKey(&read);
    }
    Wipe(bytes, sizeof bytes);
    return result;
}
