// The messages between the engine and a decoder: what a well-behaved side
// writes is read back; lying sizes, truncated and garbled messages are
// refused before anything is copied.
#include "DecoderProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The answer that fits GoodRequest: its fitted copy is 8 x 6, the size the request asks for, and
// the picture is sent as wanted. Tests change one or two fields of it, so a refusal can be traced
// to that change. The 4 x 3 picture without alpha keeps the byte counts small.
SDecoderAnswerHead GoodHead()
{
    SDecoderAnswerHead head;
    head.ok = true;
    head.width = 4;
    head.height = 3;
    head.imageSent = true;
    head.fitW = 8;
    head.fitH = 6;
    head.message = "fine";
    return head;
}

// The request that the answer from GoodHead satisfies. Fields not set here keep the defaults of
// SDecoderRequest, and the round trips below rely on newAnswerMemory, smooth and colourManaged
// being false among them.
SDecoderRequest GoodRequest()
{
    SDecoderRequest request;
    request.size = 100;
    request.fitW = 8;
    request.fitH = 6;
    request.wantImage = true;
    request.named = EPictureKind::Tga;
    return request;
}

// Overwrites four bytes in place in the machine's own byte order, which is how both ends of a
// local message see them. The vector does not grow, so at + 4 must not pass its end.
void PutU32(std::vector<unsigned char>& bytes, size_t at, uint32_t v)
{
    memcpy(bytes.data() + at, &v, 4);
}

TEST(DecoderProtocol, RequestsAndAnswersReadBackAsWritten)
{
    const SDecoderRequest request = GoodRequest();
    const std::vector<unsigned char> r = WriteDecoderRequest(request);
    SDecoderRequest back;
    ASSERT_TRUE(ReadDecoderRequest(r.data(), r.size(), back));
    EXPECT_EQ(back.size, 100u);
    EXPECT_EQ(back.fitW, 8);
    EXPECT_EQ(back.fitH, 6);
    EXPECT_TRUE(back.wantImage);
    EXPECT_FALSE(back.newAnswerMemory);
    EXPECT_EQ(back.named, EPictureKind::Tga);
    SDecoderRequest withMemory = request;
    withMemory.newAnswerMemory = true;
    const std::vector<unsigned char> m = WriteDecoderRequest(withMemory);
    // The same object takes one message after another, so a flag must be written on reading even
    // when it is false. That is what the last check of smooth relies on: it was true from the
    // message before and has to be cleared.
    ASSERT_TRUE(ReadDecoderRequest(m.data(), m.size(), back));
    EXPECT_TRUE(back.newAnswerMemory);
    EXPECT_FALSE(back.smooth);
    SDecoderRequest smooth = request;
    smooth.smooth = true;
    const std::vector<unsigned char> s = WriteDecoderRequest(smooth);
    ASSERT_TRUE(ReadDecoderRequest(s.data(), s.size(), back));
    EXPECT_TRUE(back.smooth);
    EXPECT_FALSE(back.colourManaged);
    SDecoderRequest managed = request;
    managed.colourManaged = true;
    const std::vector<unsigned char> c = WriteDecoderRequest(managed);
    ASSERT_TRUE(ReadDecoderRequest(c.data(), c.size(), back));
    EXPECT_TRUE(back.colourManaged);
    EXPECT_FALSE(back.smooth);

    const std::vector<unsigned char> a = WriteDecoderAnswer(GoodHead());
    SDecoderAnswerHead head;
    ASSERT_TRUE(ReadDecoderAnswer(a.data(), a.size(), head));
    EXPECT_EQ(head.message, "fine");
    // The layout of the answer memory: 4 * 3 * 3 = 36 bytes of RGB for the picture, then 8 * 6 * 3
    // = 144 for the fitted copy, with nothing between them when there is no alpha.
    std::vector<unsigned char> memory(4 * 3 * 3 + 8 * 6 * 3);
    // The 180 bytes all differ, since the index stays below 256. A block read from a wrong offset
    // therefore fails the comparisons below, which a constant fill would let pass.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = (unsigned char)i;
    wxSize size;
    wxImage image;
    wxImage fit;
    ASSERT_TRUE(UnpackDecoderAnswer(head, request, memory.data(), memory.size(), size, image, fit));
    EXPECT_EQ(size, wxSize(4, 3));
    EXPECT_EQ(memcmp(image.GetData(), memory.data(), 36), 0);
    EXPECT_EQ(memcmp(fit.GetData(), memory.data() + 36, 144), 0);

    // Well-formed messages of one type must not pass as another: an answer is no hello, a hello no
    // release, and a release no request.
    const std::vector<unsigned char> hello = WriteDecoderHello();
    EXPECT_TRUE(ReadDecoderHello(hello.data(), hello.size()));
    EXPECT_FALSE(ReadDecoderHello(a.data(), a.size()));
    const std::vector<unsigned char> release = WriteDecoderRelease();
    EXPECT_TRUE(ReadDecoderRelease(release.data(), release.size()));
    EXPECT_FALSE(ReadDecoderRelease(hello.data(), hello.size()));
    EXPECT_FALSE(ReadDecoderRelease(release.data(), release.size() - 1));
    EXPECT_FALSE(ReadDecoderRequest(release.data(), release.size(), back));
}

// Field offsets in an answer datagram: magic, type, ok, width, height,
// imageSent, hasAlpha, fitW, fitH, message length, message.
TEST(DecoderProtocol, BrokenAnswersAreRefused)
{
    struct SCase
    {
        const char* what;
        size_t at;
        // Stored over the four bytes at the offset above, after a good answer has been written.
        // Negative numbers go in as their two's complement pattern, so uint32_t(-3) reads back as
        // the int -3.
        uint32_t value;
    };
    const SCase cases[] = {
        {"wrong magic", 0, 0x12345678},
        {"a request where an answer belongs", 4, 2},
        {"ok neither 0 nor 1", 8, 2},
        {"width 0", 12, 0},
        {"negative height", 16, uint32_t(-3)},
        {"a picture too large for a wxImage", 12, 50000},
        {"flag out of range", 20, 7},
        {"alpha without the picture", 20, 0},
        {"fitted width without height", 32, 0},
        {"message longer than allowed", 36, kDecoderMaxMessage + 1},
        {"message longer than the datagram", 36, 5},
    };
    for (const SCase& c : cases) {
        SDecoderAnswerHead good = GoodHead();
        // Offset 20 is imageSent. Alpha has to be set first, or clearing that field would merely
        // describe a picture that was kept back, and the row would not test alpha arriving without
        // its picture.
        if (c.at == 20 && c.value == 0)
            good.hasAlpha = true;
        std::vector<unsigned char> bytes = WriteDecoderAnswer(good);
        // The width alone would not be too much: 50000 x 3 x 3 is 450000 bytes. With the height
        // raised as well, the RGB data comes to 7.5 billion bytes, past what an int can count.
        if (c.at == 12 && c.value == 50000)
            PutU32(bytes, 16, 50000);
        PutU32(bytes, c.at, c.value);
        SDecoderAnswerHead head;
        EXPECT_FALSE(ReadDecoderAnswer(bytes.data(), bytes.size(), head)) << c.what;
    }
    // Every truncation, and a byte too many.
    std::vector<unsigned char> bytes = WriteDecoderAnswer(GoodHead());
    // Starts at zero, so an empty datagram is covered too. The last length tried is one byte short
    // of the whole message.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SDecoderAnswerHead head;
        EXPECT_FALSE(ReadDecoderAnswer(bytes.data(), n, head)) << n;
    }
    bytes.push_back(0);
    SDecoderAnswerHead head;
    EXPECT_FALSE(ReadDecoderAnswer(bytes.data(), bytes.size(), head));
    // A failure that still carries sizes.
    SDecoderAnswerHead failed;
    failed.width = 4;
    const std::vector<unsigned char> f = WriteDecoderAnswer(failed);
    EXPECT_FALSE(ReadDecoderAnswer(f.data(), f.size(), head));
}

// Answers that parse but do not fit the request or the memory.
TEST(DecoderProtocol, AnswersThatLieAboutTheRequestOrMemoryAreRefused)
{
    const SDecoderRequest request = GoodRequest();
    // Exactly what a good answer needs, 36 bytes for the picture and 144 for the fitted copy, so
    // one byte less or one more plane already fails.
    std::vector<unsigned char> memory(36 + 144);
    struct SCase
    {
        const char* what;
        SDecoderAnswerHead head;
        size_t memorySize;
    };
    std::vector<SCase> cases;
    cases.push_back({"memory one byte short", GoodHead(), memory.size() - 1});
    cases.push_back({"no memory", GoodHead(), 0});
    SDecoderAnswerHead h = GoodHead();
    // A 7 x 6 copy takes 126 bytes and would fit in the memory. The refusal has to come from
    // comparing the sides with the 8 x 6 of the request.
    h.fitW = 7;
    cases.push_back({"fitted copy of another size", h, memory.size()});
    h = GoodHead();
    h.fitW = 0;
    h.fitH = 0;
    cases.push_back({"fitted copy missing", h, memory.size()});
    h = GoodHead();
    h.imageSent = false;
    cases.push_back({"picture missing", h, memory.size()});
    h = GoodHead();
    // One alpha byte per pixel adds 12, making 192 bytes where the memory holds 180.
    h.hasAlpha = true;
    cases.push_back({"alpha the memory does not hold", h, memory.size()});
    h = GoodHead();
    // 40000 * 30000 * 3 is 3.6 billion bytes, more than a signed 32-bit int holds. The size has to
    // be worked out in a wider type before it is compared with the memory.
    h.width = 40000;
    h.height = 30000;
    cases.push_back({"huge picture in small memory", h, memory.size()});
    for (const SCase& c : cases) {
        // A value no answer here carries, so the check after the call shows that a refusal leaves
        // the caller's size as it was.
        wxSize size(1, 1);
        wxImage image;
        wxImage fit;
        EXPECT_FALSE(UnpackDecoderAnswer(c.head, request, memory.data(), c.memorySize, size, image, fit)) << c.what;
        EXPECT_EQ(size, wxSize(1, 1)) << c.what;
        EXPECT_FALSE(image.IsOk()) << c.what;
    }
}

TEST(DecoderProtocol, BrokenRequestsAreRefused)
{
    struct SCase
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // magic, type, kind, size (64-bit), fitW, fitH, wantImage, newAnswerMemory, smooth, named, fit, scale
    // (64-bit), turns, colourManaged, imageLimit (64-bit), viewW, viewH, regionX, regionY, regionW, regionH
    const SCase cases[] = {
        {"unknown kind", 8, 99},
        {"kind 0", 8, 0},
        {"entry larger than a wxImage allows", 16, 1},
        {"negative fitted width", 20, uint32_t(-1)},
        {"flag out of range", 28, 2},
        {"answer memory flag out of range", 32, 2},
        {"smooth flag out of range", 36, 2},
        {"unknown picture kind", 40, 99},
        {"colour flag out of range", 60, 2},
    };
    for (const SCase& c : cases) {
        std::vector<unsigned char> bytes = WriteDecoderRequest(GoodRequest());
        // For the row at offset 16 this sets the upper half of the 64-bit size on a little-endian
        // machine: 100 becomes 4294967396. A reader that kept just the low 32 bits would still see
        // 100 and accept it.
        PutU32(bytes, c.at, c.value);
        SDecoderRequest request;
        EXPECT_FALSE(ReadDecoderRequest(bytes.data(), bytes.size(), request)) << c.what;
    }
    const std::vector<unsigned char> bytes = WriteDecoderRequest(GoodRequest());
    for (size_t n = 0; n < bytes.size(); ++n) {
        SDecoderRequest request;
        EXPECT_FALSE(ReadDecoderRequest(bytes.data(), n, request)) << n;
    }
}

} // namespace

namespace {

// The view fields of a request: read back as written, refused out of range.
TEST(DecoderProtocol, ViewFieldsOfARequest)
{
    SDecoderRequest request = GoodRequest();
    request.fit = VIEW_SCALE;
    // 1.25 to the fourth power, or 625 / 256, which a double holds exactly. The comparison after
    // reading can therefore ask for equality.
    request.scale = 2.44140625;
    // The highest count of quarter turns that is taken; the broken case below uses 4.
    request.turns = 3;
    const std::vector<unsigned char> bytes = WriteDecoderRequest(request);
    SDecoderRequest back;
    ASSERT_TRUE(ReadDecoderRequest(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.fit, VIEW_SCALE);
    EXPECT_EQ(back.scale, 2.44140625);
    EXPECT_EQ(back.turns, 3u);

    // ... smooth (36), named (40), fit (44), scale (48, 64-bit), turns (56)
    const double nan = std::nan("");
    const double tooLarge = kMaxViewScale * 2;
    const double tooSmall = kMinViewScale / 2;
    struct SCase
    {
        const char* what;
        size_t at;
        // Points at the locals above because the fields differ in width: fit and turns take 4
        // bytes, scale takes 8.
        const void* value;
        size_t size;
    };
    const uint32_t fit = 4;
    const uint32_t turns = 4;
    const SCase cases[] = {
        {"unknown fit", 44, &fit, 4},       {"scale not a number", 48, &nan, 8},
        {"scale above 1600 %", 48, &tooLarge, 8}, {"scale below 5 %", 48, &tooSmall, 8},
        {"four quarter turns", 56, &turns, 4},
    };
    for (const SCase& c : cases) {
        std::vector<unsigned char> broken = bytes;
        // The offsets in the table are counted by hand. A field added to the request changes the
        // length and stops the test here, before a value is written into the wrong field.
        ASSERT_EQ(broken.size(), 96u);
        memcpy(broken.data() + c.at, c.value, c.size);
        EXPECT_FALSE(ReadDecoderRequest(broken.data(), broken.size(), back)) << c.what;
    }

    // The fitted copy's size is the view's, of the picture as turned.
    SDecoderRequest width = GoodRequest();
    width.fitW = 800;
    width.fitH = 600;
    width.fit = VIEW_FIT_WIDTH;
    int w = 0;
    int h = 0;
    // The width decides alone: 800 / 500 = 1.6, and 1000 * 1.6 = 1600, although fitH is 600.
    DecoderFitSize(width, 500, 1000, w, h);
    EXPECT_EQ(wxSize(w, h), wxSize(800, 1600));
    // A width of 0 asks for no fitted copy, so both sides come back as 0 even though fitH is still
    // 600.
    width.fitW = 0;
    DecoderFitSize(width, 500, 1000, w, h);
    EXPECT_EQ(wxSize(w, h), wxSize(0, 0));
}

// A region of a view in place of the fitted copy, and the limit on the full
// picture: read back as written, refused when the region leaves its view,
// and the answer must carry what they make of the picture.
TEST(DecoderProtocol, RegionsAndTheImageLimit)
{
    SDecoderRequest request = GoodRequest();
    // A request carries either a fitted copy or a region. GoodRequest asks for the copy, so its
    // size has to be cleared here; the last row of the table below puts a width back and must be
    // refused.
    request.fitW = 0;
    request.fitH = 0;
    request.imageLimit = 16;
    request.viewW = 40000;
    request.viewH = 30000;
    // The region ends exactly at the right edge, 39488 + 512 = 40000, so a start of 39489 is the
    // first to be refused. At the bottom, 29701 + 300 = 30001 passes the height by one.
    request.regionX = 39488;
    request.regionY = 1024;
    request.regionW = 512;
    request.regionH = 300;
    const std::vector<unsigned char> bytes = WriteDecoderRequest(request);
    SDecoderRequest back;
    ASSERT_TRUE(ReadDecoderRequest(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.imageLimit, 16u);
    EXPECT_EQ(wxSize(back.viewW, back.viewH), wxSize(40000, 30000));
    EXPECT_EQ(wxRect(back.regionX, back.regionY, back.regionW, back.regionH), wxRect(39488, 1024, 512, 300));
    int w = 0;
    int h = 0;
    // With a region set, its own size is the answer, and the 4 x 3 shape of the picture plays no
    // part.
    DecoderFitSize(back, 4, 3, w, h);
    EXPECT_EQ(wxSize(w, h), wxSize(512, 300));

    // viewW (72), viewH (76), regionX (80), regionY (84), regionW (88), regionH (92)
    struct SCase
    {
        const char* what;
        size_t at;
        int32_t value;
    };
    const SCase cases[] = {
        {"region past the view's right", 80, 39489},
        {"region past the view's bottom", 84, 29701},
        {"negative region start", 84, -1},
        {"region wider than a region may be", 88, kDecoderMaxRegionSide + 1},
        {"region without height", 92, 0},
        {"view without width", 72, 0},
        {"view wider than a view may be", 72, kDecoderMaxViewSide + 1},
        {"region and fitted copy at once", 20, 100},
    };
    for (const SCase& c : cases) {
        std::vector<unsigned char> broken = bytes;
        ASSERT_EQ(broken.size(), 96u);
        memcpy(broken.data() + c.at, &c.value, 4);
        EXPECT_FALSE(ReadDecoderRequest(broken.data(), broken.size(), back)) << c.what;
    }

    // The full picture comes only within the limit; the region's pixels always.
    struct SAnswerCase
    {
        int width, height;
        bool imageSent;
        bool accepted;
    };
    const SAnswerCase answers[] = {
        {4, 4, true, true},   // at the limit: sent
        {4, 4, false, false}, // at the limit, kept back
        {5, 4, false, true},  // over the limit: kept by the decoder
        {5, 4, true, false},  // over the limit, sent all the same
    };
    // The limit of 16 pixels stays from above: 4 x 4 just meets it, 5 x 4 = 20 exceeds it. The
    // small region needs just 2 * 3 * 3 = 18 bytes.
    request.viewW = 600;
    request.viewH = 400;
    request.regionX = 0;
    request.regionY = 0;
    request.regionW = 2;
    request.regionH = 3;
    for (const SAnswerCase& c : answers) {
        SDecoderAnswerHead head;
        head.ok = true;
        head.width = c.width;
        head.height = c.height;
        head.imageSent = c.imageSent;
        head.fitW = 2;
        head.fitH = 3;
        // Sized for picture and region even in the rows where the picture is kept back, so a
        // refusal cannot be put down to missing memory.
        std::vector<unsigned char> memory(size_t(c.width) * size_t(c.height) * 3 + 2 * 3 * 3, 7);
        wxSize size;
        wxImage image;
        wxImage fit;
        EXPECT_EQ(UnpackDecoderAnswer(head, request, memory.data(), memory.size(), size, image, fit), c.accepted)
            << c.width << "x" << c.height << (c.imageSent ? " sent" : " kept");
        if (c.accepted) {
            EXPECT_EQ(image.IsOk(), c.imageSent);
            EXPECT_EQ(fit.GetSize(), wxSize(2, 3));
        }
    }
    // A region answered at another size is refused.
    SDecoderAnswerHead head;
    head.ok = true;
    head.width = 5;
    head.height = 4;
    // The sides of the region swapped: 3 x 2 takes the same 18 bytes as 2 x 3, and the 64 bytes
    // hold them. A check of byte counts would pass this, so width and height must be compared one
    // by one.
    head.fitW = 3;
    head.fitH = 2;
    std::vector<unsigned char> memory(64, 0);
    wxSize size;
    wxImage image;
    wxImage fit;
    EXPECT_FALSE(UnpackDecoderAnswer(head, request, memory.data(), memory.size(), size, image, fit));
}

} // namespace
