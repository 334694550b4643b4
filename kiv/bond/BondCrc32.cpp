#include "BondCrc32.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BOND_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace {

struct CrcTable
{
    unsigned t[8][256];
    constexpr CrcTable() : t()
    {
        for (unsigned n = 0; n < 256; n++) {
            unsigned c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // Slices for taking eight bytes per pass.
        for (unsigned n = 0; n < 256; n++)
            for (int k = 1; k < 8; k++)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
};

constexpr CrcTable kCrc;

// The register (inverted CRC) over `length` bytes by table.
unsigned TableRegister(unsigned c, const unsigned char* data, unsigned length)
{
    while (length >= 8) {
        unsigned lo = c ^ ((unsigned)data[0] | (unsigned)data[1] << 8 |
                           (unsigned)data[2] << 16 | (unsigned)data[3] << 24);
        c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^
            kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
            kCrc.t[3][data[4]] ^ kCrc.t[2][data[5]] ^ kCrc.t[1][data[6]] ^ kCrc.t[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--)
        c = kCrc.t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef BOND_CRC32_CLMUL

// Shorter runs are not worth the folding's setup and final reduction.
constexpr unsigned kFoldMinimum = 64;
constexpr unsigned kWideFoldMinimum = 512;

// Folding by carry-less multiplication over the bit-reflected polynomial
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ"). Each constant pair folds a 128-bit lane forward by a distance
// D: x^(D+32) and x^(D-32) mod P, bit-reflected and shifted left once.
#define BOND_CLMUL_TARGET __attribute__((target("sse4.1,pclmul")))

// The four 128-bit lanes holding the first 64 bytes (the register already
// added) and the rest of the data, `length` a multiple of 16: 64 bytes a
// pass, then into one lane, 16 bytes a pass, then a Barrett reduction to the
// 32-bit register.
BOND_CLMUL_TARGET unsigned FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* data,
                                     unsigned length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);  // D = 512
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);  // D = 128
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    while (length >= 64) {
        __m128i h1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        __m128i h2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        __m128i h3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        __m128i h4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x00), h1);
        x2 = _mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x00), h2);
        x3 = _mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x00), h3);
        x4 = _mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x00), h4);
        x1 = _mm_xor_si128(x1, _mm_loadu_si128((const __m128i*)(data + 0x00)));
        x2 = _mm_xor_si128(x2, _mm_loadu_si128((const __m128i*)(data + 0x10)));
        x3 = _mm_xor_si128(x3, _mm_loadu_si128((const __m128i*)(data + 0x20)));
        x4 = _mm_xor_si128(x4, _mm_loadu_si128((const __m128i*)(data + 0x30)));
        data += 64;
        length -= 64;
    }

    const __m128i lanes[3] = {x2, x3, x4};
    for (const __m128i& next : lanes) {
        __m128i low = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), next), low);
    }
    while (length >= 16) {
        __m128i low = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128((const __m128i*)data)), low);
        data += 16;
        length -= 16;
    }

    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return (unsigned)_mm_extract_epi32(x1, 1);
}

// `length` at least 64 and a multiple of 16; `c` and the result are
// registers, not finished CRCs.
BOND_CLMUL_TARGET unsigned FoldRegister(unsigned c, const unsigned char* data, unsigned length)
{
    __m128i x1 = _mm_loadu_si128((const __m128i*)(data + 0x00));
    const __m128i x2 = _mm_loadu_si128((const __m128i*)(data + 0x10));
    const __m128i x3 = _mm_loadu_si128((const __m128i*)(data + 0x20));
    const __m128i x4 = _mm_loadu_si128((const __m128i*)(data + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)c));
    return FoldLanes(x1, x2, x3, x4, data + 64, length - 64);
}

#define BOND_WIDE_CLMUL_TARGET __attribute__((target("avx512f,vpclmulqdq,sse4.1,pclmul")))

// Four lanes of `a` folded by the constants `k` onto those of `b`
// (0x96: a three-way XOR).
BOND_WIDE_CLMUL_TARGET inline __m512i FoldWide(__m512i a, __m512i k, __m512i b)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), b,
                                     0x96);
}

// The same with 512-bit registers: four of them fold 256 bytes a pass, then
// into one, whose four lanes go on as above. `length` at least 256.
BOND_WIDE_CLMUL_TARGET unsigned FoldRegisterWide(unsigned c, const unsigned char* data, unsigned length)
{
    // Set lane by lane: the broadcast and extract intrinsics of some
    // compilers' headers start from an undefined register and warn of it.
    const __m512i k2048 = _mm512_set_epi64(0x01322d1430LL, 0x011542778aLL, 0x01322d1430LL, 0x011542778aLL,
                                           0x01322d1430LL, 0x011542778aLL, 0x01322d1430LL, 0x011542778aLL);
    const __m512i k512 = _mm512_set_epi64(0x01c6e41596LL, 0x0154442bd4LL, 0x01c6e41596LL, 0x0154442bd4LL,
                                          0x01c6e41596LL, 0x0154442bd4LL, 0x01c6e41596LL, 0x0154442bd4LL);
    __m512i z0 = _mm512_loadu_si512(data + 0x00);
    __m512i z1 = _mm512_loadu_si512(data + 0x40);
    __m512i z2 = _mm512_loadu_si512(data + 0x80);
    __m512i z3 = _mm512_loadu_si512(data + 0xC0);
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)c)));
    data += 256;
    length -= 256;

    while (length >= 256) {
        z0 = FoldWide(z0, k2048, _mm512_loadu_si512(data + 0x00));
        z1 = FoldWide(z1, k2048, _mm512_loadu_si512(data + 0x40));
        z2 = FoldWide(z2, k2048, _mm512_loadu_si512(data + 0x80));
        z3 = FoldWide(z3, k2048, _mm512_loadu_si512(data + 0xC0));
        data += 256;
        length -= 256;
    }
    z0 = FoldWide(z0, k512, z1);
    z0 = FoldWide(z0, k512, z2);
    z0 = FoldWide(z0, k512, z3);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, z0);
    return FoldLanes(lanes[0], lanes[1], lanes[2], lanes[3], data, length);
}

bool HasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool HasWideClmul()
{
    static const bool has = HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

#endif

}  // namespace

unsigned Crc32Table(unsigned crc, const unsigned char* data, unsigned length)
{
    if (!data)
        return 0;
    return ~TableRegister(~crc, data, length);
}

unsigned Crc32(unsigned crc, const unsigned char* data, unsigned length)
{
    if (!data)
        return 0;
    unsigned c = ~crc;
#ifdef BOND_CRC32_CLMUL
    if (length >= kFoldMinimum && HasClmul()) {
        const unsigned folded = length & ~15u;
        c = length >= kWideFoldMinimum && HasWideClmul() ? FoldRegisterWide(c, data, folded)
                                                         : FoldRegister(c, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return ~TableRegister(c, data, length);
}
