/*
 * Checks the smooth shrinking filters against a slow floating-point version of the same two
 * passes, and against Pillow where it is installed. ReferenceKernel feeds ReferenceWeights, which
 * feeds ReferenceSmooth; ConvolveOnEveryPath runs the tested code on the available paths, demands
 * equal bytes from them and hands back one result to compare. Fixed-point weights cannot match
 * floating point exactly, so those comparisons allow kTolerance, while paths among themselves must
 * agree fully. ResizeSmooth is tested on top of that: which filter it picks, when it falls back to
 * bilinear, and what it does with empty input.
 */
#include "ImageResize.h"
#include "PictureTestSupport.h"
#include "SmoothResize.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Scalar comes first, so when it can run its result is the one compared with the reference, and
// the vector paths are compared with it.
const ResizePath kPaths[] = {ResizePath::Scalar, ResizePath::Sse2, ResizePath::Avx2};
const SmoothFilter kFilters[] = {SmoothFilter::Lanczos3, SmoothFilter::CatmullRom, SmoothFilter::Mitchell};

// The filters written from their textbook formulas, in floating point.
double ReferenceKernel(SmoothFilter filter, double x)
{
    // Has to come before cubic is made, because that lambda captures x by value and its formulas
    // hold for distances of zero and up.
    x = std::fabs(x);
    // At 0 the quotient would be 0 / 0, so the limit 1 is given directly.
    auto sinc = [](double t) { return t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    auto cubic = [x](double b, double c) {
        if (x < 1.0)
            return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
        if (x < 2.0)
            return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) /
                   6;
        return 0.0;
    };
    switch (filter) {
    case SmoothFilter::Lanczos3:
        return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case SmoothFilter::CatmullRom:
        // With b = 0 and c = 0.5 the curve is 1 at distance 0 and 0 at distance 1, so an unscaled
        // pixel keeps its value. Mitchell's thirds give 8/9 and 1/18 there and soften the picture
        // even at its own size.
        return cubic(0.0, 0.5);
    case SmoothFilter::Mitchell:
        return cubic(1.0 / 3.0, 1.0 / 3.0);
    }
    return 0.0;
}

// The input positions output position o reads and their weights, summing to
// one: the kernel centred on the output pixel's centre (input pixel i's
// centre is at i + 0.5), widened by the reduction.
struct ReferenceTaps
{
    // weights[k] belongs to input position first + k.
    int first = 0;
    std::vector<double> weights;
};

ReferenceTaps ReferenceWeights(SmoothFilter filter, int in, int out, int o)
{
    const double scale = double(in) / out;
    // The kernel widens only when shrinking. When enlarging, scale drops below 1 and the kernel
    // keeps its natural width, as in the 33 to 66 column case further down.
    const double widen = std::max(scale, 1.0);
    const double support = (filter == SmoothFilter::Lanczos3 ? 3.0 : 2.0) * widen;
    const double centre = (o + 0.5) * scale;
    ReferenceTaps taps;
    taps.first = std::max(0, int(std::floor(centre - support)));
    // One past the last position read, deliberately generous. Shrinking 10 to 5 with Lanczos3,
    // output 0 has centre 1 and support 6, so positions 0 to 7 are visited; position 7 is 6.5 away
    // and gets weight 0 from the distance test below.
    const int last = std::min(in, int(std::ceil(centre + support)) + 1);
    double total = 0.0;
    for (int i = taps.first; i < last; ++i) {
        const double d = i + 0.5 - centre;
        taps.weights.push_back(std::fabs(d) < support ? ReferenceKernel(filter, d / widen) : 0.0);
        total += taps.weights.back();
    }
    // Near an edge the taps that would fall outside the picture are missing. Dividing by the total
    // shares their weight among the rest, so borders do not darken.
    for (double& v : taps.weights)
        v /= total;
    return taps;
}

unsigned char RoundClamp(double v)
{
    // The filters have negative lobes, so sums can leave the byte range next to sharp edges.
    // Halves round up, 2.5 giving 3, while -3.2 becomes 0 and 260 becomes 255 before the cast.
    const double r = std::floor(v + 0.5);
    return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Columns of rows first (each rounded to a byte), then along the rows.
RgbPicture ReferenceSmooth(SmoothFilter filter, const RgbPicture& src, int dstW, int dstH)
{
    // The picture between the passes keeps the source's width and already has the new height: 97 x
    // 61 to 23 x 15 goes through 97 x 15. Since it is rounded to bytes, swapping the passes could
    // change the final result.
    RgbPicture columns(src.width, dstH);
    for (int j = 0; j < dstH; ++j) {
        const ReferenceTaps taps = ReferenceWeights(filter, src.height, dstH, j);
        for (int x = 0; x < src.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (size_t k = 0; k < taps.weights.size(); ++k)
                    sum += taps.weights[k] * src.At(x, taps.first + int(k))[c];
                columns.At(x, j)[c] = RoundClamp(sum);
            }
    }
    RgbPicture out(dstW, dstH);
    for (int i = 0; i < dstW; ++i) {
        // The weights depend on the output column alone, so one set serves all the rows.
        const ReferenceTaps taps = ReferenceWeights(filter, src.width, dstW, i);
        for (int j = 0; j < dstH; ++j)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (size_t k = 0; k < taps.weights.size(); ++k)
                    sum += taps.weights[k] * columns.At(taps.first + int(k), j)[c];
                out.At(i, j)[c] = RoundClamp(sum);
            }
    }
    return out;
}

int MaxDifference(const RgbPicture& a, const RgbPicture& b)
{
    // Both pictures must have the same size, as a's length alone bounds the loop.
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

double Psnr(const RgbPicture& a, const RgbPicture& b)
{
    double squares = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.pixels.size());
    // Equal pictures would divide by zero, so 99 stands in for an infinite ratio.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every path on its own destination; they must agree byte for byte, and the
// first one is returned.
RgbPicture ConvolveOnEveryPath(SmoothFilter filter, const RgbPicture& source, int dstW, int dstH)
{
    wxImage src = ToImage(source);
    RgbPicture first;
    for (ResizePath path : kPaths) {
        if (!ResizePathAvailable(path))
            continue;
        // The output size is taken from the destination, which therefore has to be allocated
        // before the call.
        wxImage dst(dstW, dstH, true);
        EXPECT_TRUE(SmoothConvolveWith(path, filter, src, dst));
        const RgbPicture out = FromImage(dst);
        // An empty picture means that no path has run yet; later results are only compared with
        // the first.
        if (first.pixels.empty())
            first = out;
        else
            EXPECT_TRUE(out.pixels == first.pixels) << "path " << int(path);
    }
    return first;
}

// Weights rounded to 14 bits move a byte by at most about one; a tap read
// from the wrong place moves noise by tens.
const int kTolerance = 2;

// Every side from 1 to 64 shrunk to every smaller side, along the rows and
// along the columns. 11 pixels across make rows of 33 bytes: the vector
// loops and their tails both run.
TEST(SmoothResize, EverySizeTo64MatchesReference)
{
    for (int s = 1; s <= 64; ++s) {
        // The other side always shrinks as well, 3 rows to 2 here and 11 columns to 7 below, so
        // one pass still has real filtering to do when d equals s.
        const RgbPicture wide = NoisePicture(s, 3, uint32_t(s * 131));
        const RgbPicture tall = NoisePicture(11, s, uint32_t(s * 137));
        for (int d = 1; d <= s; ++d) {
            ASSERT_LE(MaxDifference(ConvolveOnEveryPath(SmoothFilter::Lanczos3, wide, d, 2),
                                    ReferenceSmooth(SmoothFilter::Lanczos3, wide, d, 2)),
                      kTolerance)
                << "width " << s << " to " << d;
            ASSERT_LE(MaxDifference(ConvolveOnEveryPath(SmoothFilter::Lanczos3, tall, 7, d),
                                    ReferenceSmooth(SmoothFilter::Lanczos3, tall, 7, d)),
                      kTolerance)
                << "height " << s << " to " << d;
        }
    }
}

TEST(SmoothResize, EveryFilterMatchesReference)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
    };
    // These mix ratios: 40 to 39 barely shrinks, so its weights differ from one output column to
    // the next, and 33 x 9 to 66 x 3 enlarges along the rows while it shrinks along the columns.
    const Case cases[] = {{97, 61, 23, 15}, {40, 40, 39, 13}, {300, 7, 7, 2}, {17, 90, 5, 31}, {33, 9, 66, 3}};
    for (SmoothFilter filter : kFilters)
        for (const Case& c : cases) {
            const RgbPicture source = NoisePicture(c.srcW, c.srcH, uint32_t(c.srcW + c.srcH));
            const RgbPicture got = ConvolveOnEveryPath(filter, source, c.dstW, c.dstH);
            EXPECT_LE(MaxDifference(got, ReferenceSmooth(filter, source, c.dstW, c.dstH)), kTolerance)
                << "filter " << int(filter) << " " << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
        }
}

// Strips and lines of 60000 pixels, and whole pictures down to one pixel.
TEST(SmoothResize, ExtremeRatiosMatchReference)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
    };
    // From 60000 to 100 the scale is 600 and the support 1800, about 3600 taps for an output pixel
    // in mid-strip. From 60000 to 1 all inputs are read, each weighing about 1/60000, less than
    // half a 14-bit step, so rounding such weights one by one would leave nothing but zeros.
    const Case cases[] = {{1, 60000, 1, 100}, {60000, 1, 100, 1}, {60000, 1, 1, 1},
                          {1, 60000, 1, 1},   {301, 203, 1, 1},   {2, 3000, 1, 1000}};
    for (const Case& c : cases) {
        const RgbPicture source = NoisePicture(c.srcW, c.srcH, 77);
        wxImage src = ToImage(source);
        wxImage dst;
        ASSERT_TRUE(ResizeSmooth(src, dst, c.dstW, c.dstH));
        ASSERT_EQ(dst.GetWidth(), c.dstW);
        ASSERT_EQ(dst.GetHeight(), c.dstH);
        EXPECT_FALSE(dst.HasAlpha());
        const RgbPicture got = FromImage(dst);
        // Exact equality pins down that ResizeSmooth shrinks with Lanczos3, also when only one
        // side gets smaller and the other stays at one pixel.
        EXPECT_EQ(got.pixels, ConvolveOnEveryPath(SmoothFilter::Lanczos3, source, c.dstW, c.dstH).pixels);
        EXPECT_LE(MaxDifference(got, ReferenceSmooth(SmoothFilter::Lanczos3, source, c.dstW, c.dstH)), kTolerance)
            << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
    }
}

// The weights sum to exactly one, so a flat colour comes out unchanged at
// every size and on every path, edges included.
TEST(SmoothResize, FlatColourStaysFlat)
{
    RgbPicture source(123, 77);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            unsigned char* p = source.At(x, y);
            // Values close to both ends and in the middle make a wrong total visible: weights 40
            // short of 16384 would turn 254 into 253.4, which rounds to 253.
            p[0] = 1;
            p[1] = 128;
            p[2] = 254;
        }
    for (SmoothFilter filter : kFilters)
        for (int d : {1, 2, 9, 40, 61, 76})
            for (const unsigned char byte : ConvolveOnEveryPath(filter, source, d + 40, d).pixels)
                ASSERT_TRUE(byte == 1 || byte == 128 || byte == 254) << "filter " << int(filter) << " height " << d;
}

// Neither side shrinking: exactly the bilinear filter.
TEST(SmoothResize, EnlargingIsBilinear)
{
    const RgbPicture source = NoisePicture(37, 23, 5);
    // Both sides growing, both unchanged, and one unchanged while the other grows. Asking for the
    // picture's own size thus gives the bilinear result, which is not a byte copy of the source.
    for (const auto& size : {std::make_pair(101, 59), std::make_pair(37, 23), std::make_pair(37, 40)}) {
        wxImage src = ToImage(source);
        wxImage smooth;
        wxImage bilinear;
        ASSERT_TRUE(ResizeSmooth(src, smooth, size.first, size.second));
        ASSERT_TRUE(Resize(src, bilinear, size.first, size.second));
        EXPECT_EQ(FromImage(smooth).pixels, FromImage(bilinear).pixels) << size.first << "x" << size.second;
    }
}

// The same contract as Resize: a size of zero or less succeeds but leaves an invalid picture, and
// an empty source gives a black one of the requested size.
TEST(SmoothResize, EmptyCases)
{
    wxImage src = ToImage(NoisePicture(50, 40, 3));
    for (const auto& size : {std::make_pair(0, 5), std::make_pair(5, 0), std::make_pair(-1, -1)}) {
        wxImage dst(4, 4, true);
        EXPECT_TRUE(ResizeSmooth(src, dst, size.first, size.second));
        EXPECT_FALSE(dst.IsOk());
    }
    wxImage none;
    wxImage dst;
    EXPECT_TRUE(ResizeSmooth(none, dst, 4, 3));
    ASSERT_TRUE(dst.IsOk());
    EXPECT_EQ(FromImage(dst).pixels, RgbPicture(4, 3).pixels);
}

// A 1-pixel checkerboard shrunk 5 times is an even grey, where sampling
// leaves black and white.
TEST(SmoothResize, FinePatternBecomesGrey)
{
    RgbPicture board(250, 250);
    for (int y = 0; y < board.height; ++y)
        for (int x = 0; x < board.width; ++x) {
            unsigned char* p = board.At(x, y);
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
        }
    wxImage src = ToImage(board);
    wxImage dst;
    ASSERT_TRUE(ResizeSmooth(src, dst, 50, 50));
    // At a scale of 5 the Lanczos support is 15 pixels to each side, so an output pixel away from
    // the border averages a patch of about 30 x 30, half of it white: 127.5.
    for (const unsigned char byte : FromImage(dst).pixels)
        ASSERT_NEAR(int(byte), 128, 8);
}

// Pillow's Lanczos resize of the same pages, through Debian's python3-pil.
class AgainstPillow : public testing::Test
{
protected:
    // The shell's status is 0 only if the interpreter starts and the import works, so a missing
    // python3 counts as no Pillow too.
    static bool HavePillow() { return system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

    static RgbPicture PillowLanczos(const RgbPicture& source, int dstW, int dstH)
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/zk8-pillow-XXXXXX";
        RgbPicture out(dstW, dstH);
        if (!mkdtemp(folder))
            return RgbPicture();
        const std::string in = std::string(folder) + "/in.rgb";
        const std::string result = std::string(folder) + "/out.rgb";
        FILE* f = fopen(in.c_str(), "wb");
        const bool written = f && fwrite(source.pixels.data(), 1, source.pixels.size(), f) == source.pixels.size();
        if (f)
            fclose(f);
        // With -c, sys.argv[0] is "-c" itself, so the two paths are 1 and 2 and the four sizes 3
        // to 6. The paths go in unquoted, which works because the folder name has no spaces.
        const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                    "w, h, dw, dh = map(int, sys.argv[3:7]); "
                                    "Image.frombytes('RGB', (w, h), open(sys.argv[1], 'rb').read())"
                                    ".resize((dw, dh), Image.LANCZOS).save(sys.argv[2], 'PPM')\" " +
                                    in + " " + result + ".ppm " + std::to_string(source.width) + " " +
                                    std::to_string(source.height) + " " + std::to_string(dstW) + " " +
                                    std::to_string(dstH);
        bool ok = written && system(command.c_str()) == 0;
        if (ok) {
            f = fopen((result + ".ppm").c_str(), "rb");
            // Compared in full, since the pixels start right after it: for 714 x 1000 it is 16
            // bytes long. The pixels are read only once it matches.
            const std::string header = "P6\n" + std::to_string(dstW) + " " + std::to_string(dstH) + "\n255\n";
            std::vector<char> head(header.size());
            ok = f && fread(head.data(), 1, head.size(), f) == head.size() &&
                 std::string(head.begin(), head.end()) == header &&
                 fread(out.pixels.data(), 1, out.pixels.size(), f) == out.pixels.size();
            if (f)
                fclose(f);
        }
        // rmdir removes only an empty folder, so both files go first. If one was never made, its
        // remove simply fails and the result is ignored.
        remove(in.c_str());
        remove((result + ".ppm").c_str());
        rmdir(folder);
        return ok ? out : RgbPicture();
    }
};

TEST_F(AgainstPillow, PagesScoreAtLeast35Db)
{
    if (!HavePillow())
        GTEST_SKIP() << "python3-pil is not installed";
    struct Page
    {
        const char* name;
        RgbPicture picture;
        int dstW, dstH;
    };
    // The screentone page shrinks by about 4.2, so the weights shift from pixel to pixel; the
    // photo shrinks by exactly 4.
    const Page pages[] = {{"screentone", Screentone(3000, 4200), 714, 1000},
                          {"photo", PhotoLike(4000, 3000), 1000, 750}};
    for (const Page& page : pages) {
        const RgbPicture pillow = PillowLanczos(page.picture, page.dstW, page.dstH);
        // PillowLanczos reports any failure as an empty picture of width 0. Stopping here keeps
        // Psnr from reading bytes that picture does not have.
        ASSERT_EQ(pillow.width, page.dstW) << page.name;
        wxImage src = ToImage(page.picture);
        wxImage smooth;
        ASSERT_TRUE(ResizeSmooth(src, smooth, page.dstW, page.dstH));
        // 35 dB allows a mean squared error of about 20.6, or some 4.5 levels per byte.
        EXPECT_GE(Psnr(FromImage(smooth), pillow), 35.0) << page.name;
    }
}

} // namespace
