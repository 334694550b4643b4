// The decoding of an extracted entry followed by the fit-to-window copy, on
// arbitrary bytes. What the signature sends to our own decoder units (the
// codec libraries' formats, TurboJPEG) is decoded in this process, so that
// the fuzzer sees the coverage of that code. What goes to the toolkit's
// loaders or to the JPEG XR codec is decoded the way the viewer does it,
// through the decoder engine in a sandboxed decoder process: those loaders
// crash and hang on known inputs, and the JPEG XR glue aborts on a damaged
// container, which the decoder process contains.
//
// The profile readers and the colour engine run on every input first.
//
// Input: two 16-bit little-endian numbers, the client area's width and height
// (each taken modulo 1025, so 0 is among them), then the entry's bytes.
//
// A decoder that crashes in the toolkit or the codec (a signal) or never
// returns (stopped by the decoding time limit, set here well inside the
// fuzzer's per-input time-out) fails the order like any damaged picture. A
// sanitizer report inside a decoder (a decoder's misuse of the memory
// functions) ends it with the status kSanitizerExit, which this target turns
// into a crash of its own, so libFuzzer keeps the input.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "ColourManage.h"
#include "DecoderEngine.h"
#include "EmbeddedProfile.h"
#include "FitSize.h"
#include "ImageDecode.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ImageResize.h"

namespace {

// How a decoder built with the sanitizers ends on a report (DecoderMain.cpp).
constexpr int kSanitizerExit = 77;

CDecoderEngine& Engine()
{
    static CDecoderEngine engine;
    return engine;
}

} // namespace

int fuzz::InitPicture()
{
    fuzz::Quiet();
    static wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxLog::EnableLogging(false);
    wxInitAllImageHandlers();
    if (!Engine().IsRunning()) {
        Engine().SetTimeLimit(2);
        if (!Engine().Start(1))
            return 1;
    }
    return 0;
}

int fuzz::RunPicture(const uint8_t* data, size_t size)
{
    if (size < 4 || size - 4 > 0x7FFFFFFF)
        return 0;
    const int clientW = (data[0] | data[1] << 8) % 1025;
    const int clientH = (data[2] | data[3] << 8) % 1025;

    // The profile readers read every container's bytes themselves, in this
    // process; a profile they find goes through the colour engine.
    std::vector<unsigned char> profile;
    const EProfileFind found = FindEmbeddedProfile(data + 4, size - 4, profile);
    FUZZ_CHECK((found == EProfileFind::Found) == !profile.empty() && profile.size() <= kMaxProfileBytes);
    if (found == EProfileFind::Found) {
        wxImage sample(3, 2, true);
        ConvertProfileToSrgb(sample, profile);
        FUZZ_CHECK(sample.IsOk() && sample.GetWidth() == 3 && sample.GetHeight() == 2);
    }

    const EPictureDecoder decoder = PictureDecoderFor(data + 4, size - 4);
    if (decoder != EPictureDecoder::Toolkit && decoder != EPictureDecoder::JpegXR) {
        std::vector<unsigned char> bytes(data + 4, data + size);
        wxImage image;
        std::string message;
        if (!DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message))
            return 0;
        FUZZ_CHECK(image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0);
        FUZZ_CHECK(!image.HasAlpha() || image.GetAlpha() != nullptr);
        int targetW = 0;
        int targetH = 0;
        if (!ComputeFitSize(image.GetWidth(), image.GetHeight(), clientW, clientH, &targetW, &targetH))
            return 0;
        wxImage fit;
        FUZZ_CHECK(Resize(image, fit, targetW, targetH));
        FUZZ_CHECK(fit.GetWidth() == targetW && fit.GetHeight() == targetH);
        return 0;
    }

    SDecodeOrder order;
    order.bytes = data + 4;
    order.size = size - 4;
    order.fitArea = wxSize(clientW, clientH);
    SDecodeAnswer answer;
    if (!Engine().DecodeNow(order, answer)) {
        FUZZ_CHECK(!answer.image.IsOk() && !answer.fitImage.IsOk());
        FUZZ_CHECK(answer.failure != EDecodeFailure::None && answer.failure != EDecodeFailure::NotRunning);
        FUZZ_CHECK(!(answer.failure == EDecodeFailure::DecoderDied && WIFEXITED(answer.decoderStatus) &&
                     WEXITSTATUS(answer.decoderStatus) == kSanitizerExit));
        return 0;
    }
    wxImage& image = answer.image;
    FUZZ_CHECK(image.IsOk() && image.GetSize() == answer.size && image.GetWidth() > 0 && image.GetHeight() > 0);

    int targetW = 0;
    int targetH = 0;
    if (!ComputeFitSize(image.GetWidth(), image.GetHeight(), clientW, clientH, &targetW, &targetH)) {
        FUZZ_CHECK(clientW == 0 || clientH == 0);
        FUZZ_CHECK(!answer.fitImage.IsOk());
        return 0;
    }
    FUZZ_CHECK(targetW >= 1 && targetH >= 1 && targetW <= clientW && targetH <= clientH);
    // The decoder's fitted copy is the one this process would make.
    wxImage fit;
    FUZZ_CHECK(Resize(image, fit, targetW, targetH));
    const wxImage& made = answer.fitImage;
    FUZZ_CHECK(made.IsOk() && made.GetWidth() == targetW && made.GetHeight() == targetH && !made.HasAlpha());
    FUZZ_CHECK(memcmp(made.GetData(), fit.GetData(), size_t(targetW) * targetH * 3) == 0);
    return 0;
}
