/*
 * Recognises a JPEG XL picture and decodes its first frame to an 8-bit wxImage by driving libjxl's
 * event loop. The basic info event comes first: it checks the size, sets the thread count and
 * creates the picture, plus an RGBA buffer when there is alpha. The library then asks for an
 * output buffer, and the finished frame ends the loop. The caller's image is assigned only at that
 * last step, so a failure before it leaves the image as it was.
 */
#include "DecodeJxl.h"

#include "ImageDecode.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

bool IsJxl(const unsigned char* bytes, size_t size)
{
    if (bytes == nullptr)
        return false;
    const JxlSignature signature = JxlSignatureCheck(bytes, size);
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

bool DecodeJxl(wxImage& image, const unsigned char* bytes, size_t size)
{
    // The runner outlives the decoder that was given it.
    std::unique_ptr<void, void (*)(void*)> runner(JxlResizableParallelRunnerCreate(nullptr),
                                                  JxlResizableParallelRunnerDestroy);
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder || !runner ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes, size) != JXL_DEC_SUCCESS)
        return false;
    // No more bytes will follow, so a file cut short ends in the default case below instead of
    // waiting for more input.
    JxlDecoderCloseInput(decoder.get());
    // Three packed 8-bit channels, rows without padding; the basic info event raises this to four
    // when the picture has alpha.
    JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    wxImage decoded;
    std::unique_ptr<unsigned char[]> rgba;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return false;
            // The size is the stored one; the library turns the picture.
            uint64_t width = info.xsize;
            uint64_t height = info.ysize;
            if (info.orientation > JXL_ORIENT_ROTATE_180)
                std::swap(width, height);
            if (!PictureSizeAllowed(int64_t(width), int64_t(height)))
                return false;
            // A thread for every 256 x 256 pixels, as the library suggests,
            // counted without its processor count: that reads a file.
            const uint64_t tiles = uint64_t(info.xsize) * info.ysize / (256 * 256);
            // At least one thread, at most DecodeThreads(): 1024 x 768 pixels give 786432 / 65536
            // = 12 tiles, so up to 12 threads, while 200 x 200 gives 0, raised to 1.
            JxlResizableParallelRunnerSetThreads(
                runner.get(), size_t(std::max<uint64_t>(1, std::min<uint64_t>(tiles, uint64_t(DecodeThreads())))));
            decoded.Create(int(width), int(height), false);
            if (!decoded.IsOk())
                return false;
            if (info.alpha_bits > 0) {
                format.num_channels = 4;
                rgba.reset(new (std::nothrow) unsigned char[size_t(width) * height * 4]);
                if (!rgba)
                    return false;
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t needed = 0;
            if (!decoded.IsOk() || JxlDecoderImageOutBufferSize(decoder.get(), &format, &needed) != JXL_DEC_SUCCESS)
                return false;
            const size_t pixels = size_t(decoded.GetWidth()) * size_t(decoded.GetHeight());
            void* out = rgba ? static_cast<void*>(rgba.get()) : static_cast<void*>(decoded.GetData());
            // The library's byte count must equal that of the buffer picked above, 3 or 4 bytes a
            // pixel; with a larger one it would write past the end.
            if (needed != pixels * format.num_channels ||
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, out, needed) != JXL_DEC_SUCCESS)
                return false;
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the page.
            if (rgba && !SplitRgba(decoded, rgba.get()))
                return false;
            image = decoded;
            return true;
        default:
            // Errors, input that ends early, and a file with no frame.
            return false;
        }
    }
}
