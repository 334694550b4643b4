#include "DecoderEngine.h"
#include "DecoderSandbox.h"
#include "FitSize.h"
#include "ImageDecode.h"
#include "ImageResize.h"
#include "PictureRegion.h"
#include "PictureTurn.h"
#include "SmoothResize.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <pthread.h>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> Encode(const wxImage& image, wxBitmapType type)
{
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type))
        return {};
    std::vector<unsigned char> bytes(out.GetLength());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

std::vector<unsigned char> NoisePng(int w, int h, uint32_t seed)
{
    return Encode(ToImage(NoisePicture(w, h, seed)), wxBITMAP_TYPE_PNG);
}

SDecodeOrder Order(const std::vector<unsigned char>& bytes, uint64_t tag, wxSize fitArea = wxSize(0, 0))
{
    SDecodeOrder order;
    order.tag = tag;
    order.bytes = bytes.data();
    order.size = bytes.size();
    order.fitArea = fitArea;
    return order;
}

SDecodeOrder Probe(EDecoderRequest kind)
{
    SDecodeOrder order;
    order.kind = kind;
    return order;
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

std::string StatusLine(int pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return line;
    return std::string();
}

// Polls TakeAnswer until count answers came or a few seconds passed.
std::vector<SDecodeAnswer> TakeAnswers(CDecoderEngine& engine, size_t count)
{
    std::vector<SDecodeAnswer> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        SDecodeAnswer answer;
        if (engine.TakeAnswer(answer))
            got.push_back(answer);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

class DecoderEngineTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(engine.Start(2)); }
    CDecoderEngine engine;
};

TEST(DecoderEngineCount, DefaultCountIsTheCoresClamped)
{
    const int count = CDecoderEngine::DefaultCount();
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 4);
    EXPECT_EQ(count, std::min(4, std::max(1, int(std::thread::hardware_concurrency()))));
}

TEST(DecoderEngineStart, MissingProgramDoesNotStart)
{
    CDecoderEngine engine;
    EXPECT_FALSE(engine.Start(1, "/nonexistent/zk8-decoder"));
    EXPECT_FALSE(engine.IsRunning());
    std::vector<unsigned char> bytes = NoisePng(4, 4, 1);
    EXPECT_FALSE(engine.Submit(Order(bytes, 1)));
}

TEST_F(DecoderEngineTest, PictureAndFittedCopyEqualTheInProcessPipeline)
{
    const wxImage source = ToImage(NoisePicture(301, 203, 7));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    ASSERT_FALSE(bytes.empty());
    // The fitted copy the way the viewer makes it in process.
    int w = 0;
    int h = 0;
    ASSERT_TRUE(ComputeFitSize(301, 203, 160, 90, &w, &h));
    wxImage in = source;
    wxImage expectedFit;
    Resize(in, expectedFit, w, h);

    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(Order(bytes, 5, wxSize(160, 90)), answer));
    EXPECT_EQ(answer.tag, 5u);
    EXPECT_EQ(answer.failure, EDecodeFailure::None);
    EXPECT_EQ(answer.size, wxSize(301, 203));
    EXPECT_TRUE(SamePixels(answer.image, source));
    EXPECT_FALSE(answer.image.HasAlpha());
    EXPECT_TRUE(SamePixels(answer.fitImage, expectedFit));
    EXPECT_FALSE(answer.fitImage.HasAlpha());
}

// A smooth order shrinks with the smooth filter; the same picture asked for
// again without it (the decoder keeps the picture and only fits it again)
// comes back bilinear, and one that enlarges is bilinear either way.
TEST_F(DecoderEngineTest, SmoothOrdersUseTheSmoothFilterForShrinking)
{
    const wxImage source = ToImage(NoisePicture(301, 203, 9));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    ASSERT_FALSE(bytes.empty());
    struct Case
    {
        bool smooth;
        wxSize area;
    };
    const Case cases[] = {{true, wxSize(160, 90)}, {false, wxSize(160, 90)}, {true, wxSize(700, 500)}};
    uint64_t tag = 20;
    for (const Case& c : cases) {
        int w = 0;
        int h = 0;
        ASSERT_TRUE(ComputeFitSize(301, 203, c.area.x, c.area.y, &w, &h));
        wxImage in = source;
        wxImage expected;
        if (c.smooth)
            ResizeSmooth(in, expected, w, h);
        else
            Resize(in, expected, w, h);
        SDecodeOrder order = Order(bytes, ++tag, c.area);
        order.wantImage = false;
        order.smooth = c.smooth;
        SDecodeAnswer answer;
        ASSERT_TRUE(engine.DecodeNow(order, answer));
        EXPECT_TRUE(SamePixels(answer.fitImage, expected)) << c.smooth << " " << c.area.x;
    }
}

TEST_F(DecoderEngineTest, WhatTheOrderAsksForComesBack)
{
    const std::vector<unsigned char> bytes = NoisePng(40, 30, 3);
    struct SCase
    {
        wxSize area;
        bool wantImage;
        bool image;
        wxSize fit;
    };
    const SCase cases[] = {
        {wxSize(0, 0), true, true, wxSize(0, 0)},    // no fitted copy asked for
        {wxSize(20, 20), false, false, wxSize(20, 15)}, // fitted copy only
        {wxSize(80, 0), true, true, wxSize(0, 0)},   // an area without height: no fitted copy
        {wxSize(0, 0), false, false, wxSize(0, 0)},  // the size alone
    };
    for (const SCase& c : cases) {
        SDecodeOrder order = Order(bytes, 1, c.area);
        order.wantImage = c.wantImage;
        SDecodeAnswer answer;
        ASSERT_TRUE(engine.DecodeNow(order, answer)) << c.area.x << "x" << c.area.y;
        EXPECT_EQ(answer.size, wxSize(40, 30));
        EXPECT_EQ(answer.image.IsOk(), c.image);
        EXPECT_EQ(answer.fitImage.IsOk() ? answer.fitImage.GetSize() : wxSize(0, 0), c.fit);
    }
}

// One decoder answers through the same memory, grown as pictures get larger
// and reused for smaller ones: every answer is still exactly its own picture.
TEST(DecoderEngineMemory, AnswersOfEverySizeShareOneDecodersMemory)
{
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    struct SCase
    {
        int w, h;
        wxSize area;
        bool alpha;
    };
    const SCase cases[] = {
        {16, 12, wxSize(8, 8), false},    {900, 700, wxSize(300, 200), false}, {20, 10, wxSize(0, 0), true},
        {1200, 900, wxSize(0, 0), true},  {5, 5, wxSize(50, 50), false},      {640, 480, wxSize(64, 48), false},
    };
    uint32_t seed = 1;
    for (const SCase& c : cases) {
        wxImage source = ToImage(NoisePicture(c.w, c.h, seed++));
        if (c.alpha) {
            source.SetAlpha();
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    source.SetAlpha(x, y, (unsigned char)(x * 7 + y));
        }
        const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
        wxImage expectedFit;
        int w = 0;
        int h = 0;
        if (ComputeFitSize(c.w, c.h, c.area.x, c.area.y, &w, &h))
            Resize(source, expectedFit, w, h);
        SDecodeAnswer answer;
        ASSERT_TRUE(engine.DecodeNow(Order(bytes, 1, c.area), answer)) << c.w << "x" << c.h;
        EXPECT_TRUE(SamePixels(answer.image, source)) << c.w << "x" << c.h;
        EXPECT_EQ(answer.image.HasAlpha(), c.alpha);
        if (c.alpha && answer.image.HasAlpha()) {
            EXPECT_EQ(memcmp(answer.image.GetAlpha(), source.GetAlpha(), size_t(c.w) * c.h), 0);
        }
        EXPECT_EQ(answer.fitImage.IsOk(), expectedFit.IsOk());
        if (expectedFit.IsOk()) {
            EXPECT_TRUE(SamePixels(answer.fitImage, expectedFit)) << c.w << "x" << c.h;
        }
    }
}

// An order after another for the same bytes goes to the same decoder, which
// fits the picture it has; what comes back is what a fresh decode gives.
TEST_F(DecoderEngineTest, OrderAfterAnotherGoesToItsDecoder)
{
    const wxImage source = ToImage(NoisePicture(640, 480, 21));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    const std::vector<unsigned char> other = NoisePng(300, 200, 22);
    struct SCase
    {
        wxSize area;
        bool wantImage;
    };
    const SCase cases[] = {{wxSize(320, 320), false}, {wxSize(100, 90), false}, {wxSize(0, 0), true}};
    SDecodeOrder first = Order(bytes, 1, wxSize(200, 200));
    first.wantImage = false;
    ASSERT_TRUE(engine.Submit(first));
    uint64_t tag = 2;
    for (const SCase& c : cases) {
        SDecodeOrder again = Order(bytes, tag++, c.area);
        again.wantImage = c.wantImage;
        again.after = tag - 2; // the latest order for these bytes
        ASSERT_TRUE(engine.Submit(again));
        // A busy neighbour must not take it.
        ASSERT_TRUE(engine.Submit(Order(other, 100 + tag, wxSize(50, 50))));
    }
    const std::vector<SDecodeAnswer> answers = TakeAnswers(engine, 1 + 2 * std::size(cases));
    ASSERT_EQ(answers.size(), 1 + 2 * std::size(cases));
    int firstPid = 0;
    for (const SDecodeAnswer& a : answers)
        if (a.tag == 1)
            firstPid = a.decoderPid;
    ASSERT_NE(firstPid, 0);
    for (const SDecodeAnswer& a : answers) {
        if (a.tag < 2 || a.tag >= 100)
            continue;
        const SCase& c = cases[a.tag - 2];
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.decoderPid, firstPid) << a.tag;
        EXPECT_EQ(a.image.IsOk(), c.wantImage);
        if (c.wantImage) {
            EXPECT_TRUE(SamePixels(a.image, source));
        }
        int w = 0;
        int h = 0;
        if (ComputeFitSize(640, 480, c.area.x, c.area.y, &w, &h)) {
            wxImage in = source;
            wxImage expected;
            Resize(in, expected, w, h);
            EXPECT_TRUE(SamePixels(a.fitImage, expected)) << a.tag;
        }
    }
}

// An order that follows another with bytes of the same length that differ
// anywhere, however late, is decoded afresh, not fitted from the picture
// the decoder holds.
TEST_F(DecoderEngineTest, OrderAfterAnotherWithOtherBytesOfTheSameLengthIsDecoded)
{
    // An uncompressed picture over 64 KiB: any pixel byte may change.
    const std::vector<unsigned char> bytes = Encode(ToImage(NoisePicture(200, 150, 23)), wxBITMAP_TYPE_BMP);
    ASSERT_GT(bytes.size(), size_t(70000));
    const size_t offsets[] = {60, 64 * 1024, 70000, bytes.size() - 1};
    uint64_t tag = 1;
    for (const size_t offset : offsets) {
        std::vector<unsigned char> changed = bytes;
        changed[offset] ^= 0x5A;
        wxImage expected;
        std::string message;
        ASSERT_TRUE(DecodeInThisProcess(expected, changed.data(), int(changed.size()), message));
        SDecodeOrder first = Order(bytes, tag++);
        ASSERT_TRUE(engine.Submit(first));
        SDecodeOrder next = Order(changed, tag++, wxSize(100, 75));
        next.after = first.tag;
        ASSERT_TRUE(engine.Submit(next));
        const std::vector<SDecodeAnswer> answers = TakeAnswers(engine, 2);
        ASSERT_EQ(answers.size(), 2u);
        // The decoder that holds the first picture took the second order.
        EXPECT_EQ(answers[0].decoderPid, answers[1].decoderPid);
        for (const SDecodeAnswer& a : answers) {
            ASSERT_TRUE(a.ok) << offset;
            if (a.tag == next.tag) {
                EXPECT_TRUE(SamePixels(a.image, expected)) << offset;
                wxImage fit;
                Resize(expected, fit, 100, 75);
                EXPECT_TRUE(SamePixels(a.fitImage, fit)) << offset;
            }
        }
    }
}

TEST_F(DecoderEngineTest, AlphaComesBackWithTheFullPicture)
{
    wxImage source = ToImage(NoisePicture(9, 7, 11));
    source.SetAlpha();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            source.SetAlpha(x, y, (unsigned char)(x * 25 + y));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    wxImage inProcess;
    std::string message;
    ASSERT_TRUE(DecodeInThisProcess(inProcess, const_cast<unsigned char*>(bytes.data()), int(bytes.size()), message));
    ASSERT_TRUE(inProcess.HasAlpha());

    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(Order(bytes, 1, wxSize(18, 14)), answer));
    ASSERT_TRUE(answer.image.HasAlpha());
    EXPECT_TRUE(SamePixels(answer.image, inProcess));
    EXPECT_EQ(memcmp(answer.image.GetAlpha(), inProcess.GetAlpha(), 9 * 7), 0);
    EXPECT_FALSE(answer.fitImage.HasAlpha());
}

TEST_F(DecoderEngineTest, UndecodableBytesFailWithTheToolkitsMessage)
{
    const std::vector<unsigned char> text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'};
    const std::vector<unsigned char> empty;
    for (const auto* bytes : {&text, &empty}) {
        SDecodeAnswer answer;
        EXPECT_FALSE(engine.DecodeNow(Order(*bytes, 9, wxSize(10, 10)), answer));
        EXPECT_EQ(answer.failure, EDecodeFailure::Undecodable);
        EXPECT_EQ(answer.tag, 9u);
        EXPECT_FALSE(answer.image.IsOk());
        EXPECT_FALSE(answer.fitImage.IsOk());
    }
    // The decoder that refused them is still the same one.
    const std::vector<int> before = engine.GetDecoderPids();
    SDecodeAnswer answer;
    std::vector<unsigned char> bytes = NoisePng(4, 4, 2);
    EXPECT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
    EXPECT_EQ(engine.GetDecoderPids(), before);
}

TEST_F(DecoderEngineTest, SubmittedOrdersAnswerOnceEachAndNotify)
{
    std::atomic<int> notified{0};
    engine.SetNotify([&] { ++notified; });
    std::vector<std::vector<unsigned char>> pictures;
    for (int i = 0; i < 6; ++i)
        pictures.push_back(NoisePng(20 + i, 10 + i, uint32_t(i)));
    for (int i = 0; i < 6; ++i) {
        SDecodeOrder order = Order(pictures[i], uint64_t(100 + i), wxSize(8, 8));
        order.priority = i % 3;
        ASSERT_TRUE(engine.Submit(order));
    }
    const std::vector<SDecodeAnswer> got = TakeAnswers(engine, 6);
    ASSERT_EQ(got.size(), 6u);
    std::vector<bool> seen(6, false);
    for (const SDecodeAnswer& a : got) {
        ASSERT_GE(a.tag, 100u);
        ASSERT_LT(a.tag, 106u);
        const int i = int(a.tag - 100);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.size, wxSize(20 + i, 10 + i));
    }
    EXPECT_GE(notified.load(), 1);
    SDecodeAnswer none;
    EXPECT_FALSE(engine.TakeAnswer(none));
}

// Each channel's answers reach only its own TakeAnswer and notify: the page
// turns and the views of many pages share the decoders.
TEST_F(DecoderEngineTest, AnswersStayOnTheirChannel)
{
    std::atomic<int> notified[CDecoderEngine::kChannels] = {};
    for (int c = 0; c < CDecoderEngine::kChannels; ++c)
        engine.SetNotify([&notified, c] { ++notified[c]; }, c);
    const std::vector<unsigned char> picture = NoisePng(12, 9, 7);
    for (int c = 0; c < CDecoderEngine::kChannels; ++c) {
        for (int i = 0; i < 2; ++i) {
            SDecodeOrder order = Order(picture, uint64_t(10 * c + i), wxSize(4, 4));
            order.channel = c;
            ASSERT_TRUE(engine.Submit(order));
        }
    }
    SDecodeOrder stray = Order(picture, 99);
    stray.channel = CDecoderEngine::kChannels;
    EXPECT_FALSE(engine.Submit(stray));
    for (int c = CDecoderEngine::kChannels - 1; c >= 0; --c) {
        std::vector<uint64_t> tags;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        SDecodeAnswer answer;
        while (tags.size() < 2 && std::chrono::steady_clock::now() < end) {
            if (engine.TakeAnswer(answer, c))
                tags.push_back(answer.tag);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::sort(tags.begin(), tags.end());
        EXPECT_EQ(tags, (std::vector<uint64_t>{uint64_t(10 * c), uint64_t(10 * c + 1)})) << c;
        EXPECT_FALSE(engine.TakeAnswer(answer, c));
        EXPECT_GE(notified[c].load(), 1) << c;
    }
}

TEST_F(DecoderEngineTest, CancelledOrdersDoNotAnswer)
{
    // Both decoders are kept busy, so the rest stays queued until cancelled.
    engine.SetTimeLimit(2);
    ASSERT_TRUE(engine.Submit(Probe(EDecoderRequest::ProbeHang)));
    SDecodeOrder second = Probe(EDecoderRequest::ProbeHang);
    second.tag = 1;
    ASSERT_TRUE(engine.Submit(second));
    const std::vector<unsigned char> bytes = NoisePng(4, 4, 5);
    for (uint64_t tag = 10; tag < 14; ++tag)
        ASSERT_TRUE(engine.Submit(Order(bytes, tag)));
    engine.Cancel(11);
    engine.Cancel(12);
    const std::vector<SDecodeAnswer> got = TakeAnswers(engine, 4);
    std::vector<uint64_t> tags;
    for (const SDecodeAnswer& a : got)
        tags.push_back(a.tag);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<uint64_t>{0, 1, 10, 13}));
    SDecodeAnswer none;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(engine.TakeAnswer(none));
}

TEST_F(DecoderEngineTest, DecodersRunSandboxed)
{
    const std::vector<int> pids = engine.GetDecoderPids();
    ASSERT_EQ(pids.size(), 2u);
    // Ready once a first order went through.
    std::vector<unsigned char> bytes = NoisePng(4, 4, 2);
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
    for (const int pid : engine.GetDecoderPids()) {
        // The other decoder may still be starting.
        std::string line;
        for (int i = 0; i < 200 && (line = StatusLine(pid, "Seccomp:")) != "Seccomp:\t2"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(line, "Seccomp:\t2") << pid;
        // Standard input and output lead nowhere, and nothing of our
        // environment but the C library's and the sanitizers' settings and
        // the time zone reaches the decoder.
        const std::string proc = "/proc/" + std::to_string(pid);
        for (const char* fd : {"/fd/0", "/fd/1"})
            EXPECT_EQ(std::filesystem::read_symlink(proc + fd).string(), "/dev/null") << pid << fd;
        std::ifstream environment(proc + "/environ");
        int count = 0;
        for (std::string entry; std::getline(environment, entry, '\0'); ++count) {
            const std::string name = entry.substr(0, entry.find('='));
            EXPECT_TRUE(name == "GLIBC_TUNABLES" || name == "TZ" || name == "ASAN_OPTIONS" ||
                        name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS")
                << pid << ": " << entry;
        }
        EXPECT_GE(count, 1) << pid;
        // The answer memory cannot grow past the largest answer.
        std::ifstream limits(proc + "/limits");
        std::string limit;
        while (std::getline(limits, limit) && limit.compare(0, 13, "Max file size") != 0) {
        }
        std::istringstream words(limit.substr(std::min<size_t>(13, limit.size())));
        std::string soft;
        words >> soft;
        EXPECT_EQ(soft, std::to_string(kDecoderMaxAnswerBytes)) << pid << ": " << limit;
    }
}

// Every way a decoder can fail on an order: the order answers false, the
// decoder is replaced, and the next order decodes.
TEST_F(DecoderEngineTest, MisbehavingDecoderIsReplacedAndItsOrderFails)
{
    engine.SetTimeLimit(1);
    struct SCase
    {
        EDecoderRequest kind;
        EDecodeFailure failure;
        int signal; // the decoder's end, when it died
    };
    const SCase cases[] = {
        // The sandbox ends the process with SIGSYS.
        {EDecoderRequest::ProbeForbiddenCall, EDecodeFailure::DecoderDied, SIGSYS},
        {EDecoderRequest::ProbeExecMapping, EDecodeFailure::DecoderDied, SIGSYS},
        {EDecoderRequest::ProbeExecProtection, EDecodeFailure::DecoderDied, SIGSYS},
        // The file-size limit ends it with SIGXFSZ.
        {EDecoderRequest::ProbeGrowAnswer, EDecodeFailure::DecoderDied, SIGXFSZ},
        {EDecoderRequest::ProbeCrash, EDecodeFailure::DecoderDied, 0},
        {EDecoderRequest::ProbeHang, EDecodeFailure::TimedOut, 0},
        {EDecoderRequest::ProbeLie, EDecodeFailure::Refused, 0},
    };
    const std::vector<unsigned char> bytes = NoisePng(12, 8, 4);
    for (const SCase& c : cases) {
        const std::vector<int> before = engine.GetDecoderPids();
        SDecodeAnswer answer;
        EXPECT_FALSE(engine.DecodeNow(Probe(c.kind), answer)) << int(c.kind);
        EXPECT_EQ(answer.failure, c.failure) << int(c.kind);
        if (c.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(answer.decoderStatus)) << int(c.kind);
            EXPECT_EQ(WTERMSIG(answer.decoderStatus), c.signal) << int(c.kind);
        }
        EXPECT_FALSE(answer.message.empty());
        EXPECT_NE(engine.GetDecoderPids(), before) << int(c.kind);
        for (int i = 0; i < 3; ++i) {
            SDecodeAnswer next;
            EXPECT_TRUE(engine.DecodeNow(Order(bytes, 2, wxSize(6, 6)), next)) << int(c.kind);
            EXPECT_EQ(next.size, wxSize(12, 8));
        }
    }
    EXPECT_EQ(engine.GetDecoderPids().size(), 2u);
}

TEST_F(DecoderEngineTest, KilledDecoderIsReplaced)
{
    const std::vector<unsigned char> bytes = NoisePng(12, 8, 4);
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
    const std::vector<int> killed = engine.GetDecoderPids();
    for (const int pid : killed)
        kill(pid, SIGKILL);
    // An order handed over before the engine saw the death fails with the
    // decoder; once both are replaced, orders decode again.
    const auto replaced = [&] {
        for (const int pid : engine.GetDecoderPids())
            if (std::find(killed.begin(), killed.end(), pid) != killed.end())
                return false;
        return true;
    };
    for (int i = 0; i < 500 && !replaced(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(replaced());
    EXPECT_EQ(engine.GetDecoderPids().size(), 2u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
        EXPECT_EQ(answer.size, wxSize(12, 8));
    }
}

// A program starting up starts one decoder and the others later; orders
// are answered by the ones there are.
TEST(DecoderEngineStart, OneNowTheOthersWhenAsked)
{
    CDecoderEngine engine;
    ASSERT_TRUE(engine.StartOne(3));
    EXPECT_EQ(engine.GetDecoderCount(), 3);
    EXPECT_EQ(engine.GetDecoderPids().size(), 1u);
    const std::vector<unsigned char> bytes = NoisePng(12, 8, 4);
    SDecodeAnswer answer;
    EXPECT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
    engine.StartAll();
    for (int i = 0; i < 500 && engine.GetDecoderPids().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(engine.GetDecoderPids().size(), 3u);
    engine.StartAll();
    EXPECT_EQ(engine.GetDecoderCount(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
    engine.Stop();
    EXPECT_EQ(engine.GetDecoderCount(), 0);
}

TEST(DecoderEngineStop, StopEndsTheDecodersAndStartAgainWorks)
{
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    const std::vector<int> pids = engine.GetDecoderPids();
    ASSERT_EQ(pids.size(), 1u);
    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_NE(kill(pids[0], 0), 0);
    const std::vector<unsigned char> bytes = NoisePng(5, 5, 1);
    SDecodeAnswer answer;
    // DecodeNow starts the decoders itself.
    EXPECT_TRUE(engine.DecodeNow(Order(bytes, 3), answer));
    EXPECT_TRUE(engine.IsRunning());
}

} // namespace

namespace {

// Whatever the starting process did with its signals (a fuzzer handles some,
// a GUI toolkit blocks or ignores others), a decoder starts from the
// defaults: a crash ends it, and a hang still ends at the time limit.
struct SInherited
{
    const char* name;
    void (*setUp)();
};

void IgnoreSignal(int)
{
}

const SInherited kInherited[] = {
    {"Ignored",
     [] {
         std::signal(SIGSEGV, SIG_IGN);
         std::signal(SIGALRM, SIG_IGN);
     }},
    {"Handled", [] { std::signal(SIGALRM, IgnoreSignal); }},
    {"Blocked",
     [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGSEGV);
         sigaddset(&set, SIGALRM);
         sigaddset(&set, SIGTERM);
         pthread_sigmask(SIG_BLOCK, &set, nullptr);
     }},
};

class DecoderEngineSignals : public testing::TestWithParam<SInherited>
{
protected:
    void SetUp() override { pthread_sigmask(SIG_SETMASK, nullptr, &savedMask); }
    void TearDown() override
    {
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGALRM, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    }
    sigset_t savedMask;
};

TEST_P(DecoderEngineSignals, DecodersStartFromTheDefaults)
{
    GetParam().setUp();
    CDecoderEngine engine;
    engine.SetTimeLimit(1);
    ASSERT_TRUE(engine.Start(1));
    SDecodeAnswer answer;
    EXPECT_FALSE(engine.DecodeNow(Probe(EDecoderRequest::ProbeCrash), answer));
    EXPECT_EQ(answer.failure, EDecodeFailure::DecoderDied);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.DecodeNow(Probe(EDecoderRequest::ProbeHang), answer));
    EXPECT_EQ(answer.failure, EDecodeFailure::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<unsigned char> bytes = NoisePng(6, 6, 9);
    EXPECT_TRUE(engine.DecodeNow(Order(bytes, 1), answer));
}

INSTANTIATE_TEST_SUITE_P(Inherited, DecoderEngineSignals, testing::ValuesIn(kInherited),
                         [](const testing::TestParamInfo<SInherited>& info) { return info.param.name; });

} // namespace

namespace {

long ResidentKiB(int pid)
{
    const std::string line = StatusLine(pid, "VmRSS:");
    return line.empty() ? -1 : std::stol(line.substr(6));
}

// Answer memory of the engine's decoders mapped into this process.
int AnswerMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line))
        if (line.find("memfd:zk8-answer") != std::string::npos)
            ++count;
    return count;
}

// A decoder keeps freed picture memory while orders keep coming, and gives it
// back once idle: an idle decoder holds no picture.
TEST(DecoderEngineMemory, IdleDecoderHoldsNoPicture)
{
    if (kDecoderSanitized)
        GTEST_SKIP() << "a sanitizer's allocator holds freed memory in quarantine";
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    const std::vector<unsigned char> small = NoisePng(4, 4, 1);
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(Order(small, 1), answer));
    const int pid = engine.GetDecoderPids().at(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long before = ResidentKiB(pid);
    ASSERT_GT(before, 0);
    // 30 MB of pixels, and its fitted copy.
    const std::vector<unsigned char> big = Encode(ToImage(SmoothPicture(4000, 2500)), wxBITMAP_TYPE_BMP);
    ASSERT_TRUE(engine.DecodeNow(Order(big, 2, wxSize(800, 600)), answer));
    EXPECT_GT(ResidentKiB(pid), before + 20000);
    EXPECT_EQ(AnswerMappings(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_LT(ResidentKiB(pid), before + 4000);
    // The answer memory is given up on both sides.
    EXPECT_EQ(AnswerMappings(), 0);
    ASSERT_TRUE(engine.DecodeNow(Order(small, 3, wxSize(2, 2)), answer));
    EXPECT_EQ(answer.fitImage.GetSize(), wxSize(2, 2));
}

// A picture over the limit stays with its decoder, which answers with the
// size alone and then makes regions of it; while it keeps the picture it
// takes no other orders, and it still has the picture after an idle second.
TEST_F(DecoderEngineTest, KeptPictureAnswersRegionsFromItsDecoder)
{
    const wxImage source = ToImage(NoisePicture(300, 200, 31));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    const std::vector<unsigned char> other = NoisePng(50, 40, 32);
    SDecodeOrder page = Order(bytes, 1);
    page.imageLimit = 300 * 200 - 1;
    page.turns = 1;
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(page, answer));
    EXPECT_EQ(answer.size, wxSize(200, 300));
    EXPECT_FALSE(answer.image.IsOk());
    const int keeper = answer.decoderPid;

    struct SCase
    {
        wxSize view;
        wxRect region;
    };
    const SCase cases[] = {
        {wxSize(200, 300), wxRect(0, 0, 64, 64)},
        {wxSize(200, 300), wxRect(136, 236, 64, 64)},
        {wxSize(500, 750), wxRect(100, 300, 128, 90)},
        {wxSize(100, 150), wxRect(37, 0, 63, 150)},
    };
    uint64_t tag = 10;
    for (const SCase& c : cases) {
        SDecodeOrder region = Order(bytes, tag++);
        region.wantImage = false;
        region.turns = 1;
        region.view = c.view;
        region.region = c.region;
        region.keep = 99;
        region.after = 1;
        ASSERT_TRUE(engine.Submit(region));
        // Other orders go to the other decoder.
        ASSERT_TRUE(engine.Submit(Order(other, 100 + tag, wxSize(20, 20))));
    }
    const std::vector<SDecodeAnswer> answers = TakeAnswers(engine, 2 * std::size(cases));
    ASSERT_EQ(answers.size(), 2 * std::size(cases));
    for (const SDecodeAnswer& a : answers) {
        ASSERT_TRUE(a.ok) << a.tag;
        if (a.tag >= 100) {
            EXPECT_NE(a.decoderPid, keeper) << a.tag;
            continue;
        }
        const SCase& c = cases[a.tag - 10];
        EXPECT_EQ(a.decoderPid, keeper) << a.tag;
        EXPECT_FALSE(a.image.IsOk());
        wxImage expected;
        ASSERT_TRUE(MakePictureRegion(source, 1, c.view.x, c.view.y, c.region, expected));
        EXPECT_TRUE(SamePixels(a.fitImage, expected)) << a.tag;
    }

    // Idle past the time an unkept decoder gives its picture up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Only the keeper's answer memory is left: it was not told to let go.
    EXPECT_EQ(AnswerMappings(), 1);
    SDecodeOrder later = Order(bytes, 50);
    later.wantImage = false;
    later.turns = 1;
    later.view = wxSize(200, 300);
    later.region = wxRect(0, 0, 8, 8);
    later.keep = 99;
    ASSERT_TRUE(engine.DecodeNow(later, answer));
    EXPECT_EQ(answer.decoderPid, keeper);
    EXPECT_TRUE(SamePixels(answer.fitImage, TurnPicture(source, 1).GetSubImage(wxRect(0, 0, 8, 8))));

    // Let go, it takes any order again.
    engine.Unkeep(99);
    std::vector<int> pids;
    for (uint64_t t = 200; t < 204; ++t) {
        ASSERT_TRUE(engine.Submit(Order(other, t, wxSize(20, 20))));
    }
    for (const SDecodeAnswer& a : TakeAnswers(engine, 4))
        pids.push_back(a.decoderPid);
    ASSERT_EQ(pids.size(), 4u);
    EXPECT_NE(std::find(pids.begin(), pids.end(), keeper), pids.end());
}

// A page kept for its tiles and then fitted anew (zoomed, turned back to
// fit mode) is fitted by the decoder that keeps it, however many tiles it
// made since: the picture is not decoded again elsewhere, and it stays kept.
TEST_F(DecoderEngineTest, AnOrderAfterAKeptPageGoesToItsKeeper)
{
    const wxImage source = ToImage(NoisePicture(300, 200, 41));
    const std::vector<unsigned char> bytes = Encode(source, wxBITMAP_TYPE_PNG);
    SDecodeOrder page = Order(bytes, 1);
    page.imageLimit = 300 * 200 - 1;
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(page, answer));
    const int keeper = answer.decoderPid;
    for (uint64_t tag = 10; tag < 13; ++tag) {
        SDecodeOrder region = Order(bytes, tag);
        region.wantImage = false;
        region.view = wxSize(300, 200);
        region.region = wxRect(0, 0, 32, 32);
        region.keep = 99;
        region.after = 1;
        ASSERT_TRUE(engine.Submit(region));
    }
    ASSERT_EQ(TakeAnswers(engine, 3).size(), 3u);
    // Fitted anew after the page, then after that order.
    wxImage in = source;
    wxImage fitted;
    Resize(in, fitted, 150, 100);
    uint64_t after = 1;
    for (uint64_t tag = 20; tag < 22; ++tag) {
        SDecodeOrder fit = Order(bytes, tag, wxSize(150, 100));
        fit.wantImage = false;
        fit.after = after;
        ASSERT_TRUE(engine.DecodeNow(fit, answer)) << tag;
        EXPECT_EQ(answer.decoderPid, keeper) << tag;
        EXPECT_TRUE(SamePixels(answer.fitImage, fitted)) << tag;
        after = tag;
    }
    // Still kept: its tiles go on coming from it, and other pages go elsewhere.
    SDecodeOrder region = Order(bytes, 30);
    region.wantImage = false;
    region.view = wxSize(300, 200);
    region.region = wxRect(32, 32, 16, 16);
    region.keep = 99;
    region.after = 1;
    ASSERT_TRUE(engine.DecodeNow(region, answer));
    EXPECT_EQ(answer.decoderPid, keeper);
    ASSERT_TRUE(engine.DecodeNow(Order(NoisePng(50, 40, 42), 31, wxSize(20, 20)), answer));
    EXPECT_NE(answer.decoderPid, keeper);
}

} // namespace
