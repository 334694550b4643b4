// The JPEG XR pages of the benchmarks, made with the codec's own encoder. In
// a unit of its own: the codec's headers define min and max as macros.
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <JXRGlue.h>

namespace bench
{

std::string EncodeJpegXR(const std::vector<unsigned char>& rgb, int width, int height)
{
    // The codec's encoder writes to a file stream only.
    static int counter = 0;
    const std::string path = ScratchPath("encode" + std::to_string(++counter) + ".jxr");
    PKCodecFactory* factory = nullptr;
    PKImageEncode* encoder = nullptr;
    WMPStream* stream = nullptr;
    bool ok = !Failed(PKCreateCodecFactory(&factory, WMP_SDK_VERSION)) &&
              !Failed(factory->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder))) &&
              !Failed(CreateWS_File(&stream, path.c_str(), "wb"));
    if (ok) {
        CWMIStrCodecParam params;
        memset(&params, 0, sizeof params);
        params.cfColorFormat = YUV_420;
        params.bdBitDepth = BD_LONG;
        params.bfBitstreamFormat = FREQUENCY;
        params.bProgressiveMode = TRUE;
        params.olOverlap = OL_ONE;
        params.sbSubband = SB_ALL;
        params.uiDefaultQPIndex = 20;
        params.uiDefaultQPIndexAlpha = 1;
        // The encoder owns the file stream from here on.
        ok = !Failed(encoder->Initialize(encoder, stream, &params, sizeof params));
        stream = nullptr;
        ok = ok && !Failed(encoder->SetPixelFormat(encoder, GUID_PKPixelFormat24bppRGB)) &&
             !Failed(encoder->SetSize(encoder, width, height)) && !Failed(encoder->SetResolution(encoder, 96, 96)) &&
             !Failed(encoder->WritePixels(encoder, U32(height), const_cast<U8*>(rgb.data()), U32(width) * 3));
    }
    if (stream)
        stream->Close(&stream);
    if (encoder)
        encoder->Release(&encoder);
    if (factory)
        factory->Release(&factory);
    std::string bytes;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    remove(path.c_str());
    return bytes;
}

} // namespace bench
