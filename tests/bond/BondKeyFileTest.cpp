// User key files as zk8tool and the viewer read them: 1024 key bytes, or
// 1028 with a CRC-32 that must match; anything else changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BondKeyFile.h"
#include "BondTempDir.h"

namespace {

std::vector<unsigned char> KeyBytes()
{
    // Counts up in steps of 7 modulo 256, giving 3, 10, 17 and so on, so neighbouring bytes differ
    // and a shifted read shows up.
    std::vector<unsigned char> key(1024);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 3);
    return key;
}

std::vector<unsigned char> WithCrc(std::vector<unsigned char> key, unsigned crc)
{
    // Appends the checksum low byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        key.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    return key;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // ASSERT macros need a function returning void, and a failure here leaves only this helper,
    // not the calling test.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so fwrite is left out and the file stays at
    // zero bytes.
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

TEST(BondKeyFile, SizesAndChecksums)
{
    const std::vector<unsigned char> key = KeyBytes();
    const unsigned crc = Crc32(0, key.data(), 1024);
    std::vector<unsigned char> longer = key;
    // One byte above the larger accepted size, 1028; the 1023 below is one byte under the smaller.
    longer.resize(1029);
    std::vector<unsigned char> shorter = key;
    shorter.resize(1023);
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        BOND_KEY_FILE_RESULT want;
    } const cases[] = {
        {"bare", key, BOND_KEY_FILE_OK},
        {"with-crc", WithCrc(key, crc), BOND_KEY_FILE_OK},
        {"wrong-crc", WithCrc(key, crc ^ 1), BOND_KEY_FILE_BAD_CRC},
        {"empty", {}, BOND_KEY_FILE_WRONG_SIZE},
        {"short", shorter, BOND_KEY_FILE_WRONG_SIZE},
        {"long", longer, BOND_KEY_FILE_WRONG_SIZE},
    };
    bondtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        Write(path, c.bytes);
        SBondEncrUserKey got;
        // The fill makes a write by a refused read visible: the checksum field must still be 0xAA
        // four times over.
        std::memset(&got, 0xAA, sizeof got);
        EXPECT_EQ(Bond_ReadKeyFile(path.c_str(), &got), c.want) << c.name;
        if (c.want == BOND_KEY_FILE_OK) {
            EXPECT_EQ(std::memcmp(got.key, key.data(), 1024), 0) << c.name;
            // Holds for the bare file too, so the checksum has to be filled in even when the file
            // carries none.
            EXPECT_EQ(got.crc, crc) << c.name;
        } else {
            // A refused file changes nothing.
            EXPECT_EQ(got.key[0], 0xAA) << c.name;
            EXPECT_EQ(got.crc, 0xAAAAAAAAu) << c.name;
        }
    }
    SBondEncrUserKey got;
    EXPECT_EQ(Bond_ReadKeyFile((dir / "absent").c_str(), &got), BOND_KEY_FILE_UNREADABLE);
    // On Linux a folder can be opened for reading and fails only at the first read, so this must
    // count as unreadable, not as a wrong size.
    EXPECT_EQ(Bond_ReadKeyFile(dir.Path().c_str(), &got), BOND_KEY_FILE_UNREADABLE) << "a folder";
    EXPECT_EQ(Bond_ReadKeyFile(nullptr, &got), BOND_KEY_FILE_UNREADABLE);
}

} // namespace
