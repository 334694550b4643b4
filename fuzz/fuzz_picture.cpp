// The decoding of an extracted entry (JPEG XR glue or the toolkit's loaders)
// followed by the fit-to-window copy, on arbitrary bytes.
//
// Input: two 16-bit little-endian numbers, the client area's width and height
// (each taken modulo 1025, so 0 is among them), then the entry's bytes.
//
// Both the JPEG XR glue and the toolkit's loaders decode in a child process.
// In that child a crash of the codec or the toolkit itself (a signal) must
// end the child quietly, as it does in the viewer, instead of being taken for
// a crash of this process: the child restores the default signal actions. A
// sanitizer report in the child (our glue, or a decoder's misuse of the
// memory functions) still goes through libFuzzer's death callback and leaves
// a crash file; scripts/fuzz looks for those, as the fuzzer itself does not
// stop on them. The child's coverage does not reach the fuzzer, so this
// target is guided only by the code around the decoding. A decoder that
// never returns is stopped by the decoding time limit, set here well inside
// the fuzzer's per-input time-out so that such an input counts as handled.

#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include <pthread.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "DecodeChild.h"
#include "FitSize.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ImageDecode.h"
#include "ImageResize.h"

namespace {

void DefaultSignalsInChild()
{
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(sig, SIG_DFL);
}

} // namespace

int fuzz::InitPicture()
{
    fuzz::Quiet();
    static wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    // The regression tests have registered them already.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    wxLog::EnableLogging(false);
    pthread_atfork(nullptr, nullptr, DefaultSignalsInChild);
    SetDecodeTimeLimit(2);
    return 0;
}

int fuzz::RunPicture(const uint8_t* data, size_t size)
{
    if (size < 4 || size - 4 > 0x7FFFFFFF)
        return 0;
    const int clientW = (data[0] | data[1] << 8) % 1025;
    const int clientH = (data[2] | data[3] << 8) % 1025;
    std::vector<unsigned char> bytes(data + 4, data + size);

    wxImage image;
    if (!DecodeEntryImage(image, bytes.data(), (int)bytes.size()))
        return 0;
    FUZZ_CHECK(image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0);

    int targetW = 0;
    int targetH = 0;
    if (!ComputeFitSize(image.GetWidth(), image.GetHeight(), clientW, clientH, &targetW, &targetH)) {
        FUZZ_CHECK(clientW == 0 || clientH == 0);
        return 0;
    }
    FUZZ_CHECK(targetW >= 1 && targetH >= 1 && targetW <= clientW && targetH <= clientH);
    wxImage fit;
    FUZZ_CHECK(Resize(image, fit, targetW, targetH));
    FUZZ_CHECK(fit.IsOk() && fit.GetWidth() == targetW && fit.GetHeight() == targetH && !fit.HasAlpha());
    return 0;
}
