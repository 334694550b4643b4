#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BondEncr.h"

namespace {

// Bit-by-bit CRC-32, the textbook definition.
unsigned SlowCrc(unsigned crc, const unsigned char* p, size_t n)
{
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<unsigned char> Pattern(size_t n, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = (unsigned char)rng();
    return v;
}

GUID UuidWithByte8(unsigned char b)
{
    GUID g;
    memset(&g, 0x11, sizeof(g));
    g.Data4[0] = b;
    return g;
}

TEST(BondCrc32, KnownValuesAndTheDefinition)
{
    const unsigned char* check = (const unsigned char*)"123456789";
    EXPECT_EQ(Crc32(0, check, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, check, 0), 0u);
    EXPECT_EQ(Crc32(0x1234, nullptr, 5), 0u);

    std::vector<unsigned char> data = Pattern(300);
    // Every length and alignment around the eight-byte passes.
    for (size_t off = 0; off < 9; off++)
        for (size_t len = 0; len + off <= 70; len++)
            ASSERT_EQ(Crc32(0, data.data() + off, (unsigned)len), SlowCrc(0, data.data() + off, len))
                << off << " " << len;
    unsigned whole = Crc32(0, data.data(), 300);
    EXPECT_EQ(Crc32(Crc32(0, data.data(), 123), data.data() + 123, 177), whole);
}

// Both roads, where folding starts (64 bytes, 512 with 512-bit registers),
// around its 16- and 256-byte steps and the tail left to the table, at every
// alignment, whole and continued.
TEST(BondCrc32, FoldingAndTableAgreeWithTheDefinition)
{
    std::vector<unsigned char> data = Pattern(5000, 3);
    const size_t lengths[] = {0,   1,   15,  16,  17,  63,  64,   65,   79,   80,   127,  128,
                             129, 191, 192, 255, 256, 511, 512, 527, 767, 768, 1000, 4096, 4980};
    for (auto crc32 : {Crc32, Crc32Table})
        for (size_t off = 0; off < 16; off++)
            for (size_t len : lengths) {
                const unsigned want = SlowCrc(0, data.data() + off, len);
                ASSERT_EQ(crc32(0, data.data() + off, (unsigned)len), want) << off << " " << len;
                for (size_t cut : {size_t(1), size_t(64), len / 2}) {
                    if (cut > len)
                        continue;
                    const unsigned first = crc32(0, data.data() + off, (unsigned)cut);
                    ASSERT_EQ(crc32(first, data.data() + off + cut, (unsigned)(len - cut)), want)
                        << off << " " << len << " " << cut;
                }
            }
    EXPECT_EQ(Crc32Table(0x1234, nullptr, 5), 0u);
    // All ones and all zeros, whose folds are degenerate.
    for (unsigned char fill : {0x00, 0xFF}) {
        std::vector<unsigned char> flat(1024, fill);
        EXPECT_EQ(Crc32(0, flat.data(), 1024), SlowCrc(0, flat.data(), 1024)) << int(fill);
    }
}

TEST(BondEncrUserKey, Checksum)
{
    SBondEncrUserKey key;
    std::vector<unsigned char> k = Pattern(1024, 7);
    memcpy(key.key, k.data(), 1024);
    key.CalcCRC32();
    EXPECT_EQ(key.crc, SlowCrc(0, k.data(), 1024));
    EXPECT_EQ(key.IsValidCRC(), 1);
    key.key[500] ^= 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(key.IsValidCRC(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
}

struct MethodCase
{
    const char* what;
    BOND_ENCR_METHOD method;
    unsigned char uuidByte8;
    // The value XORed into byte i of an entry.
    unsigned char (*mask)(size_t i, unsigned char uuidByte8, const unsigned char* key);
};

unsigned char MaskNone(size_t, unsigned char, const unsigned char*) { return 0; }
unsigned char MaskUuid(size_t, unsigned char b, const unsigned char*) { return b ? b : BOND_ENCR_FALLBACK_KEY; }
unsigned char MaskCounter(size_t i, unsigned char, const unsigned char*)
{
    return (unsigned char)(BOND_ENCR_COUNTER_START + i);
}
unsigned char MaskKey(size_t i, unsigned char, const unsigned char* key)
{
    return key[(BOND_ENCR_COUNTER_START + i) % 1024];
}

class BondEncrMethods : public testing::TestWithParam<MethodCase> {};

TEST_P(BondEncrMethods, MaskBlocksAndRestore)
{
    const MethodCase& c = GetParam();
    SBondEncrUserKey key;
    std::vector<unsigned char> k = Pattern(1024, 3);
    memcpy(key.key, k.data(), 1024);
    key.CalcCRC32();

    CBondEncr e;
    e.SetUUID(UuidWithByte8(c.uuidByte8));
    e.SetEncrMethod(c.method);
    e.SetUserKey(&key);

    const size_t n = 2500;
    std::vector<unsigned char> plain = Pattern(n, 9), whole = plain;
    e.InitBeforeProcess();
    ASSERT_EQ(e.Process(whole.data(), (int)n), 1);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(whole[i], (unsigned char)(plain[i] ^ c.mask(i, c.uuidByte8, k.data()))) << c.what << " byte " << i;
    if (c.method != BOND_ENCR_NONE) {
        EXPECT_NE(whole, plain);
    }

    // Blocks of odd sizes give the same bytes; a new entry starts afresh.
    std::vector<unsigned char> blocks = plain;
    e.InitBeforeProcess();
    size_t sizes[] = {3, 7, 1, 1024, 1, 1464};
    size_t at = 0;
    for (size_t s : sizes) {
        ASSERT_EQ(e.Process(blocks.data() + at, (int)s), 1);
        at += s;
    }
    ASSERT_EQ(at, n);
    EXPECT_EQ(blocks, whole) << c.what;

    e.InitBeforeProcess();
    ASSERT_EQ(e.Process(blocks.data(), (int)n), 1);
    EXPECT_EQ(blocks, plain) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, BondEncrMethods,
    testing::Values(MethodCase{"none", BOND_ENCR_NONE, 0x42, MaskNone},
                    MethodCase{"uuid byte", BOND_ENCR_UUID_XOR, 0x42, MaskUuid},
                    MethodCase{"uuid fallback", BOND_ENCR_UUID_XOR, 0x00, MaskUuid},
                    MethodCase{"counter", BOND_ENCR_COUNTER_XOR, 0x42, MaskCounter},
                    MethodCase{"user key", BOND_ENCR_USER_KEY, 0x42, MaskKey}));

TEST(BondEncr, UserKeyMethodWithoutKey)
{
    CBondEncr e;
    e.SetEncrMethod(BOND_ENCR_USER_KEY);
    EXPECT_EQ(e.CheckIsKnownEncrMethod(BOND_ENCR_USER_KEY), 1);
    std::vector<unsigned char> buf = Pattern(64), before = buf;
    e.InitBeforeProcess();
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.Process(buf.data(), 64), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
    EXPECT_EQ(buf, before);
}

TEST(BondEncr, InitDropsKeyAndMethod)
{
    SBondEncrUserKey key;
    memset(&key, 0x5A, sizeof(key));
    CBondEncr e;
    e.SetEncrMethod(BOND_ENCR_USER_KEY);
    e.SetUserKey(&key);
    e.Init();
    EXPECT_EQ(e.GetEncrMethod(), BOND_ENCR_NONE);
    e.SetEncrMethod(BOND_ENCR_USER_KEY);
    unsigned char b = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.Process(&b, 1), 0);
    testing::internal::GetCapturedStderr();
}

TEST(BondEncr, KnownMethodsAndKeyRange)
{
    struct
    {
        int method;
        int known;
        int keyNeed;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {256, 1, 1}, {3, 0, 0}, {-1, 0, 0},
                 {255, 0, 0}, {257, 0, 1}, {300, 0, 1}, {511, 0, 1}, {512, 0, 0}};
    CBondEncr e;
    for (auto& c : cases) {
        BOND_ENCR_METHOD m = (BOND_ENCR_METHOD)c.method;
        e.SetEncrMethod(m);
        testing::internal::CaptureStderr();
        EXPECT_EQ(e.CheckIsKnownEncrMethod(m), c.known) << c.method;
        std::string diag = testing::internal::GetCapturedStderr();
        EXPECT_EQ(diag.empty(), c.known == 1) << c.method;
        EXPECT_EQ(CBondEncr::IsKeyNeed(m), c.keyNeed) << c.method;
        unsigned char b = 0x33;
        testing::internal::CaptureStderr();
        EXPECT_EQ(e.Process(&b, 1), c.known && c.method != 256 ? 1 : 0) << c.method;
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
