// thumbnail: the first picture entry in natural name order, fitted within
// S x S by the reference resize, never enlarged; hostile pages end within the
// time and memory bounds.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <wx/image.h>

#include "DecoderEngine.h"
#include "FitSize.h"
#include "ImageDecode.h"
#include "PictureTestSupport.h"
#include "ResizeReference.h"
#include "ToolTestSupport.h"
#include "ToolThumbnail.h"

namespace {

RgbPicture LoadRgb(const std::string& path)
{
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
    return FromImage(image);
}

RgbPicture Flat(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    RgbPicture p(w, h);
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
    }
    return p;
}

void SavePng(const Scratch& dir, const std::string& name, const RgbPicture& picture)
{
    std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
    ASSERT_TRUE(ToImage(picture).SaveFile(dir.Path(name), wxBITMAP_TYPE_PNG));
}

// Each book: its files (a picture when the name ends in .png), the order the
// archive stores them in, and which one the thumbnail shows (-1: none).
struct ChoiceCase
{
    const char* label;
    std::vector<std::string> names;
    int shown;
};

class ThumbnailChoice : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ThumbnailChoice, FirstPictureInNaturalOrder)
{
    const ChoiceCase& c = GetParam();
    Scratch dir;
    std::string zipArgs;
    for (size_t i = 0; i < c.names.size(); ++i) {
        const std::string& name = c.names[i];
        if (name.back() == '/')
            std::filesystem::create_directories(dir.Path("book/" + name));
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            SavePng(dir, "book/" + name, Flat(8, 6, static_cast<unsigned char>(10 * i + 10), 0, 0));
        else
            dir.Write("book/" + name, "not a picture");
        zipArgs += " '" + name + "'";
    }
    // zip keeps the order given, so stored order differs from name order.
    ASSERT_EQ(0, dir.Shell("cd book && zip -q ../b.zip" + zipArgs));
    const ToolResult r = dir.Tool({"thumbnail", "-s", "64", "b.zip", "t.png"});
    if (c.shown < 0) {
        EXPECT_EQ(1, r.status);
        EXPECT_FALSE(std::filesystem::exists(dir.Path("t.png")));
        return;
    }
    ASSERT_EQ(0, r.status) << r.err;
    const RgbPicture got = LoadRgb(dir.Path("t.png"));
    ASSERT_EQ(8, got.width);
    EXPECT_EQ(10 * c.shown + 10, got.pixels[0]) << "shows " << c.names[static_cast<size_t>(got.pixels[0] / 10 - 1)];
}

INSTANTIATE_TEST_SUITE_P(
    Books, ThumbnailChoice,
    testing::Values(ChoiceCase{"digitsByValue", {"page10.png", "page2.png", "page9.png"}, 1},
                    ChoiceCase{"foldersAndTextSkipped", {"zz.png", "a/", "a/notes.txt", "ComicInfo.xml", "b.png"}, 4},
                    ChoiceCase{"fullNamesCompared", {"vol2/p1.png", "vol10/p0.png", "vol1/p9.png"}, 2},
                    ChoiceCase{"caseFolded", {"Page3.png", "page20.png", "PAGE1.png"}, 2},
                    ChoiceCase{"noPicture", {"readme.txt", "docs/"}, -1}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.label); });

struct FitCase
{
    const char* label;
    int pictureW, pictureH;
    int size;
};

class ThumbnailFit : public testing::TestWithParam<FitCase>
{
};

TEST_P(ThumbnailFit, ReferenceResizeNeverEnlarging)
{
    const FitCase& c = GetParam();
    Scratch dir;
    const RgbPicture page = NoisePicture(c.pictureW, c.pictureH, 3);
    SavePng(dir, "pages/page.png", page);
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pages"}).status);
    const ToolResult r = dir.Tool({"thumbnail", "-s", std::to_string(c.size), "b.zk8", "t.png"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string png = dir.Read("t.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG", 4));

    const RgbPicture got = LoadRgb(dir.Path("t.png"));
    if (c.pictureW <= c.size && c.pictureH <= c.size) {
        EXPECT_EQ(page.width, got.width);
        EXPECT_TRUE(page.pixels == got.pixels);
        return;
    }
    int w = 0;
    int h = 0;
    ASSERT_TRUE(ComputeFitSize(c.pictureW, c.pictureH, c.size, c.size, &w, &h));
    EXPECT_TRUE(w == c.size || h == c.size);
    RgbPicture expected(w, h);
    ReferenceBilinear(page, expected, 0, 0, w, h, 0, 0, c.pictureW, c.pictureH);
    ASSERT_EQ(w, got.width);
    ASSERT_EQ(h, got.height);
    EXPECT_TRUE(expected.pixels == got.pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailFit,
                         testing::Values(FitCase{"wide", 640, 360, 128}, FitCase{"tall", 300, 901, 64},
                                         FitCase{"oneSideOver", 100, 300, 256}, FitCase{"small", 50, 30, 128},
                                         FitCase{"exact", 256, 100, 256}),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

TEST(Thumbnail, GivenEntryAndUsage)
{
    Scratch dir;
    SavePng(dir, "pages/a.png", Flat(4, 4, 200, 0, 0));
    SavePng(dir, "pages/b.png", Flat(4, 4, 0, 200, 0));
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pages"}).status);
    ASSERT_EQ(0, dir.Tool({"thumbnail", "b.zk8", "t.png", "1"}).status);
    EXPECT_EQ(200, LoadRgb(dir.Path("t.png")).pixels[1]);
    ASSERT_EQ(0, dir.Tool({"thumbnail", "b.zk8", "n.png", "b.png"}).status);
    EXPECT_EQ(200, LoadRgb(dir.Path("n.png")).pixels[1]);

    EXPECT_EQ(1, dir.Tool({"thumbnail", "b.zk8", "u.png", "7"}).status);
    EXPECT_EQ(2, dir.Tool({"thumbnail", "-s", "0", "b.zk8", "u.png"}).status);
    EXPECT_EQ(2, dir.Tool({"thumbnail", "-s", "x", "b.zk8", "u.png"}).status);
    EXPECT_EQ(2, dir.Tool({"thumbnail", "b.zk8"}).status);
    EXPECT_EQ(1, dir.Tool({"thumbnail", "missing.zk8", "u.png"}).status);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("u.png")));
}

// zk8tool run as a process, with its wall time and peak resident size.
struct Measured
{
    int status = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

Measured RunMeasured(const Scratch& dir, const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    Measured m;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.Path("").c_str()) != 0)
            _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(ZK8TOOL_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZK8TOOL_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.maxRssKb = usage.ru_maxrss;
    return m;
}

// A gray PNG whose zero rows inflate to side x side bytes from a few hundred
// kilobytes: the decoded RGB picture would need 3 x side^2 bytes.
std::string HugeGrayPng(unsigned side)
{
    auto be32 = [](std::string& s, unsigned v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<char>(v >> shift));
    };
    auto chunk = [&](std::string& png, const char* type, const std::string& body) {
        be32(png, static_cast<unsigned>(body.size()));
        const std::string typed = std::string(type, 4) + body;
        png += typed;
        be32(png, Crc(typed));
    };
    std::string header;
    be32(header, side);
    be32(header, side);
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit gray
    z_stream z = {};
    deflateInit(&z, 1);
    const std::string row(side + 1, '\0');
    std::string data;
    std::vector<unsigned char> out(1 << 16);
    for (unsigned y = 0; y < side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", data);
    chunk(png, "IEND", "");
    return png;
}

// The GIF that the toolkit's reader never returns from (one interlaced frame
// without rows).
const unsigned char kGifNeverReturns[] = {
    0x47, 0x49, 0x46, 0x34, 0x34, 0x00, 0xfc, 0x00, 0xff, 0x00, 0x40, 0x00, 0x00, 0x21, 0xf9, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x04,
    0x04, 0x84, 0x8f, 0x09, 0x05, 0x00, 0x3b,
};

TEST(Thumbnail, HostilePagesEndWithinTheBounds)
{
    Scratch dir;
    dir.Write("hang/page1.gif", std::string(std::begin(kGifNeverReturns), std::end(kGifNeverReturns)));
    ASSERT_EQ(0, dir.Tool({"pack", "hang.zk8", "hang"}).status);
    const Measured hang = RunMeasured(dir, {"thumbnail", "hang.zk8", "h.png"});
    EXPECT_EQ(1, hang.status);
    // Two seconds, with room for a loaded machine to start and reap.
    EXPECT_LT(hang.seconds, 4.0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("h.png")));

    dir.Write("huge/page1.png", HugeGrayPng(14000));
    ASSERT_EQ(0, dir.Tool({"pack", "huge.zk8", "huge"}).status);
    const Measured huge = RunMeasured(dir, {"thumbnail", "huge.zk8", "g.png"});
    EXPECT_EQ(1, huge.status);
    EXPECT_LT(huge.seconds, 4.0);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(huge.maxRssKb, 512 * 1024);
#endif
    EXPECT_FALSE(std::filesystem::exists(dir.Path("g.png")));
}

} // namespace

// A book of WebP pages has a cover, and a WebP page named as a JPEG renders:
// the name makes the page, the bytes choose the decoder.
TEST(Thumbnail, WebpBookHasACoverWhateverThePageNames)
{
    Scratch dir;
    if (dir.Shell("command -v cwebp") != 0)
        GTEST_SKIP() << "cwebp is missing (scripts/setup installs it)";
    const RgbPicture source = Flat(8, 6, 40, 120, 200);
    SavePng(dir, "source.png", source);
    std::filesystem::create_directories(dir.Path("book"));
    ASSERT_EQ(0, dir.Shell("cwebp -quiet -lossless source.png -o book/page01.webp"));
    ASSERT_EQ(0, dir.Shell("cp book/page01.webp book/page02.jpg && cd book && zip -q ../b.cbz page02.jpg page01.webp"));
    const ToolResult cover = dir.Tool({"thumbnail", "-s", "64", "b.cbz", "t.png"});
    ASSERT_EQ(0, cover.status) << cover.err;
    EXPECT_EQ(LoadRgb(dir.Path("t.png")).pixels, source.pixels);
    const ToolResult misnamed = dir.Tool({"render", "b.cbz", "page02.jpg", "--real", "-o", "r.png"});
    ASSERT_EQ(0, misnamed.status) << misnamed.err;
    EXPECT_EQ(LoadRgb(dir.Path("r.png")).pixels, source.pixels);
}

// The thumbnailer's decoding step as it runs, in a decoder under the
// thumbnailer's address-space bound, with time enough for a loaded machine:
// a 12 MP page is no hostile picture and must fit the bound.
class ThumbnailDecoder : public testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetMemoryLimit(kThumbnailAddressSpace);
        engine.SetTimeLimit(60);
        ASSERT_TRUE(engine.Start(1));
    }

    CDecoderEngine engine;
};

// Codecs start worker threads, each with a stack and heap of its own: more of
// them than any codec gets still fit the bound and leave the decoder alive.
TEST_F(ThumbnailDecoder, WorkerThreadsFitTheBound)
{
    const std::vector<int> before = engine.GetDecoderPids();
    SDecodeOrder probe;
    probe.kind = EDecoderRequest::ProbeWorkers;
    SDecodeAnswer answer;
    EXPECT_FALSE(engine.DecodeNow(probe, answer));
    EXPECT_EQ(answer.failure, EDecodeFailure::Undecodable);
    EXPECT_EQ(answer.message, "ran " + std::to_string(2 * kMaxDecodeThreads) + " workers");
    EXPECT_EQ(engine.GetDecoderPids(), before);
}

// A 12-megapixel page of each codec, as a phone or a converter writes one,
// gives its thumbnail: the fitted copy of a flat picture, of the flat colour.
TEST_F(ThumbnailDecoder, TwelveMegapixelPagesOfTheCodecs)
{
    struct SCase
    {
        const char* format;
        const char* tool;
        const char* command; // page.png to page.<format>, at the encoder's fastest
    };
    const SCase cases[] = {
        {"heic", "heif-enc", "heif-enc -q 50 -p preset=ultrafast page.png -o page.heic"},
        {"avif", "avifenc", "avifenc -s 10 page.png page.avif"},
        {"jxl", "cjxl", "cjxl page.png page.jxl -e 1"},
        {"webp", "cwebp", "cwebp -quiet -m 0 page.png -o page.webp"},
    };
    Scratch dir;
    for (const SCase& c : cases)
        if (dir.Shell(std::string("command -v ") + c.tool) != 0)
            GTEST_SKIP() << c.tool << " is missing (scripts/setup installs it)";
    const RgbPicture page = Flat(4000, 3000, 48, 112, 176);
    SavePng(dir, "page.png", page);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(0, dir.Shell(c.command));
        const std::string bytes = dir.Read(std::string("page.") + c.format);
        SDecodeOrder order;
        order.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
        order.size = bytes.size();
        order.fitArea = wxSize(kThumbnailDefaultSize, kThumbnailDefaultSize);
        order.wantImage = false;
        order.smooth = true;
        SDecodeAnswer answer;
        ASSERT_TRUE(engine.DecodeNow(order, answer)) << answer.message;
        EXPECT_EQ(answer.size, wxSize(4000, 3000));
        ASSERT_EQ(answer.fitImage.GetSize(), wxSize(256, 192));
        // Lossy codecs and their colour conversions move a flat colour by a
        // few levels.
        const RgbPicture fit = FromImage(answer.fitImage);
        int worst = 0;
        for (size_t i = 0; i < fit.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(fit.pixels[i]) - int(page.pixels[i % 3])));
        EXPECT_LE(worst, 4);
    }
}
