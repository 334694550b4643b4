// The messages between the decoder engine and a decoder process, from both
// ends, on arbitrary bytes.
//
// Input: one byte choosing the side, then
// - side even (the decoder reading a request or a release): the datagram;
// - side odd (the engine reading an answer): the request it sent (fitted
//   area width and height as 16-bit little-endian numbers, then whether the
//   full picture was asked for), the answer datagram's length as a 16-bit
//   little-endian number, the datagram, and the rest as the answer memory.
// Whatever a decoder sends, the engine either refuses it or takes pictures
// whose sizes agree with the request, the fit computation and the memory.

#include <cstdint>
#include <cstring>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>

#include "DecoderProtocol.h"
#include "FitSize.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"

namespace {

void RunRequest(const uint8_t* data, size_t size)
{
    if (ReadDecoderRelease(data, size)) {
        const std::vector<unsigned char> release = WriteDecoderRelease();
        FUZZ_CHECK(release.size() == size && memcmp(release.data(), data, size) == 0);
        return;
    }
    SDecoderRequest request;
    if (!ReadDecoderRequest(data, size, request))
        return;
    // What was taken is what a well-behaved engine writes, byte for byte.
    const std::vector<unsigned char> again = WriteDecoderRequest(request);
    FUZZ_CHECK(again.size() == size && memcmp(again.data(), data, size) == 0);
    FUZZ_CHECK(request.size <= kDecoderMaxBytes && request.fitW >= 0 && request.fitH >= 0);
}

void RunAnswer(const uint8_t* data, size_t size)
{
    if (size < 7)
        return;
    SDecoderRequest request;
    request.fitW = (data[0] | data[1] << 8) % 2049;
    request.fitH = (data[2] | data[3] << 8) % 2049;
    request.wantImage = data[4] & 1;
    const size_t length = data[5] | data[6] << 8;
    data += 7;
    size -= 7;
    if (length > size)
        return;
    SDecoderAnswerHead head;
    if (!ReadDecoderAnswer(data, length, head))
        return;
    const std::vector<unsigned char> again = WriteDecoderAnswer(head);
    FUZZ_CHECK(again.size() == length && memcmp(again.data(), data, length) == 0);
    const unsigned char* memory = data + length;
    const size_t memorySize = size - length;
    wxSize pictureSize;
    wxImage image;
    wxImage fit;
    if (!UnpackDecoderAnswer(head, request, memory, memorySize, pictureSize, image, fit))
        return;
    FUZZ_CHECK(head.ok && pictureSize == wxSize(head.width, head.height));
    FUZZ_CHECK(image.IsOk() == request.wantImage);
    if (image.IsOk())
        FUZZ_CHECK(image.GetSize() == pictureSize && image.HasAlpha() == head.hasAlpha);
    int w = 0;
    int h = 0;
    if (ComputeFitSize(head.width, head.height, request.fitW, request.fitH, &w, &h))
        FUZZ_CHECK(fit.IsOk() && fit.GetSize() == wxSize(w, h) && !fit.HasAlpha());
    else
        FUZZ_CHECK(!fit.IsOk());
    SDecoderAnswerLayout layout;
    FUZZ_CHECK(DecoderAnswerLayout(head, layout) && layout.total <= memorySize);
}

} // namespace

int fuzz::InitDecoderProtocol()
{
    fuzz::Quiet();
    static wxInitializer initializer;
    return initializer.IsOk() ? 0 : 1;
}

int fuzz::RunDecoderProtocol(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        RunRequest(data + 1, size - 1);
    else
        RunAnswer(data + 1, size - 1);
    return 0;
}
