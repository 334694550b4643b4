/*
 * Turns the messages between engine and decoder into byte strings and back, and holds the size
 * arithmetic an answer is judged by. Each message opens with the magic and its type, and each
 * reader takes fields in exactly the order its writer puts them, so the two must change together.
 * The engine's path for an answer is ReadDecoderAnswer, which checks the head on its own, then
 * UnpackDecoderAnswer, which works out again from the request what should have come back and only
 * then copies pixels. Nothing is kept between calls.
 */
#include "DecoderProtocol.h"

#include "PictureMemory.h"

#include <BondAssert.h>

#include <cstring>

namespace {

void WriteStart(CMessageWriter& w, EDecoderMessage type)
{
    w.U32(kDecoderMagic);
    w.U32(uint32_t(type));
}

bool ReadStart(CMessageReader& r, EDecoderMessage type)
{
    const uint32_t magic = r.U32();
    const uint32_t kind = r.U32();
    return r.Ok() && magic == kDecoderMagic && kind == uint32_t(type);
}

// Messages that are their type alone.
std::vector<unsigned char> WriteBare(EDecoderMessage type)
{
    CMessageWriter w;
    WriteStart(w, type);
    return w.bytes;
}

// AtEnd makes the length part of the check: a message of the right type with bytes left over is
// refused.
bool ReadBare(const unsigned char* bytes, size_t size, EDecoderMessage type)
{
    CMessageReader r(bytes, size);
    return ReadStart(r, type) && r.AtEnd();
}

// Width and height of a picture a wxImage can hold; 0 x 0 only when allowed.
bool ValidSize(int32_t w, int32_t h, bool zeroAllowed)
{
    if (zeroAllowed && w == 0 && h == 0)
        return true;
    // The product is taken in 64 bits, where even two int32_t maxima times 3 do not overflow.
    // 26754 x 26754 needs 2147329548 bytes and passes; 26755 x 26755 needs 2147490075 and is
    // refused.
    return w > 0 && h > 0 && uint64_t(w) * uint64_t(h) * 3 <= kDecoderMaxBytes;
}

// No region at all, or one inside its view, without a fitted copy beside it.
bool ValidRegion(const SDecoderRequest& q)
{
    if (q.viewW == 0 && q.viewH == 0 && q.regionX == 0 && q.regionY == 0 && q.regionW == 0 && q.regionH == 0)
        return true;
    // The positions are compared with a difference, not a sum, so extreme values cannot overflow:
    // both sides are already known to be positive and bounded when it is taken. A view 1000 wide
    // with a region 300 wide allows regionX up to 700; a region wider than its view gives a
    // negative bound, which no regionX passes.
    return q.fitW == 0 && q.fitH == 0 && q.viewW > 0 && q.viewH > 0 && q.viewW <= kDecoderMaxViewSide &&
           q.viewH <= kDecoderMaxViewSide && q.regionW > 0 && q.regionH > 0 && q.regionW <= kDecoderMaxRegionSide &&
           q.regionH <= kDecoderMaxRegionSide && q.regionX >= 0 && q.regionY >= 0 &&
           q.regionX <= q.viewW - q.regionW && q.regionY <= q.viewH - q.regionH;
}

} // namespace

std::vector<unsigned char> WriteDecoderHello()
{
    return WriteBare(EDecoderMessage::Hello);
}

bool ReadDecoderHello(const unsigned char* bytes, size_t size)
{
    return ReadBare(bytes, size, EDecoderMessage::Hello);
}

std::vector<unsigned char> WriteDecoderRequest(const SDecoderRequest& request)
{
    CMessageWriter w;
    WriteStart(w, EDecoderMessage::Request);
    w.U32(uint32_t(request.kind));
    w.U64(request.size);
    w.I32(request.fitW);
    w.I32(request.fitH);
    w.U32(request.wantImage ? 1 : 0);
    w.U32(request.newAnswerMemory ? 1 : 0);
    w.U32(request.smooth ? 1 : 0);
    w.U32(uint32_t(request.named));
    w.U32(uint32_t(request.fit));
    // The scale travels as the double's bit pattern, so it arrives exactly, and the reader has to
    // expect patterns such as NaN.
    uint64_t scale;
    memcpy(&scale, &request.scale, sizeof(scale));
    w.U64(scale);
    w.U32(request.turns);
    w.U32(request.colourManaged ? 1 : 0);
    w.U64(request.imageLimit);
    w.I32(request.viewW);
    w.I32(request.viewH);
    w.I32(request.regionX);
    w.I32(request.regionY);
    w.I32(request.regionW);
    w.I32(request.regionH);
    return w.bytes;
}

bool ReadDecoderRequest(const unsigned char* bytes, size_t size, SDecoderRequest& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EDecoderMessage::Request))
        return false;
    // Parsed into a local, so a refused message leaves the caller's request as it was.
    SDecoderRequest request;
    // The enum fields stay plain integers until their ranges are checked; they are cast only after
    // that.
    const uint32_t kind = r.U32();
    request.size = r.U64();
    request.fitW = r.I32();
    request.fitH = r.I32();
    request.wantImage = r.Flag();
    request.newAnswerMemory = r.Flag();
    request.smooth = r.Flag();
    const uint32_t named = r.U32();
    const uint32_t fit = r.U32();
    const uint64_t scale = r.U64();
    memcpy(&request.scale, &scale, sizeof(scale));
    request.turns = r.U32();
    request.colourManaged = r.Flag();
    request.imageLimit = r.U64();
    request.viewW = r.I32();
    request.viewH = r.I32();
    request.regionX = r.I32();
    request.regionY = r.I32();
    request.regionW = r.I32();
    request.regionH = r.I32();
    // The scale tests are negated on purpose: comparisons with NaN are false, so NaN is refused
    // here, while a plain "scale < kMinViewScale" would let it through.
    if (!r.AtEnd() || !ValidRegion(request) || named > uint32_t(EPictureKind::Jpeg2000) || kind < uint32_t(EDecoderRequest::Decode) || kind > uint32_t(EDecoderRequest::ProbeWorkers) ||
        request.size > kDecoderMaxBytes || request.fitW < 0 || request.fitH < 0 || fit > uint32_t(VIEW_SCALE) ||
        request.turns > 3 || !(request.scale >= kMinViewScale) || !(request.scale <= kMaxViewScale))
        return false;
    request.fit = EViewFit(fit);
    request.kind = EDecoderRequest(kind);
    request.named = EPictureKind(named);
    out = request;
    return true;
}

std::vector<unsigned char> WriteDecoderRelease()
{
    return WriteBare(EDecoderMessage::Release);
}

bool ReadDecoderRelease(const unsigned char* bytes, size_t size)
{
    return ReadBare(bytes, size, EDecoderMessage::Release);
}

std::vector<unsigned char> WriteDecoderAnswer(const SDecoderAnswerHead& head)
{
    CMessageWriter w;
    WriteStart(w, EDecoderMessage::Answer);
    w.U32(head.ok ? 1 : 0);
    w.I32(head.width);
    w.I32(head.height);
    w.U32(head.imageSent ? 1 : 0);
    w.U32(head.hasAlpha ? 1 : 0);
    w.I32(head.fitW);
    w.I32(head.fitH);
    // Cut to the length ReadDecoderAnswer accepts. With ten 32-bit fields before it, the longest
    // answer stays well below kDecoderMaxDatagram.
    const std::string text = head.message.substr(0, kDecoderMaxMessage);
    w.U32(uint32_t(text.size()));
    w.Text(text);
    return w.bytes;
}

bool ReadDecoderAnswer(const unsigned char* bytes, size_t size, SDecoderAnswerHead& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EDecoderMessage::Answer))
        return false;
    SDecoderAnswerHead head;
    head.ok = r.Flag();
    head.width = r.I32();
    head.height = r.I32();
    head.imageSent = r.Flag();
    head.hasAlpha = r.Flag();
    head.fitW = r.I32();
    head.fitH = r.I32();
    const uint32_t length = r.U32();
    // The length is the sender's claim, so it is bounded before any text is read by it.
    if (!r.Ok() || length > kDecoderMaxMessage)
        return false;
    head.message = r.Text(length);
    if (!r.AtEnd())
        return false;
    // A failed decode sends sizes of nothing.
    if (!head.ok) {
        if (head.width != 0 || head.height != 0 || head.imageSent || head.hasAlpha || head.fitW != 0 ||
            head.fitH != 0)
            return false;
    } else if (!ValidSize(head.width, head.height, false) || !ValidSize(head.fitW, head.fitH, true) ||
               (head.hasAlpha && !head.imageSent)) {
        // A successful answer needs a real picture size, a copy that is either 0 x 0 or a valid
        // size, and no alpha without the RGB pixels it belongs to.
        return false;
    }
    out = head;
    return true;
}

// Packs the parts without gaps: RGB, alpha, fitted copy. A 100 x 50 picture with alpha and a 20 x
// 10 copy has 15000 bytes of RGB, 5000 of alpha at 15000 and 600 of copy at 20000, 20600 in total.
// The sizes are checked here too, which keeps the products in range for a head that did not come
// through ReadDecoderAnswer.
bool DecoderAnswerLayout(const SDecoderAnswerHead& head, SDecoderAnswerLayout& out)
{
    if (!ValidSize(head.width, head.height, !head.ok) || !ValidSize(head.fitW, head.fitH, true))
        return false;
    SDecoderAnswerLayout layout;
    const size_t pixels = size_t(head.width) * size_t(head.height);
    if (head.imageSent) {
        layout.imageBytes = pixels * 3;
        if (head.hasAlpha) {
            layout.alphaOffset = layout.imageBytes;
            layout.alphaBytes = pixels;
        }
    }
    layout.fitOffset = layout.imageBytes + layout.alphaBytes;
    layout.fitBytes = size_t(head.fitW) * size_t(head.fitH) * 3;
    layout.total = layout.fitOffset + layout.fitBytes;
    out = layout;
    return true;
}

// The limit is inclusive: with imageLimit 12000000 a 4000 x 3000 picture is still sent, and one
// more row holds it back.
bool DecoderSendsImage(const SDecoderRequest& request, int width, int height)
{
    return request.wantImage &&
           (request.imageLimit == 0 || uint64_t(width) * uint64_t(height) <= request.imageLimit);
}

void DecoderFitSize(const SDecoderRequest& request, int width, int height, int& fitW, int& fitH)
{
    // A region takes precedence and its size does not depend on the picture's.
    if (request.regionW > 0) {
        fitW = request.regionW;
        fitH = request.regionH;
        return;
    }
    SViewFit view;
    view.fit = request.fit;
    view.areaW = request.fitW;
    view.areaH = request.fitH;
    view.scale = request.scale;
    int viewW = 0;
    int viewH = 0;
    if (request.fitW <= 0 || request.fitH <= 0 ||
        !ComputeViewSize(view, width, height, &viewW, &viewH, &fitW, &fitH)) {
        // Set again even after a failed ComputeViewSize, so that no partial result of it gets out.
        fitW = 0;
        fitH = 0;
    }
}

bool UnpackDecoderAnswer(const SDecoderAnswerHead& head, const SDecoderRequest& request,
                         const unsigned char* memory, size_t memorySize, wxSize& size, wxImage& image,
                         wxImage& fitImage)
{
    // A failed decode is a valid answer, so it returns without the assertion that marks a breach
    // of the protocol below.
    if (!head.ok)
        return false;
    if (head.imageSent != DecoderSendsImage(request, head.width, head.height)) {
        DIAG_ASSERT();
        return false;
    }
    int fitW = 0;
    int fitH = 0;
    DecoderFitSize(request, head.width, head.height, fitW, fitH);
    SDecoderAnswerLayout layout;
    // The copies below rest on this check: the layout's total must fit the memory before any
    // offset is used. Null memory passes only when there is nothing to copy, as when the picture
    // is over the limit and no copy was asked for.
    if (fitW != head.fitW || fitH != head.fitH || !DecoderAnswerLayout(head, layout) || layout.total > memorySize ||
        (layout.total > 0 && memory == nullptr)) {
        DIAG_ASSERT();
        return false;
    }
    wxImage full;
    if (head.imageSent) {
        full = MakePictureImage(head.width, head.height);
        if (!full.IsOk()) {
            DIAG_ASSERT();
            return false;
        }
        memcpy(full.GetData(), memory, layout.imageBytes);
        if (head.hasAlpha) {
            // SetAlpha without data allocates the plane; HasAlpha tells whether there is one to
            // write to.
            full.SetAlpha();
            if (!full.HasAlpha()) {
                DIAG_ASSERT();
                return false;
            }
            memcpy(full.GetAlpha(), memory + layout.alphaOffset, layout.alphaBytes);
        }
    }
    wxImage fit;
    if (layout.fitBytes > 0) {
        fit = MakePictureImage(head.fitW, head.fitH);
        if (!fit.IsOk()) {
            DIAG_ASSERT();
            return false;
        }
        memcpy(fit.GetData(), memory + layout.fitOffset, layout.fitBytes);
    }
    // The outputs are set only after every step has succeeded. An image that was not sent comes
    // out as an invalid wxImage while the size is still given.
    size = wxSize(head.width, head.height);
    image = full;
    fitImage = fit;
    return true;
}
