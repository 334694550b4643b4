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

// Folding by carry-less multiplication over the bit-reflected polynomial
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ"): four 128-bit lanes fold 64 bytes a pass, then into one lane,
// then a Barrett reduction to 32 bits. `length` is at least 64 and a
// multiple of 16; `c` and the result are registers, not finished CRCs.
__attribute__((target("sse4.1,pclmul"))) unsigned FoldRegister(unsigned c, const unsigned char* data,
                                                                 unsigned length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_loadu_si128((const __m128i*)(data + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(data + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(data + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(data + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)c));
    data += 64;
    length -= 64;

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

    // Four lanes into one, then one lane over each 16 bytes left.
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

    // 128 bits to 64, then to 32 by Barrett reduction.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return (unsigned)_mm_extract_epi32(x1, 1);
}

bool HasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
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
        c = FoldRegister(c, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return ~TableRegister(c, data, length);
}
