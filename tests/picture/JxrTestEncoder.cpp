/*
 * Turns raw pixels into the bytes of a JPEG XR file with the jxrlib encoder. The encoder writes to
 * a file stream, so EncodeJxr works through a scratch file that it reads back and deletes.
 * Describe supplies what differs between the pixel formats. Each step runs only if the earlier
 * ones succeeded, and the cleanup at the end releases whatever was created.
 */
#include "JxrTestEncoder.h"
#include "../common/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <string>

#include <JXRGlue.h>

namespace {

// What the encoder has to be told about a format. bytesPerPixel must match the layout of the
// caller's pixels, because the row stride is computed from it.
struct FormatInfo
{
    const PKPixelFormatGUID* guid;
    COLORFORMAT codedFormat;
    unsigned bytesPerPixel;
    U8 alphaMode;
};

FormatInfo Describe(JxrPixels format)
{
    switch (format) {
    case JxrPixels::Rgba32:
        return {&GUID_PKPixelFormat32bppRGBA, YUV_444, 4, 2};
    case JxrPixels::Gray8:
        return {&GUID_PKPixelFormat8bppGray, Y_ONLY, 1, 0};
    case JxrPixels::Bgr24:
        return {&GUID_PKPixelFormat24bppBGR, YUV_444, 3, 0};
    case JxrPixels::Rgb48:
        return {&GUID_PKPixelFormat48bppRGB, YUV_444, 6, 0};
    case JxrPixels::Bgr32:
        return {&GUID_PKPixelFormat32bppBGR, YUV_444, 4, 0};
    case JxrPixels::Rgb24:
    default:
        return {&GUID_PKPixelFormat24bppRGB, YUV_444, 3, 0};
    }
}

using testfiles::ReadFile;

} // namespace

std::vector<unsigned char> EncodeJxr(JxrPixels format, int width, int height, const std::vector<unsigned char>& pixels,
                                     unsigned qp)
{
    static int counter = 0;
    // Per process and call: ctest runs tests side by side.
    const std::string path =
        testing::TempDir() + "jxr_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".jxr";
    const FormatInfo info = Describe(format);

    PKCodecFactory* codecFactory = nullptr;
    PKImageEncode* encoder = nullptr;
    WMPStream* stream = nullptr;
    // The chain stops at the first failure and leaves the later pointers null, which is how the
    // cleanup knows what exists.
    bool ok = !Failed(PKCreateCodecFactory(&codecFactory, WMP_SDK_VERSION)) &&
              !Failed(codecFactory->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder))) &&
              !Failed(CreateWS_File(&stream, path.c_str(), "wb"));
    if (ok) {
        CWMIStrCodecParam params;
        memset(&params, 0, sizeof(params));
        params.cfColorFormat = info.codedFormat;
        params.bdBitDepth = BD_LONG;
        params.bfBitstreamFormat = FREQUENCY;
        params.bProgressiveMode = TRUE;
        params.olOverlap = qp > 1 ? OL_ONE : OL_NONE;
        params.sbSubband = SB_ALL;
        params.uAlphaMode = info.alphaMode;
        params.uiDefaultQPIndex = static_cast<U8>(qp);
        // Index 1 keeps the alpha plane lossless whatever qp the colours use.
        params.uiDefaultQPIndexAlpha = 1;
        // The encoder owns the file stream from here on.
        ok = !Failed(encoder->Initialize(encoder, stream, &params, sizeof(params)));
        // Cleared even when Initialize fails, so that the cleanup does not close a stream it no
        // longer owns.
        stream = nullptr;
        ok = ok && !Failed(encoder->SetPixelFormat(encoder, *info.guid)) &&
             !Failed(encoder->SetSize(encoder, width, height)) &&
             !Failed(encoder->SetResolution(encoder, 96, 96)) &&
             !Failed(encoder->WritePixels(encoder, U32(height), const_cast<U8*>(pixels.data()),
                                          U32(width) * info.bytesPerPixel));
    }
    if (stream != nullptr)
        stream->Close(&stream);
    // Releasing the encoder closes its stream, so this has to come before the file is read back;
    // otherwise the end of the data could still be in a buffer.
    if (encoder != nullptr)
        encoder->Release(&encoder);
    if (codecFactory != nullptr)
        codecFactory->Release(&codecFactory);
    std::vector<unsigned char> bytes;
    if (ok)
        bytes = ReadFile(path);
    remove(path.c_str());
    return bytes;
}
