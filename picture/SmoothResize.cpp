#include "SmoothResize.h"

#include <BondAssert.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#define SMOOTH_X86 1
#include <immintrin.h>
#endif

// Each axis gets a plan: for every output position the first input position
// it reads, how many it reads and their weights. The vertical pass blends
// whole rows of bytes with one weight per row, which vectorises along the
// row; the horizontal pass reads two neighbouring pixels per step, as the
// bilinear filter does, from a row padded with zeros so that every pixel can
// read the same number of taps.

namespace {

const int kWeightBits = 14;
const int32_t kRounding = 1 << (kWeightBits - 1);
// Fourteen bits leave a weight of 1 / 16384 for each of thousands of taps
// when a line of 60000 pixels becomes one: plans with more taps than this
// take 22-bit weights and the plain loops (the sums still fit 32 bits).
const int kShortTaps = 160;
const int kWideBits = 22;
const int32_t kWideRounding = 1 << (kWideBits - 1);

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

// The cubic family with parameters B and C.
double Cubic(double x, double b, double c)
{
    x = std::fabs(x);
    if (x < 1.0)
        return ((12.0 - 9.0 * b - 6.0 * c) * x * x * x + (-18.0 + 12.0 * b + 6.0 * c) * x * x + (6.0 - 2.0 * b)) /
               6.0;
    if (x < 2.0)
        return ((-b - 6.0 * c) * x * x * x + (6.0 * b + 30.0 * c) * x * x + (-12.0 * b - 48.0 * c) * x +
                (8.0 * b + 24.0 * c)) /
               6.0;
    return 0.0;
}

double Kernel(SmoothFilter filter, double x)
{
    switch (filter) {
    case SmoothFilter::Lanczos3:
        return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case SmoothFilter::CatmullRom:
        return Cubic(x, 0.0, 0.5);
    case SmoothFilter::Mitchell:
        return Cubic(x, 1.0 / 3.0, 1.0 / 3.0);
    }
    return 0.0;
}

double Radius(SmoothFilter filter)
{
    return filter == SmoothFilter::Lanczos3 ? 3.0 : 2.0;
}

template <typename T> std::unique_ptr<T[]> Allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

struct AxisPlan
{
    int taps = 0; // weights per output position, the unused ones 0
    std::unique_ptr<int32_t[]> start;
    std::unique_ptr<int32_t[]> count;
    // 14-bit weights, or 22-bit ones in `wide` for more than kShortTaps taps.
    std::unique_ptr<int16_t[]> weights;
    std::unique_ptr<int32_t[]> wide;
};

// Output position o covers input [o, o + 1) x scale; the kernel is widened by
// the scale when shrinking. `multiple`: taps rounded up to a multiple of it.
bool MakePlan(int in, int out, SmoothFilter filter, int multiple, AxisPlan& plan)
{
    const double scale = double(in) / double(out);
    const double widen = scale > 1.0 ? scale : 1.0;
    const double support = Radius(filter) * widen;
    int64_t taps = int64_t(std::ceil(support)) * 2 + 1;
    if (taps > in)
        taps = in;
    taps = (taps + multiple - 1) / multiple * multiple;
    plan.taps = int(taps);
    plan.start = Allocate<int32_t>(size_t(out));
    plan.count = Allocate<int32_t>(size_t(out));
    const bool wide = taps > kShortTaps;
    const int32_t one = 1 << (wide ? kWideBits : kWeightBits);
    std::unique_ptr<int32_t[]> quantised = Allocate<int32_t>(size_t(out) * size_t(taps));
    std::unique_ptr<double[]> raw = Allocate<double>(size_t(taps));
    if (!plan.start || !plan.count || !quantised || !raw)
        return false;
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale;
        int64_t first = int64_t(centre - support + 0.5);
        if (first < 0)
            first = 0;
        int64_t last = int64_t(centre + support + 0.5);
        if (last > in)
            last = in;
        if (last - first > plan.taps)
            last = first + plan.taps;
        const int n = int(last - first);
        double total = 0.0;
        for (int k = 0; k < n; ++k) {
            raw[k] = Kernel(filter, (double(first + k) - centre + 0.5) / widen);
            total += raw[k];
        }
        int32_t* w = quantised.get() + size_t(o) * size_t(plan.taps);
        int32_t sum = 0;
        int biggest = 0;
        for (int k = 0; k < n; ++k) {
            double v = total != 0.0 ? raw[k] / total : (k == n / 2 ? 1.0 : 0.0);
            // Far inside int16_t (14 bits) and the 32-bit sums (22 bits)
            // whatever the normalising did.
            v = v > 1.5 ? 1.5 : v < -1.5 ? -1.5 : v;
            w[k] = int32_t(std::lround(v * one));
            sum += w[k];
            if (w[k] > w[biggest])
                biggest = k;
        }
        // Rounding leaves the sum a few units off one; the biggest weight
        // takes the difference.
        w[biggest] += one - sum;
        plan.start[o] = int32_t(first);
        plan.count[o] = n;
    }
    if (wide) {
        plan.wide = std::move(quantised);
        return true;
    }
    const size_t all = size_t(out) * size_t(taps);
    plan.weights = Allocate<int16_t>(all);
    if (!plan.weights)
        return false;
    for (size_t i = 0; i < all; ++i)
        plan.weights[i] = int16_t(quantised[i]);
    return true;
}

inline unsigned char Clamp(int32_t sum, int bits = kWeightBits)
{
    const int32_t v = sum >> bits;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One output row from `n` source rows, each weighed as a whole.
typedef void (*VerticalFn)(const unsigned char* const* rows, const int16_t* weights, int n, unsigned char* out,
                           int bytes);

// One output row from the padded row, `taps` (even) taps per pixel.
typedef void (*HorizontalFn)(const unsigned char* row, const AxisPlan& plan, unsigned char* out, int pixels);

void VerticalBytes(const unsigned char* const* rows, const int16_t* weights, int n, unsigned char* out, int from,
                   int to)
{
    for (int b = from; b < to; ++b) {
        int32_t sum = kRounding;
        for (int k = 0; k < n; ++k)
            sum += weights[k] * rows[k][b];
        out[b] = Clamp(sum);
    }
}

void VerticalScalar(const unsigned char* const* rows, const int16_t* weights, int n, unsigned char* out, int bytes)
{
    VerticalBytes(rows, weights, n, out, 0, bytes);
}

void VerticalWide(const unsigned char* const* rows, const int32_t* weights, int n, unsigned char* out, int bytes)
{
    for (int b = 0; b < bytes; ++b) {
        int32_t sum = kWideRounding;
        for (int k = 0; k < n; ++k)
            sum += weights[k] * rows[k][b];
        out[b] = Clamp(sum, kWideBits);
    }
}

void HorizontalWide(const unsigned char* row, const AxisPlan& plan, unsigned char* out, int pixels)
{
    for (int i = 0; i < pixels; ++i) {
        const unsigned char* p = row + ptrdiff_t(plan.start[i]) * 3;
        const int32_t* w = plan.wide.get() + size_t(i) * size_t(plan.taps);
        int32_t sum[3] = {kWideRounding, kWideRounding, kWideRounding};
        for (int k = 0; k < plan.count[i]; ++k, p += 3)
            for (int c = 0; c < 3; ++c)
                sum[c] += w[k] * p[c];
        for (int c = 0; c < 3; ++c)
            out[i * 3 + c] = Clamp(sum[c], kWideBits);
    }
}

void HorizontalPixel(const unsigned char* row, const AxisPlan& plan, unsigned char* out, int i)
{
    const unsigned char* p = row + ptrdiff_t(plan.start[i]) * 3;
    const int16_t* w = plan.weights.get() + size_t(i) * size_t(plan.taps);
    int32_t r = kRounding;
    int32_t g = kRounding;
    int32_t b = kRounding;
    for (int k = 0; k < plan.taps; ++k, p += 3) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
    }
    out[i * 3] = Clamp(r);
    out[i * 3 + 1] = Clamp(g);
    out[i * 3 + 2] = Clamp(b);
}

void HorizontalScalar(const unsigned char* row, const AxisPlan& plan, unsigned char* out, int pixels)
{
    for (int i = 0; i < pixels; ++i)
        HorizontalPixel(row, plan, out, i);
}

#ifdef SMOOTH_X86

inline int32_t WeightPair(const int16_t* w)
{
    int32_t pair;
    memcpy(&pair, w, sizeof(pair));
    return pair;
}

// Sixteen bytes of the row pair (x, y) weighed by the packed pair w, added
// into four sums of four bytes each.
inline void MaddPair(__m128i x, __m128i y, __m128i w, __m128i* sums)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(x, y);
    const __m128i hi = _mm_unpackhi_epi8(x, y);
    sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
    sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
    sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
    sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
}

// The packs saturate, which is the clamp to 0..255.
inline __m128i PackSums(const __m128i* sums)
{
    const __m128i a = _mm_packs_epi32(_mm_srai_epi32(sums[0], kWeightBits), _mm_srai_epi32(sums[1], kWeightBits));
    const __m128i b = _mm_packs_epi32(_mm_srai_epi32(sums[2], kWeightBits), _mm_srai_epi32(sums[3], kWeightBits));
    return _mm_packus_epi16(a, b);
}

void VerticalSse2(const unsigned char* const* rows, const int16_t* weights, int n, unsigned char* out, int bytes)
{
    const __m128i zero = _mm_setzero_si128();
    int b = 0;
    for (; b + 16 <= bytes; b += 16) {
        __m128i sums[4];
        for (__m128i& s : sums)
            s = _mm_set1_epi32(kRounding);
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + b));
            MaddPair(x, y, _mm_set1_epi32(WeightPair(weights + k)), sums);
        }
        if (k < n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b));
            MaddPair(x, zero, _mm_set1_epi32(uint16_t(weights[k])), sums);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), PackSums(sums));
    }
    VerticalBytes(rows, weights, n, out, b, bytes);
}

// Two neighbouring pixels per step: their 8-byte window interleaved with
// itself shifted by one pixel pairs each channel's samples for the
// multiply-add; the fourth sum is spare.
inline __m128i TapPairs(const unsigned char* p)
{
    const __m128i window = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    return _mm_unpacklo_epi16(window, _mm_srli_si128(window, 6));
}

inline void StorePixel(__m128i sums, unsigned char* out)
{
    const __m128i shifted = _mm_srai_epi32(sums, kWeightBits);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(shifted, shifted), shifted);
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(bytes));
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
}

void HorizontalSse2(const unsigned char* row, const AxisPlan& plan, unsigned char* out, int pixels)
{
    const int pairs = plan.taps / 2;
    for (int i = 0; i < pixels; ++i) {
        const unsigned char* p = row + ptrdiff_t(plan.start[i]) * 3;
        const int16_t* w = plan.weights.get() + size_t(i) * size_t(plan.taps);
        __m128i sums = _mm_set1_epi32(kRounding);
        for (int k = 0; k < pairs; ++k)
            sums = _mm_add_epi32(sums, _mm_madd_epi16(TapPairs(p + k * 6), _mm_set1_epi32(WeightPair(w + k * 2))));
        StorePixel(sums, out + i * 3);
    }
}

__attribute__((target("avx2"))) void VerticalAvx2(const unsigned char* const* rows, const int16_t* weights, int n,
                                                  unsigned char* out, int bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    int b = 0;
    // The unpacks and packs work within 128-bit lanes, in the same order
    // both ways, so the bytes come back where they were.
    for (; b + 32 <= bytes; b += 32) {
        __m256i s0 = _mm256_set1_epi32(kRounding);
        __m256i s1 = s0;
        __m256i s2 = s0;
        __m256i s3 = s0;
        for (int k = 0; k < n; k += 2) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + b));
            const __m256i y =
                k + 1 < n ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + b)) : zero;
            const __m256i w =
                _mm256_set1_epi32(k + 1 < n ? WeightPair(weights + k) : int32_t(uint16_t(weights[k])));
            const __m256i lo = _mm256_unpacklo_epi8(x, y);
            const __m256i hi = _mm256_unpackhi_epi8(x, y);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        const __m256i a = _mm256_packs_epi32(_mm256_srai_epi32(s0, kWeightBits), _mm256_srai_epi32(s1, kWeightBits));
        const __m256i c = _mm256_packs_epi32(_mm256_srai_epi32(s2, kWeightBits), _mm256_srai_epi32(s3, kWeightBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_packus_epi16(a, c));
    }
    VerticalBytes(rows, weights, n, out, b, bytes);
}

// Two output pixels per step, one in each 128-bit lane.
__attribute__((target("avx2"))) void HorizontalAvx2(const unsigned char* row, const AxisPlan& plan,
                                                    unsigned char* out, int pixels)
{
    const int pairs = plan.taps / 2;
    int i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const unsigned char* p0 = row + ptrdiff_t(plan.start[i]) * 3;
        const unsigned char* p1 = row + ptrdiff_t(plan.start[i + 1]) * 3;
        const int16_t* w0 = plan.weights.get() + size_t(i) * size_t(plan.taps);
        const int16_t* w1 = w0 + plan.taps;
        __m256i sums = _mm256_set1_epi32(kRounding);
        for (int k = 0; k < pairs; ++k) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + k * 6));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + k * 6));
            const __m256i window = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, b));
            const __m256i taps = _mm256_unpacklo_epi16(window, _mm256_srli_si256(window, 6));
            const __m256i w = _mm256_setr_epi32(WeightPair(w0 + k * 2), WeightPair(w0 + k * 2), WeightPair(w0 + k * 2),
                                                WeightPair(w0 + k * 2), WeightPair(w1 + k * 2), WeightPair(w1 + k * 2),
                                                WeightPair(w1 + k * 2), WeightPair(w1 + k * 2));
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(taps, w));
        }
        StorePixel(_mm256_castsi256_si128(sums), out + i * 3);
        StorePixel(_mm256_extracti128_si256(sums, 1), out + i * 3 + 3);
    }
    for (; i < pixels; ++i)
        HorizontalPixel(row, plan, out, i);
}

#endif // SMOOTH_X86

} // namespace

bool SmoothConvolveWith(ResizePath path, SmoothFilter filter, const wxImage& src, wxImage& dst)
{
    if (!src.IsOk() || !dst.IsOk() || !ResizePathAvailable(path)) {
        DIAG_ASSERT();
        return false;
    }
    const int srcW = src.GetWidth();
    const int srcH = src.GetHeight();
    const int dstW = dst.GetWidth();
    const int dstH = dst.GetHeight();
    AxisPlan columns;
    AxisPlan rows;
    if (!MakePlan(srcW, dstW, filter, 2, columns) || !MakePlan(srcH, dstH, filter, 1, rows))
        return false;
    // One blended row, with zeros behind it for the taps past its end and
    // the vector loads' two spare bytes.
    const size_t rowBytes = size_t(srcW) * 3;
    std::unique_ptr<unsigned char[]> blended = Allocate<unsigned char>(rowBytes + size_t(columns.taps) * 3 + 8);
    std::unique_ptr<const unsigned char*[]> sourceRows = Allocate<const unsigned char*>(size_t(rows.taps));
    if (!blended || !sourceRows)
        return false;

    VerticalFn vertical = VerticalScalar;
    HorizontalFn horizontal = HorizontalScalar;
#ifdef SMOOTH_X86
    if (path == ResizePath::Sse2) {
        vertical = VerticalSse2;
        horizontal = HorizontalSse2;
    } else if (path == ResizePath::Avx2) {
        vertical = VerticalAvx2;
        horizontal = HorizontalAvx2;
    }
#endif
    if (columns.wide)
        horizontal = HorizontalWide;
    const unsigned char* const pixels = src.GetData();
    unsigned char* const out = dst.GetData();
    for (int j = 0; j < dstH; ++j) {
        const int first = rows.start[j];
        const int n = rows.count[j];
        for (int k = 0; k < n; ++k)
            sourceRows[k] = pixels + (size_t(first) + size_t(k)) * rowBytes;
        if (rows.wide)
            VerticalWide(sourceRows.get(), rows.wide.get() + size_t(j) * size_t(rows.taps), n, blended.get(),
                         int(rowBytes));
        else
            vertical(sourceRows.get(), rows.weights.get() + size_t(j) * size_t(rows.taps), n, blended.get(),
                     int(rowBytes));
        horizontal(blended.get(), columns, out + size_t(j) * size_t(dstW) * 3, dstW);
    }
    return true;
}

bool ResizeSmooth(wxImage& src, wxImage& dst, int width, int height, SmoothFilter filter)
{
    if (!src.IsOk() || (width >= src.GetWidth() && height >= src.GetHeight()))
        return Resize(src, dst, width, height);
    if (width <= 0 || height <= 0) {
        dst.Destroy();
        return true;
    }
    if (int64_t(width) * height * 3 > INT_MAX || !dst.Create(width, height, false)) {
        DIAG_ASSERT();
        dst.Destroy();
        return true;
    }
    // Out of memory for the plans or the blended row: the bilinear filter
    // needs far less.
    if (!SmoothConvolveWith(BestResizePath(), filter, src, dst))
        BilinearInterpolation(src, dst, 0, 0, width, height, 0, 0, src.GetWidth(), src.GetHeight());
    return true;
}
