#include "ImageResize.h"

#include <BondAssert.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define RESIZE_X86 1
#include <immintrin.h>
#endif

// The filter is separable without any loss: with the 9-bit weights
//   out = (ifyW * (a0 * ifxW + a1 * fxW) + fyW * (b0 * ifxW + b1 * fxW)) >> 18
// is exactly the sum of the four weighted corners. Each source row that a
// destination row needs is blended horizontally once into 32-bit sums (at most
// 255 x 512, 17 bits), kept while the next destination rows use it, and every
// destination row is a vertical blend of two such rows.

namespace {

const int kFracBits = 18;
const int64_t kOne = int64_t(1) << kFracBits;
const int kWeightShift = 9;

bool RectInside(wxImage& image, int x, int y, int w, int h)
{
    return x >= 0 && y >= 0 && int64_t(x) + w <= image.GetWidth() && int64_t(y) + h <= image.GetHeight();
}

// Source step per destination pixel, in 18-bit fixed point. 64-bit so that
// sources of any size keep exact positions.
int64_t FixedStep(int srcLen, int dstLen)
{
    return int64_t(double(kOne) * (double(srcLen - 1) / double(dstLen)));
}

// Per output byte o = 3 x column + channel: the byte offset of its left source
// sample within a source row, and its two horizontal weights packed as 16-bit
// halves (left weight low, right weight high).
struct ColumnPlan
{
    int32_t* offset;
    int32_t* weights;
    int count;
    int right;  // byte distance to the right-hand sample, 0 for a 1-pixel-wide source
    // Leading destination pixels whose 8-byte source window ends inside the
    // last source row; all of them are safe on the rows above it.
    int safeInLastRow;
};

// Sums for the bytes of one source row, blended horizontally.
// `safePixels` destination pixels may read 8 bytes from their left sample on.
// `ahead` is the byte distance to the source row blended next (0 when it is
// this one): its samples are fetched into the second-level cache meanwhile,
// since a shrink skips rows and the hardware's own prefetch loses the track at
// every skip (fetching into the nearer cache measured slower).
typedef void (*HorizontalFn)(const unsigned char* row, const ColumnPlan& plan, int safePixels, ptrdiff_t ahead,
                             int32_t* sums);
// One destination row from the sums of its upper and lower source rows.
typedef void (*VerticalFn)(const int32_t* upper, const int32_t* lower, uint32_t upperWeight, uint32_t lowerWeight,
                           unsigned char* out, int count);

// Pixels `from` to `to` (exclusive), all three channels with one lookup of the plan.
void HorizontalPixels(const unsigned char* row, const ColumnPlan& plan, int from, int to, int32_t* sums)
{
    const int right = plan.right;
    for (int o = from * 3; o < to * 3; o += 3) {
        const unsigned char* a = row + plan.offset[o];
        const uint32_t w = uint32_t(plan.weights[o]);
        const uint32_t left = w & 0xFFFF;
        const uint32_t next = w >> 16;
        sums[o] = int32_t(a[0] * left + a[right] * next);
        sums[o + 1] = int32_t(a[1] * left + a[right + 1] * next);
        sums[o + 2] = int32_t(a[2] * left + a[right + 2] * next);
    }
}

// Four destination pixels span at most about one cache line of a shrunk
// source row, so one fetch per four pixels covers the row ahead.
const int kPrefetchPixels = 4;

void HorizontalScalar(const unsigned char* row, const ColumnPlan& plan, int, ptrdiff_t ahead, int32_t* sums)
{
    const int pixels = plan.count / 3;
    for (int i = 0; i < pixels; i += kPrefetchPixels) {
        __builtin_prefetch(row + ahead + plan.offset[i * 3], 0, 2);
        HorizontalPixels(row, plan, i, i + kPrefetchPixels < pixels ? i + kPrefetchPixels : pixels, sums);
    }
}

void VerticalScalar(const int32_t* upper, const int32_t* lower, uint32_t upperWeight, uint32_t lowerWeight,
                    unsigned char* out, int count)
{
    for (int o = 0; o < count; ++o)
        out[o] = static_cast<unsigned char>((uint32_t(upper[o]) * upperWeight + uint32_t(lower[o]) * lowerWeight) >>
                                            kFracBits);
}

#ifdef RESIZE_X86

// One destination pixel at a time: its 8-byte window holds both source
// pixels, and interleaving it with itself shifted by 3 bytes pairs every
// channel's left and right samples for the multiply-add. The fourth sum is
// spare and is overwritten by the next pixel (the sums have room for it).
void HorizontalPixelsSse2(const unsigned char* row, const ColumnPlan& plan, int from, int safePixels,
                          ptrdiff_t ahead, int32_t* sums)
{
    const __m128i zero = _mm_setzero_si128();
    const int32_t* const offset = plan.offset;
    const int32_t* const weights = plan.weights;
    for (int i = from; i < safePixels;) {
        _mm_prefetch(reinterpret_cast<const char*>(row + ahead + offset[i * 3]), _MM_HINT_T1);
        for (const int end = i + kPrefetchPixels < safePixels ? i + kPrefetchPixels : safePixels; i < end; ++i) {
            const int o = i * 3;
            const __m128i window =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[o])), zero);
            const __m128i pairs = _mm_unpacklo_epi16(window, _mm_srli_si128(window, 6));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + o));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + o), _mm_madd_epi16(pairs, w));
        }
    }
    HorizontalPixels(row, plan, safePixels, plan.count / 3, sums);
}

void HorizontalSse2(const unsigned char* row, const ColumnPlan& plan, int safePixels, ptrdiff_t ahead,
                    int32_t* sums)
{
    HorizontalPixelsSse2(row, plan, 0, safePixels, ahead, sums);
}

// Low 32 bits of four 32 x 32-bit products; SSE2 only multiplies two at a time.
inline __m128i MulLo32(__m128i a, __m128i broadcast)
{
    const __m128i even = _mm_mul_epu32(a, broadcast);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), broadcast);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i Blend4(const int32_t* upper, const int32_t* lower, __m128i wu, __m128i wl)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
    return _mm_srli_epi32(_mm_add_epi32(MulLo32(u, wu), MulLo32(l, wl)), kFracBits);
}

void VerticalSse2(const int32_t* upper, const int32_t* lower, uint32_t upperWeight, uint32_t lowerWeight,
                  unsigned char* out, int count)
{
    const __m128i wu = _mm_set1_epi32(int(upperWeight));
    const __m128i wl = _mm_set1_epi32(int(lowerWeight));
    int o = 0;
    // Every result is at most 255, so the saturating packs only narrow.
    for (; o + 16 <= count; o += 16) {
        const __m128i s0 = Blend4(upper + o, lower + o, wu, wl);
        const __m128i s1 = Blend4(upper + o + 4, lower + o + 4, wu, wl);
        const __m128i s2 = Blend4(upper + o + 8, lower + o + 8, wu, wl);
        const __m128i s3 = Blend4(upper + o + 12, lower + o + 12, wu, wl);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), bytes);
    }
    VerticalScalar(upper + o, lower + o, upperWeight, lowerWeight, out + o, count - o);
}

// Four destination pixels (12 sums) at a time. Each group of four sums needs
// the windows of two neighbouring pixels side by side; a byte shuffle picks
// and pairs their samples for the multiply-add.
__attribute__((target("avx2"))) void HorizontalAvx2(const unsigned char* row, const ColumnPlan& plan,
                                                    int safePixels, ptrdiff_t ahead, int32_t* sums)
{
    // Window bytes: channel k's left sample at k, right sample at k + 3; the
    // second pixel's window starts at byte 8. -1 yields a zero high byte.
    const __m128i first = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, 8, -1, 11, -1);
    const __m128i second = _mm_setr_epi8(1, -1, 4, -1, 2, -1, 5, -1, 8, -1, 11, -1, 9, -1, 12, -1);
    const __m128i third = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 9, -1, 12, -1, 10, -1, 13, -1);
    // Locals, so that the stores to the sums do not reload the plan.
    const int32_t* const offset = plan.offset;
    const int32_t* const weights = plan.weights;
    int i = 0;
    for (; i + 4 <= safePixels; i += 4) {
        const int o = i * 3;
        _mm_prefetch(reinterpret_cast<const char*>(row + ahead + offset[o]), _MM_HINT_T1);
        const __m128i w0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[o]));
        const __m128i w1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[o + 3]));
        const __m128i w2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[o + 6]));
        const __m128i w3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[o + 9]));
        const __m128i s0 = _mm_madd_epi16(_mm_shuffle_epi8(_mm_unpacklo_epi64(w0, w1), first),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + o)));
        const __m128i s1 = _mm_madd_epi16(_mm_shuffle_epi8(_mm_unpacklo_epi64(w1, w2), second),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + o + 4)));
        const __m128i s2 = _mm_madd_epi16(_mm_shuffle_epi8(_mm_unpacklo_epi64(w2, w3), third),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + o + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + o), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + o + 4), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + o + 8), s2);
    }
    HorizontalPixelsSse2(row, plan, i, safePixels, ahead, sums);
}

__attribute__((target("avx2"))) inline __m256i Blend8(const int32_t* upper, const int32_t* lower, __m256i wu,
                                                      __m256i wl)
{
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(u, wu), _mm256_mullo_epi32(l, wl)), kFracBits);
}

__attribute__((target("avx2"))) void VerticalAvx2(const int32_t* upper, const int32_t* lower, uint32_t upperWeight,
                                                  uint32_t lowerWeight, unsigned char* out, int count)
{
    const __m256i wu = _mm256_set1_epi32(int(upperWeight));
    const __m256i wl = _mm256_set1_epi32(int(lowerWeight));
    // The packs work within 128-bit lanes; this puts the 4-byte groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int o = 0;
    for (; o + 32 <= count; o += 32) {
        const __m256i s0 = Blend8(upper + o, lower + o, wu, wl);
        const __m256i s1 = Blend8(upper + o + 8, lower + o + 8, wu, wl);
        const __m256i s2 = Blend8(upper + o + 16, lower + o + 16, wu, wl);
        const __m256i s3 = Blend8(upper + o + 24, lower + o + 24, wu, wl);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(s0, s1), _mm256_packus_epi32(s2, s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm256_permutevar8x32_epi32(bytes, order));
    }
    VerticalScalar(upper + o, lower + o, upperWeight, lowerWeight, out + o, count - o);
}

#endif // RESIZE_X86

// Two row slots of horizontal sums, each tagged with the source row it holds.
class RowSums
{
public:
    RowSums(int32_t* first, int32_t* second) : sums_{first, second}, row_{-1, -1} {}

    // The sums of source row `row`, computed unless a slot holds them already;
    // the slot holding `keep` is not overwritten. `ahead` as for HorizontalFn.
    const int32_t* Get(wxImage& src, int row, int keep, ptrdiff_t ahead, HorizontalFn horizontal,
                       const ColumnPlan& plan)
    {
        for (int s = 0; s < 2; ++s)
            if (row_[s] == row)
                return sums_[s];
        const int s = row_[0] == keep ? 1 : 0;
        const int safePixels = row == src.GetHeight() - 1 ? plan.safeInLastRow : plan.count / 3;
        horizontal(GetXYPos_Fast(src, row), plan, safePixels, ahead, sums_[s]);
        row_[s] = row;
        return sums_[s];
    }

private:
    int32_t* sums_[2];
    int row_[2];
};

// Upper source row of destination row j, clamped so that the lower one is
// inside the source.
int SourceRow(int j, int64_t stepY, int srcY, int srcH)
{
    int64_t t = (int64_t(j) * stepY) >> kFracBits;
    if (t > srcH - 2)
        t = srcH - 2;
    if (t < 0)
        t = 0;
    return srcY + int(t);
}

} // namespace

unsigned char* GetXYPos(wxImage& image, int x, int y)
{
    return image.GetData() + (ptrdiff_t(y) * image.GetWidth() + x) * 3;
}

unsigned char* GetXYPos_Fast(wxImage& image, int y)
{
    return image.GetData() + ptrdiff_t(y) * image.GetWidth() * 3;
}

bool ResizePathAvailable(ResizePath path)
{
    switch (path) {
    case ResizePath::Scalar:
        return true;
#ifdef RESIZE_X86
    case ResizePath::Sse2:
        return true;
    case ResizePath::Avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

ResizePath BestResizePath()
{
    static const ResizePath best = ResizePathAvailable(ResizePath::Avx2)   ? ResizePath::Avx2
                                   : ResizePathAvailable(ResizePath::Sse2) ? ResizePath::Sse2
                                                                           : ResizePath::Scalar;
    return best;
}

void BilinearInterpolationWith(ResizePath path, wxImage& src, wxImage& dst, int dstX, int dstY, int dstW,
                               int dstH, int srcX, int srcY, int srcW, int srcH)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    if (srcW <= 0 || srcH <= 0 || !src.IsOk() || !dst.IsOk() || !RectInside(src, srcX, srcY, srcW, srcH) ||
        !RectInside(dst, dstX, dstY, dstW, dstH) || !ResizePathAvailable(path)) {
        DIAG_ASSERT();
        return;
    }

    const int count = dstW * 3;
    // Offsets, weights and two rows of sums (with a spare entry each for the
    // vector stores), one allocation.
    const size_t slot = size_t(count) + 4;
    int32_t* scratch = static_cast<int32_t*>(malloc(sizeof(int32_t) * 4 * slot));
    if (scratch == nullptr) {
        DIAG_ASSERT();
        return;
    }
    ColumnPlan plan;
    plan.offset = scratch;
    plan.weights = scratch + slot;
    plan.count = count;
    // A source one pixel wide or high has no right-hand or lower neighbour;
    // its weight is 0 then, so the pixel itself stands in for it.
    plan.right = srcW > 1 ? 3 : 0;
    const int rowBelow = srcH > 1 ? 1 : 0;

    const int64_t stepX = FixedStep(srcW, dstW);
    const int64_t lastRowBytes = int64_t(src.GetWidth()) * 3;
    plan.safeInLastRow = 0;
    for (int i = 0; i < dstW; ++i) {
        const int64_t p = int64_t(i) * stepX;
        const int32_t col = srcX + int32_t(p >> kFracBits);
        const uint32_t fx = uint32_t(p & (kOne - 1));
        const uint32_t packed = ((uint32_t(kOne) - fx) >> kWeightShift) | ((fx >> kWeightShift) << 16);
        for (int k = 0; k < 3; ++k) {
            plan.offset[i * 3 + k] = col * 3 + k;
            plan.weights[i * 3 + k] = int32_t(packed);
        }
        if (int64_t(col) * 3 + 8 <= lastRowBytes)
            plan.safeInLastRow = i + 1;
    }
    // The vector loads read past the last weight by one entry.
    plan.weights[count] = 0;

    HorizontalFn horizontal = HorizontalScalar;
    VerticalFn vertical = VerticalScalar;
#ifdef RESIZE_X86
    // The vector loads read both samples as one word, which needs the
    // right-hand sample 3 bytes on.
    if (path == ResizePath::Sse2) {
        horizontal = plan.right == 3 ? HorizontalSse2 : HorizontalScalar;
        vertical = VerticalSse2;
    } else if (path == ResizePath::Avx2) {
        horizontal = plan.right == 3 ? HorizontalAvx2 : HorizontalScalar;
        vertical = VerticalAvx2;
    }
#endif

    RowSums rows(scratch + 2 * slot, scratch + 3 * slot);
    const int64_t stepY = FixedStep(srcH, dstH);
    const ptrdiff_t srcStride = ptrdiff_t(src.GetWidth()) * 3;
    int r = SourceRow(0, stepY, srcY, srcH);
    for (int j = 0; j < dstH; ++j) {
        const int next = j + 1 < dstH ? SourceRow(j + 1, stepY, srcY, srcH) : r;
        const ptrdiff_t ahead = ptrdiff_t(next - r) * srcStride;
        const uint32_t fy = uint32_t(int64_t(srcY) * kOne + int64_t(j) * stepY - int64_t(r) * kOne);
        const uint32_t ify = uint32_t(kOne) - fy;

        const int32_t* upper = rows.Get(src, r, r + rowBelow, ahead, horizontal, plan);
        const int32_t* lower = rows.Get(src, r + rowBelow, r, ahead, horizontal, plan);
        vertical(upper, lower, ify >> kWeightShift, fy >> kWeightShift, GetXYPos(dst, dstX, dstY + j), count);
        r = next;
    }
    free(scratch);
}

void BilinearInterpolation(wxImage& src, wxImage& dst, int dstX, int dstY, int dstW, int dstH, int srcX, int srcY,
                           int srcW, int srcH)
{
    BilinearInterpolationWith(BestResizePath(), src, dst, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH);
}

bool Resize(wxImage& src, wxImage& dst, int width, int height)
{
    if (width <= 0 || height <= 0) {
        dst.Destroy();
        return true;
    }
    // The filter writes every pixel, so only a picture without a source
    // needs clearing.
    if (int64_t(width) * height * 3 > INT_MAX || !dst.Create(width, height, !src.IsOk())) {
        DIAG_ASSERT();
        dst.Destroy();
        return true;
    }
    if (!src.IsOk()) {
        DIAG_ASSERT();
        return true;
    }
    BilinearInterpolation(src, dst, 0, 0, width, height, 0, 0, src.GetWidth(), src.GetHeight());
    return true;
}
